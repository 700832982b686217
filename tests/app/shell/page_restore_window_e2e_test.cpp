// The window's page in a real WebKit window when its web content process is killed: the page comes
// back where it was and says that the last action may not have been carried out, in its language and
// theme; a chooser's answer for the page that went is dropped, not handed to the page that came; and
// a page that keeps ending is left, in the shell's own words, for the user to try again.

#include <cairo.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <nlohmann/json.hpp>

#include "app/commands/state.h"
#include "app/shell/bridge.h"
#include "app/shell/main_window.h"
#include "app/shell/ui_assets.h"
#include "core/log/logging.h"
#include "tests/app/shell/api_window_test.h"
#include "tests/app/shell/web_process.h"
#include "tests/app/shell/web_view_driver.h"

namespace quorvelline::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quorvelline::shell::testing;
using quorvelline::testing::kill_web_processes_below;
using quorvelline::testing::web_processes_below;

// Choosers that stay open until the test answers them, as a user takes a while to pick a folder.
class HeldChoosers : public commands::Dialogs {
 public:
  std::optional<fs::path> pick_folder(const commands::ChooserOptions&) override { return wait(); }
  std::optional<fs::path> pick_file(const commands::ChooserOptions&) override { return wait(); }
  std::optional<fs::path> save_file(const commands::ChooserOptions&) override { return wait(); }

  int opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // Closes the chooser opened `nth` (from 0) with this answer.
  void answer(int nth, std::optional<fs::path> path) {
    std::lock_guard lock(mutex_);
    answers_[nth] = std::move(path);
    changed_.notify_all();
  }
  // Cancels every chooser, open or still to come, so no command worker outlives the test.
  void close_all() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }

 private:
  std::optional<fs::path> wait() {
    std::unique_lock lock(mutex_);
    const int nth = opened_++;
    changed_.wait(lock, [&] { return closing_ || answers_.count(nth) > 0; });
    return answers_.count(nth) > 0 ? answers_[nth] : std::nullopt;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int opened_ = 0;
  bool closing_ = false;
  std::map<int, std::optional<fs::path>> answers_;
};

// spin_until for things other threads or processes change, which wake no main loop.
bool spin_polling(const std::function<bool()>& done) {
  const guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const bool held = spin_until(done);
  g_source_remove(tick);
  return held;
}

// The notice the page shows after it came back: title and detail; null while there is none.
constexpr const char* kNotice = R"JS((() => {
  const toast = document.querySelector('[data-sonner-toast]');
  if (!toast) return null;
  return [toast.querySelector('[data-title]')?.textContent ?? '', toast.querySelector('[data-description]')?.textContent ?? ''];
})())JS";

const std::map<std::string, json> kNoticeWords = {
    {"en",
     json::array(
         {"The page was loaded again after it stopped unexpectedly",
          "Your last action may not have been carried out. Please check it and do it again if needed."})},
    {"zh", json::array({"页面意外停止，已重新载入", "您的上一个操作可能没有完成，请检查，必要时再做一次。"})},
};

