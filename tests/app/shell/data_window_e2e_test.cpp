// The data pages in a real WebKit window with the real commands, only the system's file choosers
// answered by the test: a large import with its progress, a backup and an export from the pages,
// a restore from the history that the real app, started again, has in place, and the bookmarks
// page's folder lists after an import and after a restore.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/backup.h"
#include "app/backup/restore.h"
#include "app/backup/scheduler.h"
#include "app/commands/state.h"
#include "app/http/start.h"
#include "app/shell/bridge.h"
#include "app/shell/main_window.h"
#include "app/shell/ui_assets.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "core/store/swap_lock.h"
#include "tests/app/shell/app_process.h"
#include "tests/app/shell/web_view_driver.h"

namespace quorvelline::testing {
namespace {

using nlohmann::json;
using namespace quorvelline::shell::testing;

// The choosers answer what the test set; nothing set is a cancel.
class ScriptedDialogs : public commands::Dialogs {
 public:
  void answer(std::optional<fs::path> folder, std::optional<fs::path> file, std::optional<fs::path> save) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
    file_ = std::move(file);
    save_ = std::move(save);
  }
  std::optional<fs::path> pick_folder(const commands::ChooserOptions&) override { return take(folder_); }
  std::optional<fs::path> pick_file(const commands::ChooserOptions&) override { return take(file_); }
  std::optional<fs::path> save_file(const commands::ChooserOptions&) override { return take(save_); }

 private:
  std::optional<fs::path> take(const std::optional<fs::path>& p) {
    std::lock_guard lock(mutex_);
    return p;
  }
  std::mutex mutex_;
  std::optional<fs::path> folder_, file_, save_;
};

// A small site icon, as browsers write one into each link of an exported file.
constexpr const char* kIcon =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAUklEQVR4nGNgGAWjYBSMglEwCkbB"
    "KBgFo2AUjIJRMApGwSgYBaNgFIyCUTAKRsEoGAWjYBSMglEwCkbBKBgFo2AUjIJRMApGwSgYBaNgFIyCUQAA7K8Qq9qMvT8A"
    "AAAASUVORK5CYII=";

// A browser's bookmark file: `folders` folders of `per_folder` links each.
// `more` goes at the end of the top-level list.
void write_bookmark_file(const fs::path& path, int folders, int per_folder, const std::string& more = "") {
  std::ofstream out(path);
  out << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
         "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
  for (int f = 0; f < folders; ++f) {
    out << "  <DT><H3 ADD_DATE=\"1700000000\">Reading list " << f + 1 << "</H3>\n  <DL><p>\n";
    for (int i = 0; i < per_folder; ++i) {
      out << "    <DT><A HREF=\"https://example.org/" << f << "/" << i << "\" ADD_DATE=\"1700000000\" ICON=\""
          << kIcon << "\">Article " << f + 1 << "." << i + 1 << " on ocean currents</A>\n";
    }
    out << "  </DL><p>\n";
  }
  out << more << "</DL><p>\n";
}

std::int64_t count_bookmarks(const fs::path& db_path) {
  auto conn = store::open_encrypted_db(db_path);
  if (!conn) return -1;
  return conn->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0").value_or(-1);
}

// Counts the page's API requests that have not been answered yet, from each load on: a test that
// changes something behind the page's back first lets the reads the page has sent be answered, so
// none of them sees the change before the step that is to meet it.
constexpr const char* kFetchCounter = R"JS((() => {
  let open = 0;
  const fetchOnce = window.fetch;
  window.fetch = function (...args) {
    open += 1;
    return fetchOnce.apply(this, args).finally(() => { open -= 1; });
  };
  Object.defineProperty(window, 'qvRequestsOpen', { get: () => open });
})();)JS";

// Each test runs in the process-test sandbox (own network, bus and home), so the real app can be
// started on the same data folder afterwards.
class DataWindowE2eTest : public AppProcessTest {
 protected:
  void SetUp() override {
    AppProcessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no usable display";
    fs::create_directories(data_dir());
    ASSERT_NO_FATAL_FAILURE(open_data());
  }

  // The database, the API and the window's commands over the data folder, as a start of the app
  // sets them up.
  void open_data() {
    auto conn = store::open_encrypted_db(db_path());
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    db_ = std::make_shared<store::DbState>(std::move(*conn));
    token_ = std::make_shared<const std::string>(std::string(64, 'd'));
    ASSERT_NO_FATAL_FAILURE(
        serve_api({std::make_shared<http::AppHandle>(), db_, token_}, server_, server_thread_));

    dialogs_ = std::make_shared<ScriptedDialogs>();
    scheduler_ = std::make_shared<backup::BackupScheduler>(data_dir());
    auto app = std::make_shared<commands::AppContext>();
    app->env.http_port = server_->port();
    app->data_dir = data_dir();
    app->dialogs = dialogs_;
    // The real restart replaces this process; here it is noted, and the test starts the app itself.
    bridge_ = shell::make_app_bridge(
        {.app = app, .db = db_, .token = token_, .scheduler = scheduler_},
        [this](commands::Dispatcher& d, const commands::Spawn&, const commands::EmitEvent&) {
          d.set_operation("process.restart", [this](const commands::Payload&, commands::Responder out) {
            restarts_ += 1;
            out.resolve("null");
          });
        });
  }

  void TearDown() override {
    close_window();
    AppProcessTest::TearDown();
  }

  // Gives up the window, the commands and the database, as the old process does when it ends.
  void close_window() {
    close_data();
    if (app_ != nullptr) g_object_unref(app_);
    app_ = nullptr;
  }

