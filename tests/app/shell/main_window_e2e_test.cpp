/*
 * End-to-end tests of MainWindow with a real API server running in the same process. Suite setup
 * runs once and only when DISPLAY is set: it initialises GTK, creates an encrypted database in a
 * per-process temporary folder, binds an ApiServer on port 0 and runs it on a detached thread.
 * Each test builds a window whose UI files come from an in-memory map and whose external-link hook
 * records URIs. It then pumps the GLib main context until the page writes a title starting with
 * "done:", which is how pages report their results. Script dialogs are answered through the
 * web_view_driver helpers.
 */
#include "app/shell/main_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/http/app_handle.h"
#include "app/http/start.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/app/shell/web_view_driver.h"

namespace quorvelline::shell {
namespace {

namespace fs = std::filesystem;

// One window in this process, with a real API server on an ephemeral port behind it.
class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a display the suite setup does nothing, and SetUp then skips every test before
    // server_ is checked.
    if (std::getenv("DISPLAY") == nullptr) return;
    gtk_init(nullptr, nullptr);
    root_ = new fs::path(fs::temp_directory_path() / ("qv-window-" + std::to_string(::getpid())));
    fs::create_directories(*root_);
    auto conn = store::open_encrypted_db(*root_ / "quorvelline.db");
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(store::init_db(*conn).has_value());
    http::ApiState state{std::make_shared<http::AppHandle>(),
                         std::make_shared<store::DbState>(std::move(*conn)),
                         std::make_shared<const std::string>(std::string(64, 'a'))};
    auto server = http::ApiServer::bind(std::move(state), 0);
    ASSERT_TRUE(server.has_value()) << server.error();
    // release detaches the server from its owner, so the detached thread can keep using it for the
    // rest of the process.
    server_ = server->release();
    std::thread([] { (void)server_->run(); }).detach();
  }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_NE(server_, nullptr);
  }

  // Shows a window whose UI is these files and waits until the page puts a result into its title.
  std::string run_page(const std::map<std::string, std::string>& files) {
    open_page(files);
    return wait_for_title();
  }

  void open_page(const std::map<std::string, std::string>& files) {
    // Each call replaces the previous window.
    window_ = std::make_unique<MainWindow>(nullptr);
    window_->load_ui({.data_dir = *root_ / "webview",
                      .cache_dir = *root_ / "cache",
                      .files = [files](std::string_view path) -> std::optional<UiFile> {
                        auto it = files.find(std::string(path));
                        if (it == files.end()) return std::nullopt;
                        return UiFile{"text/html", it->second};
                      },
                      .open_external = [this](const std::string& uri) { opened_.push_back(uri); }});
    window_->show_and_focus();
  }

  // Assumes the web view is the only child of the GTK window.
  WebKitWebView* view() const { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window_->gtk_window()))); }

  std::string wait_for_title() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      // Drains every pending event without blocking, then sleeps 20 ms between checks, for up to
      // 60 s.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      const char* title = webkit_web_view_get_title(view());
      // rfind with position 0 is a prefix test. Returning the title unchanged lets EXPECT_EQ show
      // the page's whole result.
      if (title != nullptr && std::string(title).rfind("done:", 0) == 0) return title;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A readable value instead of a hang, so a mismatch shows up as an ordinary failed comparison.
    return "timed out";
  }

  // Lets the event loop run for a while, for things that should not happen.
  void settle() {
    // A fixed 1.5 s of event processing, so that a late, unwanted navigation would have time to
    // reach opened_.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static inline fs::path* root_ = nullptr;
  static inline http::ApiServer* server_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> opened_;
};

// The page runs with the app scheme as its origin and as a secure context. Its cross-origin fetch
// to the loopback API, sent with the token, succeeds with 200 and a JSON array.
TEST_F(MainWindowTest, PageOfTheAppSchemeReadsTheApiAcrossOrigins) {
  const std::string api = "http://127.0.0.1:" + std::to_string(server_->port()) + "/api/spaces";
  const std::string page =
      "<!doctype html><title>wait</title><script>"
      "fetch('" +
      api + "', {headers: {'X-API-Token': '" + std::string(64, 'a') +
      "'}})"
      ".then(r => r.json().then(j => { document.title = 'done:' + r.status + ':' + "
      "(Array.isArray(j) ? 'list' : typeof j) + ':' + location.origin + ':' + isSecureContext; }))"
      ".catch(e => { document.title = 'done:error:' + e; });"
      "</script>";
  EXPECT_EQ(run_page({{"/index.html", page}}), "done:200:list:quorvelline://localhost:true");
}

