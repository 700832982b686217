// The update dialog in a real WebKit window, driven by the real updater against a feed served over
// HTTPS on 127.0.0.1: a download that stalls can be cancelled from the dialog, and an install the
// user may not change is told to use the package manager, in both languages and themes.

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/scheduler.h"
#include "app/commands/state.h"
#include "app/http/start.h"
#include "app/shell/bridge.h"
#include "app/shell/main_window.h"
#include "app/shell/ui_assets.h"
#include "app/update/feed.h"
#include "app/update/operations.h"
#include "app/update/updater.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/app/shell/app_process.h"
#include "tests/app/shell/web_view_driver.h"
#include "tests/app/update/update_fixtures.h"

namespace quorvelline::testing {
namespace {

using nlohmann::json;
using namespace quorvelline::shell::testing;

// The dialog's data-status value is null when no dialog is in the page, which is what the final
// Remind Later check waits for.
constexpr const char* kStatus =
    "document.querySelector('[data-testid=update-dialog]')?.dataset.status ?? null";
// The text of the blocked-install notice, or null while the notice is not shown.
constexpr const char* kBlocked =
    "document.querySelector('[data-testid=update-install-blocked]')?.textContent ?? null";

class UpdateWindowE2eTest : public AppProcessTest {
 protected:
  // Steps run in dependency order: skip without a display, open and initialise the encrypted
  // database, start the API server, lay out the installed copy and the feed, build the updater,
  // then the bridge that exposes it to the page.
  void SetUp() override {
    AppProcessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no usable display";
    fs::create_directories(data_dir());
    auto conn = store::open_encrypted_db(data_dir() / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    db_ = std::make_shared<store::DbState>(std::move(*conn));
    // The API token is any fixed 64-character string, shared by the server and the bridge.
    token_ = std::make_shared<const std::string>(std::string(64, 'u'));
    ASSERT_NO_FATAL_FAILURE(
        serve_api({std::make_shared<http::AppHandle>(), db_, token_}, server_, server_thread_));

    // An installed copy of this user's, and a feed offering a newer one whose download stalls.
    prefix_ = root_ / "opt/quorvelline";
    // These small, known file contents let prefix_snapshot show whether an install touched the
    // copy.
    spit(prefix_ / "bin/quorvelline_app", "old program");
    spit(prefix_ / "bin/quorvelline_native_host", "old host");
    certs_ = std::make_unique<TestCertificates>(root_ / "certs");
    feed_server_ = std::make_unique<HttpsFileServer>(root_ / "www", *certs_, root_ / "feed");
    // Random bytes barely compress, so the 300,000-byte icon keeps the archive large and the
    // download still running when it stalls.
    std::string filler(300'000, '\0');
    randombytes_buf(filler.data(), filler.size());
    auto tree = new_version_tree("2.0.0");
    tree.push_back({"share/icons/hicolor/32x32/apps/com.quorvelline.app.png", filler});
    const std::string artifact = make_tar_gz(tree);
    spit(root_ / "www/dl/update.tar.gz", artifact);
    // The feed is keyed by the platform the updater reports, so the check finds an entry for it.
    const std::string platform(update::current_platform());
    // The download URL carries a stall query for the test file server, and the signature covers
    // the exact archive bytes written above.
    spit(root_ / "www/software/quor-velline/latest.json",
         json({{"version", "2.0.0"},
               {"notes", "Faster search\nA calmer dark theme"},
               {"platforms",
                {{platform,
                  {{"url", feed_server_->base() + "/dl/update.tar.gz?stall=20000"},
                   {"signature", key_.sign(artifact)}}}}}})
             .dump());
    // Version 1.9.5 is below the feed's 2.0.0, so a check offers the update, and the executable
    // path points the install at prefix_.
    auto updater =
        update::Updater::create({.endpoint = feed_server_->base() + "/software/quor-velline/latest.json",
                                 .public_key = key_.public_key_setting(),
                                 .ca_file = certs_->ca.string(),
                                 .current_version = "1.9.5",
                                 .platform = platform,
                                 .executable = prefix_ / "bin/quorvelline_app",
                                 .download_dir = root_ / "downloads"});
    ASSERT_TRUE(updater) << updater.error();

    scheduler_ = std::make_shared<backup::BackupScheduler>(data_dir());
    auto app = std::make_shared<commands::AppContext>();
    app->env.http_port = server_->port();
    app->data_dir = data_dir();
    // The updater is copied into the lambda, and its operations are added to the bridge's
    // dispatcher with the bridge's spawn and emit hooks.
    bridge_ =
        shell::make_app_bridge({.app = app, .db = db_, .token = token_, .scheduler = scheduler_},
                               [updater = *updater](commands::Dispatcher& d, const commands::Spawn& spawn,
                                                    const commands::EmitEvent& emit) {
                                 update::add_updater_operations(d, updater, spawn, emit);
                               });
  }

  // The window, bridge and API server are closed first, then the feed server, and the GTK
  // application is released last.
  void TearDown() override {
    close_ui(window_, bridge_, server_, server_thread_);
    feed_server_.reset();
    if (app_ != nullptr) g_object_unref(app_);
    AppProcessTest::TearDown();
  }

  // app_ is stored so TearDown can release it, and first-run screens are skipped so the update
  // dialog is reachable.
  WebKitWebView* open_real_ui() {
    app_ = new_test_app("com.quorvelline.updatetest");
    WebKitWebView* view =
        open_ui_window(app_, window_, root_, shell::builtin_ui_files(), *bridge_, 1200, 800);
    skip_first_run(view);
    return view;
  }

  // The walk starts at the prefix's parent so stray files next to the copy are also caught, and
  // lines are sorted because directory order is unspecified.
  std::string prefix_snapshot() const {
    std::vector<std::string> lines;
    for (auto& e : fs::recursive_directory_iterator(prefix_.parent_path())) {
      lines.push_back(e.path().lexically_relative(root_).string() +
                      (e.is_regular_file() ? " " + read_file(e.path()) : ""));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  }

  TestSigningKey key_;
  std::unique_ptr<TestCertificates> certs_;
  std::unique_ptr<HttpsFileServer> feed_server_;
  fs::path prefix_;
  std::shared_ptr<store::DbState> db_;
  std::shared_ptr<const std::string> token_;
  std::unique_ptr<http::ApiServer> server_;
  std::thread server_thread_;
  std::shared_ptr<backup::BackupScheduler> scheduler_;
  std::shared_ptr<shell::Bridge> bridge_;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
};

TEST_F(UpdateWindowE2eTest, AStalledDownloadIsCancelledAndASystemWideInstallIsToldWhoUpdatesIt) {
  const std::string before = prefix_snapshot();
  WebKitWebView* view = open_real_ui();
  // The automatic check, 2 s after the start, offers the version.
  ASSERT_EQ(poll_page(view, kStatus, [](const json& got) { return got == "available"; }), "\"available\"");
  settled_snapshot(view, "update_window_available.png");

  EXPECT_EQ(click_button(view, "Update Now"), "ok");
  // The server sends a little and then nothing: the dialog shows what came, and stays open.
  EXPECT_NE(poll_page(view, "document.querySelector('[data-testid=update-progress]')?.textContent ?? ''",
                      [](const json& got) {
                        // Part of the archive has arrived, and the total after the slash is left
                        // unchecked.
                        return got.get<std::string>().find("19.5 KB / ") != std::string::npos;
                      }),
            "\"\"");
  EXPECT_EQ(run_page(view, std::string("return ") + kStatus + ";"), "downloading");
  settled_snapshot(view, "update_window_downloading.png");

  // Cancelling must return the dialog to the offer with no error alert, leave the copy
  // byte-for-byte unchanged and leave the download folder empty or gone.
  EXPECT_EQ(click_button(view, "Cancel"), "ok");
  EXPECT_EQ(poll_page(view, kStatus, [](const json& got) { return got == "available"; }), "\"available\"");
  EXPECT_EQ(run_page(view, "return String(document.querySelectorAll('[role=alert]').length);"), "0");
  EXPECT_EQ(prefix_snapshot(), before);
  EXPECT_TRUE(
      wait_until([&] { return !fs::exists(root_ / "downloads") || fs::is_empty(root_ / "downloads"); }));
  // Dismissing removes the dialog, so kStatus reads null.
  EXPECT_EQ(click_button(view, "Remind Later"), "ok");
  EXPECT_EQ(poll_page(view, kStatus, [](const json& got) { return got.is_null(); }), "null");

  // The same copy, now another user's: the check says who updates it, and offers no download.
  ASSERT_EQ(::chown(prefix_.c_str(), 65534, 65534), 0);
  // Each language and theme pair reloads the page, expects the package-manager hint in that
  // language, and saves a screenshot.
  for (const auto& [language, theme, note] :
       std::vector<std::tuple<std::string, std::string, std::string>>{{"en", "light", "package manager"},
                                                                      {"en", "dark", "package manager"},
                                                                      {"zh", "light", "软件包管理器"},
                                                                      {"zh", "dark", "软件包管理器"}}) {
    SCOPED_TRACE(language + " " + theme);
    reload_in_look(view, language, theme);
    const std::string shown = poll_page(view, kBlocked, [](const json& got) { return got.is_string(); });
    EXPECT_NE(shown.find(note), std::string::npos) << shown;
    // "missing" means the localised Update Now button is not shown at all.
    EXPECT_EQ(click_button(view, language == "en" ? "Update Now" : "立即更新"), "missing");
    settled_snapshot(view, "update_window_package_manager_" + language + "_" + theme + ".png");
  }
}

}  // namespace
}  // namespace quorvelline::testing