  void close_data() {
    close_ui(window_, bridge_, server_, server_thread_);
    server_.reset();
    scheduler_.reset();
    db_.reset();
  }

  // What a start of the app does with a restore the page scheduled, and then its window at `path`.
  WebKitWebView* start_again_with_restore(const std::string& path) {
    close_data();
    auto restored = backup::execute_pending_restore(data_dir(), db_path());
    EXPECT_TRUE(restored && *restored);
    open_data();
    WebKitWebView* view =
        open_ui_window(app_, window_, root_, shell::builtin_ui_files(), *bridge_, 1200, 900);
    go_to(view, path);
    return view;
  }

  fs::path db_path() const { return data_dir() / "quorvelline.db"; }

  std::string default_space() {
    auto space = db_->with([](store::Connection& conn) { return store::get_default_space(conn); });
    EXPECT_TRUE(space);
    return space ? space->id : "";
  }

  std::string default_space_name() {
    auto space = db_->with([](store::Connection& conn) { return store::get_default_space(conn); });
    EXPECT_TRUE(space);
    return space ? space->name : "";
  }

  void add_bookmarks(const std::vector<std::string>& titles) {
    const std::string space = default_space();
    for (const std::string& title : titles) {
      auto made = db_->with([&](store::Connection& conn) {
        model::CreateBookmarkRequest request;
        request.title = title;
        request.url = "https://example.org/" + std::to_string(title.size()) + title.substr(0, 3);
        return store::create_bookmark(conn, std::move(request), space);
      });
      ASSERT_TRUE(made) << made.error().message;
    }
  }

  // The built UI in the main window at `path`, past its first-run screen, in English. The page's
  // own boxes are the window's: a test answers them with answer_script_box.
  WebKitWebView* open_real_ui(const std::string& path) {
    app_ = new_test_app("com.quorvelline.datatest");
    WebKitWebView* view =
        open_ui_window(app_, window_, root_, shell::builtin_ui_files(), *bridge_, 1200, 900);
    WebKitUserScript* counter =
        webkit_user_script_new(kFetchCounter, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), counter);
    webkit_user_script_unref(counter);
    skip_first_run(view);
    go_to(view, path);
    return view;
  }

  std::shared_ptr<store::DbState> db_;
  std::shared_ptr<const std::string> token_;
  std::unique_ptr<http::ApiServer> server_;
  std::thread server_thread_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
  std::shared_ptr<backup::BackupScheduler> scheduler_;
  std::shared_ptr<shell::Bridge> bridge_;
  std::atomic<int> restarts_{0};
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
};

constexpr const char* kRestartQuestion =
    "Backup restore scheduled. It takes effect the next time the app starts.\n\nRestart now?";

// The paths of the history's entries, as shown.
constexpr const char* kHistoryPaths =
    "[...document.querySelectorAll('[data-testid=backup-entry]')].map((e) => "
    "e.querySelector('[title]').title)";

// The stage line, the shown percentage, the current item, how much of the bar is filled in the same moment,
// and the result.
constexpr const char* kImportState = R"JS(({
  percent: document.querySelector('[data-testid=import-percent]')?.textContent ?? null,
  stage: document.querySelector('[data-testid=import-progress] span')?.textContent ?? null,
  item: document.querySelector('[data-testid=import-progress] p')?.textContent ?? null,
  filled: (() => {
    const bar = document.querySelector('[data-testid=import-progress] [role=progressbar]');
    return bar ? Math.round((bar.firstElementChild.getBoundingClientRect().width / bar.getBoundingClientRect().width) * 100) : null;
  })(),
  result: document.querySelector('[data-testid=import-result]')?.innerText.trim() ?? null,
}))JS";