class PageRestoreWindowTest : public ApiWindowTest {
 protected:
  void SetUp() override {
    ApiWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    log::init_logging_with(log::Level::info, "info",
                           std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
    choosers_ = std::make_shared<HeldChoosers>();
    renew_bridge();
  }

  // The window's commands, with choosers the test answers; one bridge per window.
  void renew_bridge() {
    auto app = std::make_shared<commands::AppContext>();
    app->env.http_port = server_->port();
    app->data_dir = root_;
    app->ai = ai_;
    app->dialogs = choosers_;
    bridge_ = make_app_bridge({.app = app, .db = db_, .token = token_});
  }

  void TearDown() override {
    if (choosers_) choosers_->close_all();
    main_.reset();
    ApiWindowTest::TearDown();
    log::init_logging(log::Level::info);
  }

  // The app's main window showing the built UI with the bridge, as the app's start makes it, loading
  // its page again by itself as often as `bound` allows.
  WebKitWebView* open_window(ReloadBound bound) {
    if (app_ == nullptr) app_ = new_test_app("com.quorvelline.pagerestoretest");
    main_ = std::make_unique<MainWindow>(app_);
    window_ = GTK_WIDGET(main_->gtk_window());
    WebKitWebView* view = nullptr;
    main_->load_ui({.data_dir = root_ / "webview",
                    .cache_dir = root_ / "cache",
                    .files = builtin_ui_files(),
                    .open_external = [](const std::string&) {},
                    .before_load =
                        [&](WebKitWebView* v) {
                          view = v;
                          bridge_->attach(v);
                        },
                    .reload_bound = bound});
    main_->show_and_focus();
    wait_loaded(view);
    return view;
  }

  // Kills the window's web content process and waits until the page has been loaded again.
  static void kill_page(WebKitWebView* view) {
    ASSERT_EQ(kill_web_processes_below(::getpid()), 1u);
    wait_loaded(view);
  }

  std::string log_text() const { return lines_.str(); }

  std::ostringstream lines_;
  std::shared_ptr<HeldChoosers> choosers_;
  std::unique_ptr<MainWindow> main_;
};

// The chooser's case: the folder the user picks after the page that asked for it went arrives for a
// page that is gone. It is dropped and logged; the page showing now, waiting on its own chooser, gets
// only its own answer.
TEST_F(PageRestoreWindowTest, AnAnswerForAPageThatWentIsDroppedAndTheNewPageGetsOnlyItsOwn) {
  WebKitWebView* view = open_window({});
  const std::string ask = R"JS(
    window.__picked = 'waiting';
    window.__QUORVELLINE_DESKTOP__.invoke('select_backup_directory').then(
      (path) => { window.__picked = path; }, (e) => { window.__picked = 'failed: ' + JSON.stringify(e); });
    return 'ok';
  )JS";
  ASSERT_EQ(run_page(view, ask), "ok");
  ASSERT_TRUE(spin_polling([&] { return choosers_->opened() == 1; }));

  ASSERT_NO_FATAL_FAILURE(kill_page(view));
  EXPECT_EQ(run_page(view, "return String(window.__picked);"), "undefined");  // a new page
  ASSERT_EQ(run_page(view, ask), "ok");
  ASSERT_TRUE(spin_polling([&] { return choosers_->opened() == 2; }));

  // The first chooser closes with the folder the user picked for the page that went.
  choosers_->answer(0, fs::path("/home/user/Backups-for-the-old-page"));
  ASSERT_TRUE(spin_polling([&] { return log_text().find("Dropped the answer") != std::string::npos; }))
      << log_text();
  EXPECT_NE(log_text().find("Dropped the answer to select_backup_directory: the page that called it is gone"),
            std::string::npos)
      << log_text();
  drain_main_loop();
  EXPECT_EQ(run_page(view, "return String(window.__picked);"), "waiting");

  // Its own chooser answers the page that asked.
  choosers_->answer(1, fs::path("/home/user/Backups"));
  EXPECT_EQ(poll_page(view, "window.__picked", [](const json& got) { return got != "waiting"; }),
            "\"/home/user/Backups\"");
  EXPECT_EQ(run_page(view, "return (await window.__QUORVELLINE_DESKTOP__.invoke('get_app_info')).name;"),
            "Quorvelline");
}

// The page comes back on the route it showed, without the mark in its address, and tells the user
// that the last action may not have been carried out, in every language and theme.
TEST_F(PageRestoreWindowTest, ThePageComesBackWhereItWasAndSaysTheLastActionMayBeLost) {
  WebKitWebView* view = open_window({.reloads = 10, .span = std::chrono::seconds(600)});
  reload_as_returning_user(view, "en");
  for (const std::string language : {"en", "zh"}) {
    for (const std::string theme : {"light", "dark"}) {
      SCOPED_TRACE(language + " " + theme);
      reload_in_look(view, language, theme);
      // A page that has just been loaded says nothing.
      EXPECT_EQ(
          poll_page(view, "document.querySelectorAll('main').length", [](const json& n) { return n == 1; }),
          "1");
      EXPECT_EQ(run_page(view, "return JSON.stringify(" + std::string(kNotice) + ");"), "null");
      go_to(view, "/ai");

      ASSERT_NO_FATAL_FAILURE(kill_page(view));
      const json want = kNoticeWords.at(language);
      EXPECT_EQ(json::parse(poll_page(view, kNotice, [&](const json& got) { return got == want; })), want);
      EXPECT_EQ(run_page(view, "return location.pathname + location.search;"), "/ai");
      EXPECT_EQ(run_page(view, "return String(document.documentElement.classList.contains('dark'));"),
                theme == "dark" ? "true" : "false");
      settled_snapshot(view, "page_restored_" + language + "_" + theme + ".png");
    }
  }
}

