/*
 * Runs GtkDialogs against a real GTK display, with the test thread playing the window thread by
 * pumping the GTK main loop while a worker thread calls pick_file or save_file and blocks for the
 * answer. wait_for_chooser pumps until a visible file chooser dialog is among the toplevels. The
 * test then inspects it and answers with gtk_dialog_response, and pump_until keeps the loop
 * running until the worker sets `done`. Without DISPLAY every test skips, and a call made on the
 * loop thread itself is expected to come back empty.
 */
#include "app/shell/dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace quorvelline::shell {
namespace {

namespace fs = std::filesystem;
using commands::ChooserOptions;

// A worker asks for a chooser while this thread runs the GTK loop, as the app's window thread does.
class GtkDialogsTest : public ::testing::Test {
 protected:
  // Without DISPLAY this returns before gtk_init, and SetUp skips each test. GTK_USE_PORTAL=0
  // keeps the chooser an in-process GtkFileChooserDialog, which the toplevel scan can find.
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) return;
    ::setenv("GTK_USE_PORTAL", "0", 1);
    gtk_init(nullptr, nullptr);
  }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent_);
    dialogs_ = std::make_unique<GtkDialogs>(GTK_WINDOW(parent_));
  }
  void TearDown() override {
    if (parent_ != nullptr) gtk_widget_destroy(parent_);
  }

  // Runs the loop until the worker's chooser is on screen; bounded so a fault fails, not hangs.
  GtkWidget* wait_for_chooser() {
    // At most 20000 passes with a 1 ms sleep each, so a chooser that never shows ends with nullptr
    // and a failed assertion rather than a hang.
    for (int i = 0; i < 20000; ++i) {
      // With FALSE, each iteration handles pending events without blocking; the loop stops once
      // none are left.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      GList* windows = gtk_window_list_toplevels();
      GtkWidget* found = nullptr;
      for (GList* w = windows; w != nullptr; w = w->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
          found = GTK_WIDGET(w->data);
        }
      }
      g_list_free(windows);
      if (found != nullptr) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
  }

  // Keeps dispatching so the response reaches the worker's waiting call, under the same 20000-pass
  // bound.
  void pump_until(const std::atomic<bool>& done) {
    for (int i = 0; i < 20000 && !done; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  GtkWidget* parent_ = nullptr;
  std::unique_ptr<GtkDialogs> dialogs_;
};

TEST_F(GtkDialogsTest, CancelGivesNoPath) {
  std::atomic<bool> done = false;
  // The result starts as a non-empty path, so nullopt at the end proves the worker stored the
  // cancel answer.
  std::optional<fs::path> result = fs::path("unset");
  std::thread worker([&] {
    result = dialogs_->pick_file({"Pick one", "", {{"Bookmark HTML", {"html", "htm"}}}});
    done = true;
  });
  GtkWidget* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Pick one");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(parent_));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Bookmark HTML");
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  pump_until(done);
  worker.join();
  EXPECT_EQ(result, std::nullopt);
}

TEST_F(GtkDialogsTest, SaveAnswersTheChosenPath) {
  const fs::path dir = fs::temp_directory_path() / ("qv-dialogs-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::atomic<bool> done = false;
  std::optional<fs::path> result;
  std::thread worker([&] {
    result = dialogs_->save_file({"Save it", "bookmarks_x.html", {{"HTML Files", {"html", "htm"}}}});
    done = true;
  });
  GtkWidget* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  EXPECT_STREQ(name, "bookmarks_x.html");
  g_free(name);
  // The event loop is drained after the folder change so it is processed before the accept reads
  // the chosen file.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir.c_str());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  pump_until(done);
  worker.join();
  // The answer joins the folder chosen above with the suggested name, for example
  // <tmp>/qv-dialogs-<pid>/bookmarks_x.html.
  EXPECT_EQ(result, dir / "bookmarks_x.html");
  fs::remove_all(dir);
}

// This call runs on the test thread, which owns the GTK loop, so it must come back empty instead
// of blocking on a chooser that only this thread could run.
TEST_F(GtkDialogsTest, RefusedOnTheWindowThread) { EXPECT_EQ(dialogs_->pick_folder({}), std::nullopt); }

}  // namespace
}  // namespace quorvelline::shell