TEST_F(DataWindowE2eTest, ATenThousandBookmarkImportShowsItsProgressMoving) {
  const fs::path file = root_ / "bookmarks_10000.html";
  // And two links carrying more than one bookmark may: counted in the result.
  write_bookmark_file(file, 20, 500,
                      "  <DT><A HREF=\"https://example.org/" + std::string(2 << 20, 'u') +
                          "\">Too long</A>\n" +
                          "  <DT><A HREF=\"https://example.org/icon\" ICON=\"data:image/png;base64," +
                          std::string(300 << 10, 'A') + "\">Huge icon</A>\n");
  dialogs_->answer(std::nullopt, file, std::nullopt);

  WebKitWebView* view = open_real_ui("/settings/import");
  EXPECT_EQ(poll_page(view, "document.querySelector('#import-space')?.value ?? ''",
                      [](const json& got) { return got != ""; }),
            json(default_space()).dump());
  EXPECT_EQ(click_button(view, "Choose File"), "ok");
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=chosen-file]')?.textContent ?? ''",
                      [](const json& got) { return got != ""; }),
            "\"bookmarks_10000.html\"");
  // While something else holds the database, the import has read the file and waits: a first
  // picture, taken at a known moment.
  std::optional<Result<store::DbGuard>> busy(db_->lock());
  ASSERT_TRUE(*busy);
  EXPECT_EQ(click_button(view, "Start Import"), "ok");
  EXPECT_EQ(poll_page(view, std::string(kImportState) + ".item",
                      [](const json& got) { return got == "Parsing completed"; }),
            "\"Parsing completed\"");
  EXPECT_EQ(json::parse(run_page(view, std::string("return JSON.stringify(") + kImportState + ");"))["stage"],
            "Reading file...");
  save_snapshot(view, fs::path(QV_BINARY_DIR) / "screenshots" / "data_import_progress_1.png");
  // Ten thousand rows can go in between two of the test's looks at the page: the page itself notes
  // every state it draws while the bookmarks go in.
  run_page(view, std::string("window.importSeen = []; new MutationObserver(() => { const s = ") +
                     kImportState +
                     "; if (s.result === null && s.percent !== null && s.stage !== 'Reading file...') "
                     "window.importSeen.push(s); }).observe(document.body, { subtree: true, childList: true, "
                     "characterData: true, attributes: true }); return 'ok';");
  busy.reset();

  // The second while the bookmarks go in; the page keeps answering the test all the while.
  json state;
  std::optional<int> shot;
  for (int round = 0; round < 3000 && !shot; ++round) {
    state = json::parse(run_page(view, std::string("return JSON.stringify(") + kImportState + ");"));
    if (!state["result"].is_null()) break;
    if (state["percent"].is_null() || state["stage"] == "Reading file...") continue;
    const int percent = std::stoi(state["percent"].get<std::string>());
    if (percent <= 0 || percent >= 100) continue;
    save_snapshot(view, fs::path(QV_BINARY_DIR) / "screenshots" / "data_import_progress_2.png");
    shot = percent;
  }

  const std::string result = poll_page(
      view, std::string(kImportState) + ".result", [](const json& got) { return got.is_string(); }, 1200);
  EXPECT_EQ(json::parse(result, nullptr, false)
                .get<std::string>()
                .rfind("Import complete\nImported into: " + default_space_name() +
                           "\nBookmarks: 10001\nFolders: 20\nAddress too long, not imported: 1\n"
                           "Oversize icon or title trimmed: 1\nTime: ",
                       0),
            0u)
      << result;
  // The count moved through the page while the bookmarks went in, and the bar kept up with it even
  // while events came faster than frames.
  const json seen = json::parse(run_page(view, "return JSON.stringify(window.importSeen);"));
  int moving = 0;
  for (const json& s : seen) {
    const int percent = std::stoi(s["percent"].get<std::string>());
    if (percent <= 0 || percent >= 100) continue;
    ++moving;
    EXPECT_NEAR(s["filled"].get<int>(), percent, 1) << s;
  }
  EXPECT_GT(moving, 0) << "no progress was drawn between the start and the end: " << seen;
  settled_snapshot(view, "data_import_done.png");
  EXPECT_EQ(count_bookmarks(db_path()), 10001);
}

TEST_F(DataWindowE2eTest, BacksUpAndExportsFromThePages) {
  add_bookmarks({"Rust Book", "Tide Tables", "Deep Sea Atlas"});
  const fs::path backups = root_ / "My Backups";
  const fs::path exported = root_ / "Default.html";
  dialogs_->answer(backups, std::nullopt, exported);

  WebKitWebView* view = open_real_ui("/settings/backup");
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=last-backup]')?.textContent ?? ''",
                      [](const json& got) { return got != ""; }),
            "\"Never backed up\"");
  EXPECT_EQ(click_button(view, "Select"), "ok");
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=backup-dir]').value",
                      [](const json& got) { return got != ""; }),
            json(backups.string()).dump());
  EXPECT_EQ(scheduler_->get_config().backupDir, backups.string());

  EXPECT_EQ(click_button(view, "Backup Now"), "ok");
  const std::string made = poll_page(
      view, "document.querySelector('[data-testid=backup-result]')?.dataset.success ?? ''",
      [](const json& got) { return got != ""; }, 300);
  EXPECT_EQ(made, "\"true\"") << run_page(view, "return document.querySelector('main').innerText;");
  auto listed = backup::list_backups(backups);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].isValid);
  EXPECT_EQ((*listed)[0].bookmarkCount, 3);
  // The history and the last-backup line follow the backup without leaving the page.
  EXPECT_EQ(poll_page(view, "document.querySelectorAll('[data-testid=backup-entry]').length",
                      [](const json& got) { return got == 1; }),
            "1");
  EXPECT_NE(poll_page(view, "document.querySelector('[data-testid=last-backup]').textContent",
                      [](const json& got) { return got != "Never backed up"; }),
            "\"Never backed up\"");
  EXPECT_TRUE(scheduler_->get_config().lastBackupAt.has_value());
  settled_snapshot(view, "data_backup_done.png");

  go_to(view, "/settings/export");
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=export-preview]')?.innerText.trim() ?? ''",
                      [](const json& got) {
                        return got.is_string() &&
                               got.get<std::string>().find("3 bookmarks") != std::string::npos;
                      }),
            "\"Preview\\n3 bookmarks\\n0 folders\"");
  EXPECT_EQ(click_button(view, "Export Bookmarks"), "ok");
  const std::string exported_text = poll_page(
      view, "document.querySelector('[data-testid=export-result]')?.innerText.trim() ?? ''",
      [](const json& got) { return got != ""; }, 300);
  EXPECT_EQ(json::parse(exported_text, nullptr, false),
            "Export complete\nBookmarks: 3\nFolders: 0\nSaved to: " + exported.string());
  const std::string html = read_file(exported);
  for (const char* title : {"Rust Book", "Tide Tables", "Deep Sea Atlas"}) {
    EXPECT_NE(html.find(title), std::string::npos) << title;
  }
  settled_snapshot(view, "data_export_done.png");
}