// Past the bound the window shows its own words, in the system's language, and no page; Try Again
// brings the page back, which calls the app and says its last action may not have been carried out.
TEST_F(PageRestoreWindowTest, APageThatKeepsEndingIsSaidSoAndTryAgainBringsItBack) {
  struct Case {
    const char* locale;
    bool chinese;
    const char* notice_language;
  };
  const char* was = std::getenv("LC_ALL");
  const std::optional<std::string> old_locale =
      was != nullptr ? std::optional<std::string>(was) : std::nullopt;
  for (const Case& c : {Case{"C.UTF-8", false, "en"}, Case{"zh_CN.UTF-8", true, "zh"}}) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    WebKitWebView* view = open_window({.reloads = 1, .span = std::chrono::seconds(600)});
    reload_as_returning_user(view, c.notice_language);
    ASSERT_NO_FATAL_FAILURE(kill_page(view));  // loaded again: the one reload the bound allows
    EXPECT_EQ(main_->failure_view(), nullptr);

    ASSERT_EQ(kill_web_processes_below(::getpid()), 1u);
    ASSERT_TRUE(spin_until([&] { return main_->failure_view() != nullptr; }));
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(main_->gtk_window())), main_->failure_view());
    // The words as the window shows them: title, detail, button.
    std::vector<std::string> shown;
    GtkWidget* button = nullptr;
    GList* parts = gtk_container_get_children(GTK_CONTAINER(main_->failure_view()));
    for (GList* l = parts; l != nullptr; l = l->next) {
      if (GTK_IS_LABEL(l->data)) shown.push_back(gtk_label_get_text(GTK_LABEL(l->data)));
      if (GTK_IS_BUTTON(l->data)) {
        button = GTK_WIDGET(l->data);
        shown.push_back(gtk_button_get_label(GTK_BUTTON(button)));
      }
    }
    g_list_free(parts);
    const PageFailureText want = page_failure_text(c.chinese);
    EXPECT_EQ(shown, (std::vector<std::string>{want.title, want.detail, want.try_again}));
    EXPECT_EQ(page_failure_text(c.chinese).title, c.chinese ? "页面反复出错" : "The page keeps failing");
    EXPECT_NE(log_text().find("The window's page process crashed, 2 times within 600 s; the window says so"),
              std::string::npos)
        << log_text();
    // Nothing is loaded until the user asks.
    drain_main_loop();
    EXPECT_EQ(web_processes_below(::getpid()), std::vector<pid_t>{});

    // The window as drawn, into the screenshots.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(button); }));
    GtkWidget* window = GTK_WIDGET(main_->gtk_window());
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    const fs::path png = fs::path(QV_BINARY_DIR) / "screenshots" /
                         (std::string("page_keeps_failing_") + c.notice_language + ".png");
    fs::create_directories(png.parent_path());
    EXPECT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_EQ(main_->failure_view(), nullptr);
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(main_->gtk_window())), GTK_WIDGET(view));
    wait_loaded(view);
    EXPECT_EQ(run_page(view, "return (await window.__QUORVELLINE_DESKTOP__.invoke('get_app_info')).name;"),
              "Quorvelline");
    const json notice = kNoticeWords.at(c.notice_language);
    EXPECT_EQ(json::parse(poll_page(view, kNotice, [&](const json& got) { return got == notice; })), notice);

    // The next case starts with a window of its own.
    main_.reset();
    gtk_widget_destroy(window_);
    window_ = nullptr;
    renew_bridge();
    EXPECT_TRUE(spin_polling([] { return web_processes_below(::getpid()).empty(); }));
  }
  if (old_locale) {
    ::setenv("LC_ALL", old_locale->c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace quorvelline::shell