TEST_F(MainWindowTest, ForeignNavigationGoesToTheBrowserAndTheWindowStays) {
  // The sessionStorage flag would reveal a reload, because a reload would take the "came back"
  // branch. The https navigation has to go to open_external, and the file: navigation must go
  // nowhere. After 600 ms the page, still loaded, reports its own address.
  const std::string page =
      "<!doctype html><title>wait</title><script>"
      "if (sessionStorage.getItem('n')) { document.title = 'done:came back'; } else {"
      "  sessionStorage.setItem('n', '1');"
      "  location.href = 'https://example.com/some/page';"
      "  setTimeout(() => { location.href = 'file:///etc/hostname'; }, 200);"
      "  setTimeout(() => { document.title = 'done:' + location.href; }, 600);"
      "}</script>";
  EXPECT_EQ(run_page({{"/index.html", page}}), "done:quorvelline://localhost/");
  // Only the https address was handed out; the file: URI was neither opened nor followed.
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/some/page"});
  EXPECT_STREQ(webkit_web_view_get_uri(view()), "quorvelline://localhost/");
}

TEST_F(MainWindowTest, MissingFileIsA404ThePageCanSee) {
  const std::string page =
      "<!doctype html><title>wait</title><script>"
      "Promise.all([fetch('/assets/none.js'), fetch('/index.html')])"
      ".then(([a, b]) => { document.title = 'done:' + a.status + ':' + b.status; })"
      ".catch(e => { document.title = 'done:error:' + e; });"
      "</script>";
  // The missing asset gives a 404 the page can read, while the existing file gives 200.
  EXPECT_EQ(run_page({{"/index.html", page}}), "done:404:200");
  settle();
  EXPECT_TRUE(opened_.empty());
}

// The page's boxes are the window's own, titled with the application's name instead of WebKit's
// "JavaScript - <address>", and the page gets what the buttons say.
TEST_F(MainWindowTest, PageBoxesCarryTheAppNameAndAnswerThePage) {
  // The 100 ms delay lets the page finish loading before the first box opens. Each box blocks the
  // script until the driver answers it.
  const std::string page =
      "<!doctype html><title>wait</title><script>"
      "setTimeout(() => { const out = [];"
      " out.push(confirm('Delete this backup?'));"
      " out.push(confirm('Delete this backup?'));"
      " out.push(prompt('Folder name', 'Tide'));"
      " out.push(prompt('Folder name', 'Tide'));"
      " out.push(prompt('Folder name', 'Tide'));"
      " alert('Saved.\\n\\nDone');"
      " document.title = 'done:' + JSON.stringify(out); }, 100);"
      "</script>";
  open_page({{"/index.html", page}});
  struct Step {
    bool ok;
    std::optional<std::string> typed;
    std::string message;
    std::vector<std::string> buttons;
  };
  const std::vector<std::string> two = {"Cancel", "OK"};
  // In order: confirm accepted, confirm cancelled, prompt with typed text, prompt accepted untyped
  // (which returns the default 'Tide'), prompt cancelled despite typed text (null), and the alert
  // with its single OK. The alert's answer is not part of the array.
  const std::vector<Step> steps = {
      {true, std::nullopt, "Delete this backup?", two},
      {false, std::nullopt, "Delete this backup?", two},
      {true, "Kelp Forests", "Folder name", two},
      {true, std::nullopt, "Folder name", two},  // the default text as it stands
      {false, "Kelp Forests", "Folder name", two},
      {true, std::nullopt, "Saved.\n\nDone", {"OK"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    // Each call answers the next open box and returns what it showed, or nothing if no box came.
    const std::optional<testing::ScriptBox> box = testing::answer_script_box(steps[i].ok, steps[i].typed);
    ASSERT_TRUE(box) << "no box came";
    EXPECT_EQ(box->title, "Quorvelline");
    EXPECT_EQ(box->message, steps[i].message);
    EXPECT_EQ(box->buttons, steps[i].buttons);
  }
  EXPECT_EQ(wait_for_title(), R"(done:[true,false,"Kelp Forests","Tide",null])");
  // No box may be left open once the page is done.
  EXPECT_EQ(testing::open_script_box(), nullptr);
}

}  // namespace
}  // namespace quorvelline::shell