// The import and the export chosen for a space that another client then deletes, with the real
// commands: each says so in the page's words, in both languages and themes, writes nothing and leaves
// no file, and the page offers that space no more. The import takes no other space in its place: it
// waits until one is chosen, and its notice then names that one.
TEST_F(DataWindowE2eTest, AnImportAndAnExportIntoASpaceDeletedElsewhereSaySoAndWriteNothing) {
  const fs::path file = root_ / "bookmarks.html";
  write_bookmark_file(file, 2, 3);
  std::int64_t before = count_bookmarks(db_path());
  WebKitWebView* view = open_real_ui("/settings/import");
  // Another client: the API with its token.
  const std::string token_header = "X-API-Token: " + *token_ + "\r\n";
  auto make_space = [&](const std::string& name) {
    auto space = db_->with([&](store::Connection& conn) {
      model::CreateSpaceRequest request;
      request.name = name;
      return store::create_space(conn, std::move(request));
    });
    EXPECT_TRUE(space) << space.error().message;
    return space ? space->id : std::string();
  };
  auto delete_elsewhere = [&](const std::string& id) {
    // The spaces the page read as it opened are read before the delete: the press meets it.
    EXPECT_EQ(poll_page(view, "window.qvRequestsOpen", [](const json& got) { return got == 0; }), "0");
    EXPECT_EQ(http_request(server_->port(), "DELETE", "/api/spaces/" + id, token_header).status, 204);
  };
  // The page's spaces are read again when it loads.
  auto offered = [&](const std::string& id, const std::string& where) {
    return poll_page(view,
                     "[...document.querySelectorAll('" + where + "')].some((e) => e." +
                         (where == "#import-space option" ? "value" : "dataset.space") + " === '" + id + "')",
                     [](const json& got) { return got == true; });
  };

  for (const auto& [language, theme] : std::vector<std::pair<std::string, std::string>>{
           {"en", "light"}, {"en", "dark"}, {"zh", "light"}, {"zh", "dark"}}) {
    SCOPED_TRACE(language + " " + theme);
    const bool en = language == "en";
    // What the pages say of a space deleted elsewhere.
    auto gone_words = [&](const std::string& name) {
      return en ? "The space \"" + name + "\" no longer exists; it may have been deleted elsewhere."
                : "空间「" + name + "」已不存在，可能已在别处被删除。";
    };
    const std::string name = "Reading list " + language + " " + theme;
    const std::string export_name = "Recipes " + language + " " + theme;

    // The import page, its space chosen, then deleted elsewhere.
    const std::string import_space = make_space(name);
    const std::string export_space = make_space(export_name);
    const fs::path exported = root_ / (export_name + ".html");
    dialogs_->answer(std::nullopt, file, exported);
    reload_in_look(view, language, theme);
    go_to(view, "/settings/import");
    EXPECT_EQ(offered(import_space, "#import-space option"), "true");
    EXPECT_EQ(click_button(view, en ? "Choose File" : "选择文件"), "ok");
    poll_page(view, "document.querySelector('[data-testid=chosen-file]')?.textContent ?? ''",
              [](const json& got) { return got != ""; });
    auto choose_target = [&](const std::string& id) {
      run_page(view,
               "const s = document.querySelector('#import-space');"
               "Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, '" +
                   id +
                   "');"
                   "s.dispatchEvent(new Event('change', { bubbles: true })); return 'ok';");
    };
    const std::string start_label = en ? "Start Import" : "开始导入";
    const std::string result_now = std::string(kImportState) + ".result";
    choose_target(import_space);
    delete_elsewhere(import_space);
    EXPECT_EQ(click_button(view, start_label), "ok");
    const std::string failed = poll_page(view, result_now, [](const json& got) { return got.is_string(); });
    EXPECT_EQ(json::parse(failed, nullptr, false),
              (en ? "Import failed\n" : "导入失败\n") + gone_words(name));
    EXPECT_EQ(poll_page(view, "document.querySelector('#import-space').value",
                        [&](const json& got) { return got != import_space; }),
              "\"\"");
    // Pressed again, the button is off: nothing goes anywhere until a space is chosen.
    EXPECT_EQ(
        run_page(view,
                 "return [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === " +
                     json(start_label).dump() + ").disabled;"),
        "true");
    EXPECT_EQ(click_button(view, start_label), "ok");
    settled_snapshot(view, "data_import_space_gone_" + language + "_" + theme + ".png");
    EXPECT_EQ(json::parse(run_page(view, "return JSON.stringify(" + result_now + ");")), json::parse(failed));
    EXPECT_EQ(count_bookmarks(db_path()), before);

    // Chosen again: the file goes there, and the notice says where.
    choose_target(default_space());
    EXPECT_EQ(click_button(view, start_label), "ok");
    const std::string done = poll_page(
        view, result_now, [&](const json& got) { return got.is_string() && got != json::parse(failed); });
    EXPECT_EQ(
        json::parse(done, nullptr, false)
            .get<std::string>()
            .rfind((en ? "Import complete\nImported into: " : "导入完成\n导入到: ") + default_space_name() +
                       (en ? "\nBookmarks: 6\nFolders: 2\n" : "\n书签: 6\n文件夹: 2\n"),
                   0),
        0u)
        << done;
    settled_snapshot(view, "data_import_chosen_again_" + language + "_" + theme + ".png");
    EXPECT_EQ(count_bookmarks(db_path()), before + 6);
    before = count_bookmarks(db_path());

    // The export page, likewise. Its space is picked in the dark looks as soon as the page draws it,
    // before the page's later effects have run (a click on a loaded machine), in the light ones once
    // the page has settled: either way it is the choice, and not the current space.
    const std::string pick = "document.querySelector('[data-space=\"" + export_space + "\"]')";
    if (theme == "dark") {
      run_page(view, "new MutationObserver((seen, observer) => { const b = " + pick +
                         "; if (b) { observer.disconnect(); b.click(); } })"
                         ".observe(document.body, { subtree: true, childList: true }); return 'ok';");
    }
    go_to(view, "/settings/export");
    EXPECT_EQ(offered(export_space, "[data-space]"), "true");
    if (theme != "dark") run_page(view, pick + ".click(); return 'ok';");
    // The space shows chosen, and the button waits for its preview.
    const std::string export_label = en ? "Export Bookmarks" : "导出书签";
    EXPECT_EQ(poll_page(view,
                        "[" + pick + "?.getAttribute('aria-pressed'), " +
                            "[...document.querySelectorAll('button')].find((e) => e.textContent.trim() === " +
                            json(export_label).dump() + ")?.disabled]",
                        [](const json& got) {
                          return got == json::array({"true", false});
                        }),
              json::array({"true", false}).dump());
    delete_elsewhere(export_space);
    EXPECT_EQ(click_button(view, export_label), "ok");
    const std::string error =
        poll_page(view, "document.querySelector('[data-testid=export-error]')?.innerText.trim() ?? ''",
                  [](const json& got) { return got != ""; });
    EXPECT_EQ(json::parse(error, nullptr, false),
              (en ? "Export failed\n" : "导出失败\n") + gone_words(export_name));
    EXPECT_EQ(poll_page(view, "document.querySelector('[data-space=\"" + export_space + "\"]') === null",
                        [](const json& got) { return got == true; }),
              "true");
    settled_snapshot(view, "data_export_space_gone_" + language + "_" + theme + ".png");
    EXPECT_FALSE(fs::exists(exported));
  }
}

TEST_F(DataWindowE2eTest, ARestoreFromTheHistoryIsInPlaceWhenTheAppStartsAgain) {
  add_bookmarks({"Rust Book", "Tide Tables", "Deep Sea Atlas"});
  const fs::path backups = root_ / "backups";
  ASSERT_TRUE(scheduler_->update_config({false, backups.string(), 24, 7, std::nullopt}));

  WebKitWebView* view = open_real_ui("/settings/backup");
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=backup-dir]')?.value ?? ''",
                      [](const json& got) { return got != ""; }),
            json(backups.string()).dump());
  EXPECT_EQ(click_button(view, "Backup Now"), "ok");
  EXPECT_EQ(poll_page(
                view, "document.querySelectorAll('[data-testid=backup-entry]').length",
                [](const json& got) { return got == 1; }, 300),
            "1");
  // Work done after the backup, which the restore takes back.
  add_bookmarks({"Go Tour", "Kelp Forests"});
  ASSERT_EQ(count_bookmarks(db_path()), 5);

  EXPECT_EQ(click_button(view, "Restore", "document.querySelector('[data-testid=backup-entry]')"), "ok");
  EXPECT_EQ(poll_page(view, "!!document.querySelector('[role=alertdialog]')",
                      [](const json& got) { return got == true; }),
            "true");
  EXPECT_EQ(click_button(view, "Restore", "document.querySelector('[role=alertdialog]')"), "ok");
  const std::optional<ScriptBox> question = answer_script_box(true);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->title, "Quorvelline");
  EXPECT_EQ(question->message, kRestartQuestion);
  ASSERT_TRUE(spin_until([&] { return restarts_ > 0; }));
  EXPECT_TRUE(fs::exists(data_dir() / "pending_restore.json"));
  close_window();

  // The app started again finds the marker and opens the restored data.
  ChildProcess& app = start_app();
  ASSERT_TRUE(wait_until([&] { return app.out_has("Backup scheduler started\n") || !app.running(); }))
      << app.err();
  EXPECT_EQ(app.out().rfind("Database restored from pending backup\nDatabase initialized at: ", 0), 0u)
      << app.out();
  EXPECT_FALSE(fs::exists(data_dir() / "pending_restore.json"));
  app.stop();
  EXPECT_EQ(count_bookmarks(db_path()), 3);
}

// A start that could not have the store for its restore (a browser's host stopped while it held
// it) opens the data as it is; the pages then say why the restore is still pending, in the page's
// language, and a later start carries it out.
TEST_F(DataWindowE2eTest, ARestoreAStartHadToLeaveSaysWhyAndALaterStartCarriesItOut) {
  add_bookmarks({"Rust Book", "Tide Tables"});
  const fs::path backups = root_ / "backups";
  ASSERT_TRUE(scheduler_->update_config({false, backups.string(), 24, 7, std::nullopt}));
  auto made = backup::perform_backup(*db_, backups);
  ASSERT_TRUE(made);
  add_bookmarks({"Go Tour"});
  ASSERT_TRUE(backup::schedule_restore(data_dir(), db_path(), *made->backupPath));

  close_data();
  {
    const store::SwapLock stopped_host(db_path(), store::SwapLock::Mode::Shared,
                                       std::chrono::milliseconds(0));
    ASSERT_TRUE(stopped_host.held()) << stopped_host.error();
    auto restored = backup::execute_pending_restore(data_dir(), db_path());
    ASSERT_FALSE(restored);
  }
  open_data();
  ASSERT_EQ(count_bookmarks(db_path()), 3);

  WebKitWebView* view = open_real_ui("/settings/backup");
  const std::string why =
      "document.querySelector('[data-testid=pending-restore-postponed]')?.innerText ?? ''";
  const auto says = [](const std::string& start) {
    return
        [start](const json& got) { return got.is_string() && got.get<std::string>().rfind(start, 0) == 0; };
  };
  EXPECT_EQ(poll_page(view, why, says("The last start could not carry out this restore")),
            json("The last start could not carry out this restore: the browser extension's helper kept the "
                 "library in use. It will be tried again at the next start.")
                .dump());
  for (const auto& [language, theme] : std::vector<std::pair<std::string, std::string>>{
           {"en", "light"}, {"en", "dark"}, {"zh", "light"}, {"zh", "dark"}}) {
    SCOPED_TRACE(language + " " + theme);
    reload_in_look(view, language, theme);
    go_to(view, "/settings/backup");
    const std::string start = language == "en" ? "The last start could not" : "上次启动时未能执行此恢复";
    EXPECT_EQ(poll_page(view, why, says(start)).rfind("\"" + start, 0), 0u);
    settled_snapshot(view, "data_backup_restore_postponed_" + language + "_" + theme + ".png");
  }

  view = start_again_with_restore("/settings/backup");
  EXPECT_EQ(poll_page(view, "document.querySelectorAll('[data-testid=backup-entry]').length",
                      [](const json& got) { return got == 1; }),
            "1");
  EXPECT_EQ(run_page(view, "return document.querySelector('[data-testid=pending-restore]') === null;"),
            "true");
  EXPECT_EQ(count_bookmarks(db_path()), 2);
}

// The bookmarks page's folder lists, as shown: the sidebar's folder rows, and the rows that the move
// dialog of edit mode offers.
constexpr const char* kSidebarFolders =
    "[...document.querySelectorAll('aside [data-folder-id]')].map((r) => r.innerText.trim())";
constexpr const char* kMoveTargets =
    "[...document.querySelectorAll('[role=dialog] [role=option]')].map((r) => r.innerText.trim())";

// The texts the steps below click, in the page's two languages.
struct PageWords {
  std::string edit, move_to, cancel;
};
const PageWords kEnglish{"Edit", "Move to...", "Cancel"};
const PageWords kChinese{"编辑", "移动到...", "取消"};

// The targets the move dialog of edit mode offers for the bookmark titled `title`; the dialog, when
// `snapshot` is given, is kept in the screenshots before it is cancelled.
std::string move_targets_for(WebKitWebView* view, const std::string& title, const PageWords& words = kEnglish,
                             const std::string& snapshot = "") {
  EXPECT_EQ(
      run_page(view, "const b = document.querySelector('[role=toolbar] button[aria-label=" +
                         json(words.edit).dump() + "]'); if (!b) return 'missing'; b.click(); return 'ok';"),
      "ok");
  EXPECT_EQ(run_page(view,
                     "const row = [...document.querySelectorAll('[data-testid=bookmark-item]')].find((r) => "
                     "r.innerText.includes(" +
                         json(title).dump() + ")); if (!row) return 'missing'; row.click(); return 'ok';"),
            "ok");
  EXPECT_EQ(click_button(view, words.move_to), "ok");
  const std::string targets =
      poll_page(view, kMoveTargets, [](const json& got) { return got.is_array() && got.size() > 1; });
  if (!snapshot.empty()) settled_snapshot(view, snapshot);
  EXPECT_EQ(click_button(view, words.cancel, "document.querySelector('[role=dialog]')"), "ok");
  EXPECT_EQ(click_button(view, words.cancel, "document.querySelector('[role=toolbar]')"), "ok");
  return targets;
}

// Folders that an import brings show in the sidebar and in the move dialog as soon as the
// bookmarks page is open again, although the page had read the folder list before the import.
TEST_F(DataWindowE2eTest, FoldersOfAnImportShowInTheSidebarAndTheMoveDialog) {
  add_bookmarks({"Rust Book"});
  const fs::path file = root_ / "bookmarks_3.html";
  write_bookmark_file(file, 3, 2);
  dialogs_->answer(std::nullopt, file, std::nullopt);

  WebKitWebView* view = open_real_ui("/");
  EXPECT_EQ(poll_page(view, "document.querySelectorAll('[data-testid=bookmark-item]').length",
                      [](const json& got) { return got == 1; }),
            "1");
  EXPECT_EQ(run_page(view, std::string("return JSON.stringify(") + kSidebarFolders + ");"), "[]");
  EXPECT_EQ(move_targets_for(view, "Rust Book").find("Reading list"), std::string::npos);

  go_to(view, "/settings/import");
  EXPECT_EQ(poll_page(view, "document.querySelector('#import-space')?.value ?? ''",
                      [](const json& got) { return got != ""; }),
            json(default_space()).dump());
  EXPECT_EQ(click_button(view, "Choose File"), "ok");
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=chosen-file]')?.textContent ?? ''",
                      [](const json& got) { return got != ""; }),
            "\"bookmarks_3.html\"");
  EXPECT_EQ(click_button(view, "Start Import"), "ok");
  EXPECT_EQ(poll_page(
                view, std::string(kImportState) + ".result?.startsWith('Import complete') ?? false",
                [](const json& got) { return got == true; }, 300),
            "true");

  go_to(view, "/");
  const json folders = json::array({"Reading list 1", "Reading list 2", "Reading list 3"});
  EXPECT_EQ(poll_page(view, kSidebarFolders, [&](const json& got) { return got == folders; }),
            folders.dump());
  settled_snapshot(view, "data_import_then_sidebar_en_light.png");
  EXPECT_EQ(move_targets_for(view, "Rust Book", kEnglish, "data_import_then_move_en_light.png"),
            json::array({"Root", "Reading list 1", "Reading list 2", "Reading list 3"}).dump());
  EXPECT_EQ(open_script_box(), nullptr) << "the page reported a failure";

  // The same places in the other looks, for people to look at.
  for (const auto& [language, theme] :
       std::vector<std::pair<std::string, std::string>>{{"en", "dark"}, {"zh", "light"}, {"zh", "dark"}}) {
    SCOPED_TRACE(language + " " + theme);
    reload_in_look(view, language, theme);
    const std::string look = language + "_" + theme + ".png";
    EXPECT_EQ(poll_page(view, kSidebarFolders, [&](const json& got) { return got == folders; }),
              folders.dump());
    settled_snapshot(view, "data_import_then_sidebar_" + look);
    const std::string targets = move_targets_for(view, "Rust Book", language == "en" ? kEnglish : kChinese,
                                                 "data_import_then_move_" + look);
    EXPECT_EQ(json::parse(targets).size(), 4u) << targets;
  }
}

// The folders of a restored backup show in the sidebar and in the move dialog of the app started
// again, not those made after the backup.
TEST_F(DataWindowE2eTest, FoldersOfARestoredBackupShowInTheSidebarAndTheMoveDialog) {
  add_bookmarks({"Rust Book"});
  const std::string space = default_space();
  const auto add_folder = [&](const std::string& title) {
    auto made = db_->with([&](store::Connection& conn) {
      model::CreateBookmarkRequest request;
      request.title = title;
      request.is_folder = true;
      return store::create_bookmark(conn, std::move(request), space);
    });
    ASSERT_TRUE(made) << made.error().message;
  };
  ASSERT_NO_FATAL_FAILURE(add_folder("Kept Shelf"));
  const fs::path backups = root_ / "backups";
  ASSERT_TRUE(scheduler_->update_config({false, backups.string(), 24, 7, std::nullopt}));
  ASSERT_TRUE(backup::perform_backup(*db_, backups));
  ASSERT_NO_FATAL_FAILURE(add_folder("Made After"));

  WebKitWebView* view = open_real_ui("/");
  const json now = json::array({"Kept Shelf", "Made After"});
  EXPECT_EQ(poll_page(view, kSidebarFolders, [&](const json& got) { return got == now; }), now.dump());

  go_to(view, "/settings/backup");
  EXPECT_EQ(poll_page(view, "document.querySelectorAll('[data-testid=backup-entry]').length",
                      [](const json& got) { return got == 1; }),
            "1");
  EXPECT_EQ(click_button(view, "Restore", "document.querySelector('[data-testid=backup-entry]')"), "ok");
  EXPECT_EQ(poll_page(view, "!!document.querySelector('[role=alertdialog]')",
                      [](const json& got) { return got == true; }),
            "true");
  EXPECT_EQ(click_button(view, "Restore", "document.querySelector('[role=alertdialog]')"), "ok");
  ASSERT_TRUE(answer_script_box(true));
  ASSERT_TRUE(spin_until([&] { return restarts_ > 0; }));

  // The app started again: the restore is carried out before the database opens, then the window.
  view = start_again_with_restore("/");
  const json kept = json::array({"Kept Shelf"});
  EXPECT_EQ(poll_page(view, kSidebarFolders, [&](const json& got) { return got == kept; }), kept.dump());
  settled_snapshot(view, "data_restore_then_sidebar.png");
  EXPECT_EQ(move_targets_for(view, "Rust Book"), json::array({"Root", "Kept Shelf"}).dump());
}

// Whether the face of the import page's space select, beside its text, is dark in the snapshot.
bool select_face_is_dark(WebKitWebView* view, const std::string& snapshot) {
  const json box = json::parse(run_page(view, R"JS(
    const r = document.querySelector('#import-space').getBoundingClientRect();
    return JSON.stringify({ x: Math.round(r.right - r.width / 3), y: Math.round(r.top + 4) });)JS"));
  const fs::path png = fs::path(QV_BINARY_DIR) / "screenshots" / snapshot;
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  const int x = box["x"].get<int>(), y = box["y"].get<int>();
  bool dark = false;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && x < cairo_image_surface_get_width(image) &&
      y < cairo_image_surface_get_height(image)) {
    cairo_surface_flush(image);
    const unsigned char* px =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + x * 4;
    dark = (px[0] + px[1] + px[2]) / 3 < 96;  // BGRA; a light face is well above 200
  } else {
    ADD_FAILURE() << "cannot read " << png << " at " << box;
  }
  cairo_surface_destroy(image);
  return dark;
}

// A new backup folder brings its own history, whose entries can be deleted: the old folder's
// entries, which the desktop side refuses to delete, are not listed any more.
TEST_F(DataWindowE2eTest, AnotherBackupFolderBringsItsOwnHistory) {
  add_bookmarks({"Rust Book"});
  const fs::path first = root_ / "Backups";
  const fs::path second = root_ / "USB Backups";
  std::string old_file, new_file;
  {
    auto a = backup::perform_backup(*db_, first);
    auto b = backup::perform_backup(*db_, second);
    ASSERT_TRUE(a && b);
    old_file = *a->backupPath;
    new_file = *b->backupPath;
  }
  ASSERT_TRUE(scheduler_->update_config({false, first.string(), 24, 7, std::nullopt}));
  dialogs_->answer(second, std::nullopt, std::nullopt);

  WebKitWebView* view = open_real_ui("/settings/backup");
  EXPECT_EQ(poll_page(view, kHistoryPaths, [](const json& got) { return got.size() == 1; }),
            json::array({old_file}).dump());
  EXPECT_EQ(click_button(view, "Select"), "ok");
  EXPECT_EQ(poll_page(view, kHistoryPaths, [&](const json& got) { return got == json::array({new_file}); }),
            json::array({new_file}).dump());

  EXPECT_EQ(click_button(view, "Delete", "document.querySelector('[data-testid=backup-entry]')"), "ok");
  EXPECT_EQ(poll_page(view, "!!document.querySelector('[role=alertdialog]')",
                      [](const json& got) { return got == true; }),
            "true");
  settled_snapshot(view, "data_backup_new_folder_delete.png");
  EXPECT_EQ(click_button(view, "Delete", "document.querySelector('[role=alertdialog]')"), "ok");
  EXPECT_EQ(poll_page(view, "document.querySelector('main').innerText.includes('No backups yet')",
                      [](const json& got) { return got == true; }),
            "true");
  EXPECT_FALSE(fs::exists(new_file));
  EXPECT_TRUE(fs::exists(old_file));
  EXPECT_EQ(open_script_box(), nullptr) << "the page reported a failure";
}

// A restore chosen without restarting is shown until it is withdrawn; withdrawn, the next start
// keeps the data as it is, work done after the backup included.
TEST_F(DataWindowE2eTest, AScheduledRestoreIsShownAndCanBeWithdrawnBeforeTheNextStart) {
  add_bookmarks({"Rust Book", "Tide Tables", "Deep Sea Atlas"});
  const fs::path backups = root_ / "backups";
  ASSERT_TRUE(scheduler_->update_config({false, backups.string(), 24, 7, std::nullopt}));
  std::string backup_file;
  {
    auto made = backup::perform_backup(*db_, backups);
    ASSERT_TRUE(made);
    backup_file = *made->backupPath;
  }
  add_bookmarks({"Go Tour", "Kelp Forests"});

  WebKitWebView* view = open_real_ui("/settings/backup");
  EXPECT_EQ(poll_page(view, "document.querySelectorAll('[data-testid=backup-entry]').length",
                      [](const json& got) { return got == 1; }),
            "1");
  EXPECT_EQ(click_button(view, "Restore", "document.querySelector('[data-testid=backup-entry]')"), "ok");
  EXPECT_EQ(poll_page(view, "!!document.querySelector('[role=alertdialog]')",
                      [](const json& got) { return got == true; }),
            "true");
  EXPECT_EQ(click_button(view, "Restore", "document.querySelector('[role=alertdialog]')"), "ok");
  ASSERT_TRUE(spin_until([] { return open_script_box() != nullptr; }));
  save_screen("data_backup_restart_question.png");
  // Not now.
  const std::optional<ScriptBox> question = answer_script_box(false);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->message, kRestartQuestion);
  EXPECT_TRUE(fs::exists(data_dir() / "pending_restore.json"));

  const std::string notice = "document.querySelector('[data-testid=pending-restore]')?.innerText ?? ''";
  // Waits until the route shows the backup or the import page, rather than the page it leaves.
  const auto open_page = [](WebKitWebView* v, const std::string& page) {
    const std::string mark = page == "backup" ? "[data-testid=backup-dir]" : "[data-source]";
    EXPECT_EQ(
        poll_page(v, "!!document.querySelector('" + mark + "')", [](const json& got) { return got == true; }),
        "true")
        << page;
  };
  const auto shown = [](const json& got) {
    return got.is_string() && got.get<std::string>().find("Restore scheduled") == 0;
  };
  std::string text = poll_page(view, notice, shown);
  EXPECT_NE(text.find(fs::path(backup_file).filename().string()), std::string::npos) << text;
  EXPECT_NE(text.find("3 bookmarks"), std::string::npos) << text;
  settled_snapshot(view, "data_backup_restore_scheduled.png");
  // Still shown when the page opens anew, and on the import page.
  go_to(view, "/settings/export");
  go_to(view, "/settings/import");
  open_page(view, "import");
  EXPECT_TRUE(shown(json::parse(poll_page(view, notice, shown)))) << "not on the import page";
  settled_snapshot(view, "data_import_restore_scheduled.png");
  // The other looks, each read afresh from the desktop side after a reload; English light last.
  for (const auto& [language, theme] : std::vector<std::pair<std::string, std::string>>{
           {"en", "dark"}, {"zh", "light"}, {"zh", "dark"}, {"en", "light"}}) {
    SCOPED_TRACE(language + " " + theme);
    reload_in_look(view, language, theme);
    for (const std::string page : {"backup", "import"}) {
      go_to(view, "/settings/" + page);
      open_page(view, page);
      const std::string title = language == "en" ? "Restore scheduled" : "已安排恢复";
      EXPECT_EQ(poll_page(view, notice,
                          [&](const json& got) {
                            return got.is_string() && got.get<std::string>().rfind(title, 0) == 0;
                          })
                    .rfind("\"" + title, 0),
                0u)
          << page;
      if (language == "en" && theme == "light") continue;
      const std::string shot = "data_" + page + "_restore_scheduled_" + language + "_" + theme + ".png";
      settled_snapshot(view, shot);
      // The space select's face follows the theme, so its text can be read on it.
      if (page == "import") {
        EXPECT_EQ(select_face_is_dark(view, shot), theme == "dark");
      }
    }
  }

  EXPECT_EQ(click_button(view, "Cancel Restore"), "ok");
  EXPECT_EQ(poll_page(view, notice, [](const json& got) { return got == ""; }), "\"\"");
  EXPECT_FALSE(fs::exists(data_dir() / "pending_restore.json"));
  go_to(view, "/settings/backup");
  EXPECT_EQ(poll_page(view, "document.querySelectorAll('[data-testid=backup-entry]').length",
                      [](const json& got) { return got == 1; }),
            "1");
  EXPECT_EQ(run_page(view, "return " + notice + ";"), "");
  close_window();

  ChildProcess& app = start_app();
  ASSERT_TRUE(wait_until([&] { return app.out_has("Backup scheduler started\n") || !app.running(); }))
      << app.err();
  EXPECT_EQ(app.out().find("restored"), std::string::npos) << app.out();
  app.stop();
  EXPECT_EQ(count_bookmarks(db_path()), 5);
}

}  // namespace
}  // namespace quorvelline::testing
