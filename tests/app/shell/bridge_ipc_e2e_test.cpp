// The page bridge in a real WebKit window: the app's own page invokes commands and hears events;
// a page of any other origin gets nothing.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/state.h"
#include "app/http/ai_services.h"
#include "app/http/start.h"
#include "app/shell/bridge.h"
#include "app/shell/host_listener.h"
#include "app/shell/main_window.h"
#include "app/shell/ui_assets.h"
#include "core/secrets/memory_credential_store.h"
#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "core/store/tags.h"
#include "tests/app/shell/web_view_driver.h"
#include "tests/host/ai/host_process.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quorvelline::shell::testing;

constexpr const char* kPage =
    "<!doctype html><html><head><title>bridge</title></head><body>app</body></html>";
// The titles of the bookmark rows the page has drawn, top to bottom.
constexpr const char* kShownTitles =
    "[...document.querySelectorAll('[data-testid=bookmark-list] [data-testid=bookmark-title]')]"
    ".map((e) => e.textContent)";

// A suite-wide temporary root holds HOME and the XDG folders, and GTK is initialised once for the
// whole suite. Each test then opens the encrypted database, starts the HTTP API on its own thread
// and builds a bridge over the same database, token and AI settings. The server must be up before
// the bridge is made, because the bridge's context takes the server's actual port.
class BridgeE2eTest : public ::testing::Test {
 protected:
  // Runs once for every test in the suite. Without DISPLAY it leaves root_ null and gtk_ready_
  // false, so each SetUp skips and TearDownTestSuite has nothing to remove.
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) return;
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array and
    // not a string literal.
    char dir_template[] = "/tmp/qv_bridge_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    // root_ is a heap pointer rather than a static path, so null can stand for "suite never set
    // up"; TearDownTestSuite deletes it and sets it back to null.
    root_ = new fs::path(dir_template);
    // Each variable points at a folder named after itself, for example HOME becomes <root>/HOME.
    // That is why db_path and the autostart entry path can be spelled with the variable names.
    // They are set process-wide before GTK starts, so the stores and the bridge in this process
    // see these folders.
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      fs::create_directories(*root_ / var);
      ::setenv(var, (*root_ / var).c_str(), 1);
    }
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // gtk_init_check returns false instead of aborting when no display can be opened; SetUp reads
    // this flag to decide whether to skip.
    gtk_ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    // Nothing was created when the suite was skipped for lack of a display.
    if (root_ == nullptr) return;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code ignored;
    fs::remove_all(*root_, ignored);
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    // With no display there is no database, server or bridge either, so every test body is
    // skipped.
    if (!gtk_ready_) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // Where the native host finds it too.
    fs::create_directories(db_path().parent_path());
    // The database file lives under the suite root and is removed only in TearDownTestSuite. Each
    // test therefore reopens the file that earlier tests in the suite wrote to, and init_db runs
    // on it again.
    auto conn = store::open_encrypted_db(db_path());
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    // The HTTP server and the bridge share this one DbState. Tests seed rows through db_->with,
    // which hands its lambda a Connection and returns the lambda's Result.
    db_ = std::make_shared<store::DbState>(std::move(*conn));
    // The token is a fixed 64-character string. Tests search page markup and script results for
    // it, to show it arrived only where it is allowed.
    token_ = std::make_shared<const std::string>(std::string(64, 'e'));
    // One AI settings image for the commands and the HTTP API, as the app has; the key stays in memory.
    auto ai = http::make_ai_services(*root_ / "ai", std::make_shared<secrets::MemoryCredentialStore>());
    auto handle = std::make_shared<http::AppHandle>();
    handle->ai = ai;
    // serve_api fills server_ and server_thread_. ASSERT_NO_FATAL_FAILURE stops SetUp if serve_api
    // itself asserted, so no bridge is built against a missing server.
    ASSERT_NO_FATAL_FAILURE(serve_api({handle, db_, token_}, server_, server_thread_));

    auto app = std::make_shared<commands::AppContext>();
    // This is the port get_app_info reports to the page. It is read after serve_api so it is the
    // port the server really bound.
    app->env.http_port = server_->port();
    app->data_dir = *root_;
    app->ai = ai;
    // The bridge gets the same db_ and token_ as the server. A token the page obtains from
    // get_api_token is therefore one the API accepts.
    bridge_ = make_app_bridge({.app = app, .db = db_, .token = token_});
  }

  void TearDown() override {
    // The window, the bridge and the server thread go to close_ui first. The fixture's server and
    // database references are released only afterwards.
    close_ui(window_, bridge_, server_, server_thread_);
    server_.reset();
    db_.reset();
  }

  // A window showing a page of the app's own scheme, with the bridge put in before the load,
  // the way the setup sequence does it.
  WebKitWebView* open_app_page(UiFileLookup files = nullptr) {
    // One GtkApplication is created on first use and kept in a static for the rest of the suite;
    // only the window is opened per test.
    if (app_ == nullptr) app_ = new_test_app("com.quorvelline.bridgetest");
    if (!files) {
      // The default lookup serves kPage for /index.html and nothing else; every other path gets
      // nullopt.
      files = [](std::string_view path) -> std::optional<UiFile> {
        if (path != "/index.html") return std::nullopt;
        return UiFile{"text/html", kPage};
      };
    }
    // window_ is handed in with the application and the bridge; TearDown gives the same field to
    // close_ui.
    return open_ui_window(app_, window_, *root_, std::move(files), *bridge_);
  }

  // A bare web view with the bridge attached, showing a page of another origin.
  WebKitWebView* open_foreign_page() {
    // An offscreen toplevel still hosts a real WebKit view, so scripts run in it as in a shown
    // window.
    window_ = gtk_offscreen_window_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view));
    gtk_widget_show_all(window_);
    // The bridge is attached here just as it is for the app's own page. The only difference
    // between the two pages is their origin.
    bridge_->attach(view);
    webkit_web_view_load_html(view, kPage, "http://foreign.example/");
    // run_page must not run before the load has finished, or it would act on an empty document.
    wait_loaded(view);
    return view;
  }

  // This path spells out the XDG_DATA_HOME set for the suite. The road test hands the native host
  // that same XDG_DATA_HOME, so both processes open this one file.
  static fs::path db_path() { return *root_ / "XDG_DATA_HOME/com.quorvelline.app/quorvelline.db"; }

  // The built UI, past its first-run screen as for a returning user, showing the bookmarks.
  WebKitWebView* open_real_ui() {
    // builtin_ui_files replaces the one-page default lookup with the built UI's files.
    WebKitWebView* view = open_app_page(builtin_ui_files());
    skip_first_run(view);
    return view;
  }

  // Statics are shared across the whole suite; the fields below them are per test.
  static inline fs::path* root_ = nullptr;
  static inline bool gtk_ready_ = false;
  static inline GtkApplication* app_ = nullptr;
  std::shared_ptr<store::DbState> db_;
  std::shared_ptr<const std::string> token_;
  std::unique_ptr<http::ApiServer> server_;
  std::thread server_thread_;
  // bridge_ is shared because BridgeSink keeps its own copy on the listener thread, and the event
  // test emits through it from other threads.
  std::shared_ptr<Bridge> bridge_;
  // The window stays null until a page is opened; TearDown passes the field to close_ui either
  // way.
  GtkWidget* window_ = nullptr;
};

TEST_F(BridgeE2eTest, TheAppPageInvokesCommandsAndReachesTheApiWithTheToken) {
  // The script below checks the bridge object itself: it must be frozen, and assigning over
  // window.__QUORVELLINE_DESKTOP__ must leave it in place. It runs one full bookmark round trip,
  // then collects error results. The caught helper turns a rejection into its value and a
  // resolution into the string 'resolved'.
  WebKitWebView* view = open_app_page();
  const std::string result = run_page(view, R"JS(
    const bridge = window.__QUORVELLINE_DESKTOP__;
    const caught = async (p) => { try { await p; return 'resolved'; } catch (e) { return e; } };
    const info = await bridge.invoke('get_app_info');
    const token = await bridge.invoke('get_api_token');
    const response = await fetch(`http://127.0.0.1:${info.httpPort}/api/spaces`, { headers: { 'X-API-Token': token } });
    const spaces = await response.json();
    const spaceId = spaces[0].id;
    const made = await bridge.invoke('create_bookmark', { request: { title: 'Bridge', url: 'https://b.example/', isFolder: false, tags: ['ipc'] }, spaceId });
    const stats = await bridge.invoke('get_bookmark_stats', { spaceId });
    const bookmark = {
      read: await bridge.invoke('get_bookmark', { id: made.id }),
      statsKeys: Object.keys(stats),
      withTags: stats.withTags,
      deleted: await bridge.invoke('delete_bookmark', { id: made.id }),
      gone: await caught(bridge.invoke('get_bookmark', { id: made.id })),
    };
    return JSON.stringify({
      bookmark, made,
      frozen: Object.isFrozen(bridge),
      replaced: (() => { try { window.__QUORVELLINE_DESKTOP__ = {}; } catch (e) {} return window.__QUORVELLINE_DESKTOP__ === bridge; })(),
      info, token,
      status: response.status,
      spaces: spaces.map((s) => s.name),
      greeting: await bridge.invoke('greet', { name: 'Ada' }),
      commandError: await caught(bridge.invoke('get_space', { id: 'none' })),
      argsError: await caught(bridge.invoke('greet', { name: 42 })),
      unknown: await caught(bridge.invoke('Greet')),
      refused: await caught(bridge.invoke('window.hide')),
      forged: await caught(window.webkit.messageHandlers.quorvelline.postMessage({ secret: 'guess', cmd: 'greet', args: { name: 'x' } })),
    });
  )JS");
  // Parsing without exceptions gives a discarded value on malformed text, so the ASSERT can print
  // the raw result instead of throwing.
  const json got = json::parse(result, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << result;
  EXPECT_EQ(got["frozen"], true);
  EXPECT_EQ(got["replaced"], true);
  // httpPort must equal the port the fixture's server bound. The page builds its fetch URL from
  // this value.
  EXPECT_EQ(got["info"], (json{{"description", "AI-Powered Local Bookmark Manager"},
                               {"httpPort", server_->port()},
                               {"isDev", false},
                               {"name", "Quorvelline"},
                               {"version", QV_PROJECT_VERSION}}));
  // The page received exactly the fixture's token over the bridge.
  EXPECT_EQ(got["token"], *token_);
  EXPECT_EQ(got["status"], 200);
  // The script reads spaces[0].id for every bookmark command, so a non-empty spaces list is also a
  // precondition for the bookmark block.
  EXPECT_EQ(got["spaces"], json::array({"Default"}));
  // A bookmark command through the bridge: the stored row with its tags, the statistics object with
  // its members in sorted order, then the delete's null and the lookup's error object.
  EXPECT_EQ(got["bookmark"]["read"], got["made"]);
  EXPECT_EQ(got["bookmark"]["read"]["tags"][0]["name"], "ipc");
  EXPECT_EQ(got["bookmark"]["statsKeys"],
            json::array({"favorites", "totalBookmarks", "totalFolders", "withDescription", "withTags"}));
  EXPECT_EQ(got["bookmark"]["withTags"], 1);
  EXPECT_EQ(got["bookmark"]["deleted"], nullptr);
  EXPECT_EQ(got["bookmark"]["gone"], (json{{"code", "NOT_FOUND"}, {"message", "Bookmark not found"}}));
  EXPECT_EQ(got["greeting"], "Hello, Ada! Welcome to Quorvelline!");
  EXPECT_EQ(got["commandError"], (json{{"code", "NOT_FOUND"}, {"message", "空间不存在"}}));
  // Argument type errors reach the page as a plain string, not as the {code, message} object that
  // command errors produce.
  EXPECT_EQ(got["argsError"],
            "invalid args `name` for command `greet`: invalid type: integer `42`, expected a string");
  // Command names are case-sensitive: 'greet' works while 'Greet' is unknown.
  EXPECT_EQ(got["unknown"], "Command Greet not found");
  // A name that is not a command on the allowed list is refused with its own message, distinct
  // from the "not found" one.
  EXPECT_EQ(got["refused"], "window.hide not allowed");
  // The test only checks that a direct post with a guessed secret field does not resolve; the
  // exact rejection is left open.
  EXPECT_NE(got["forged"], "resolved");
}

// Launch at login from the page: the entry in the user's autostart folder starts the app hidden.
TEST_F(BridgeE2eTest, ThePageTurnsLaunchAtLoginOnAndOff) {
  WebKitWebView* view = open_app_page();
  // The autostart folder is derived from the XDG_CONFIG_HOME the suite set, so the test can check
  // the real file.
  const fs::path entry = *root_ / "XDG_CONFIG_HOME/autostart/com.quorvelline.app.desktop";
  // Each step runs as a separate script, so the short alias b has to be declared again in every
  // body.
  auto step = [&](const std::string& body) {
    return run_page(view, "const b = window.__QUORVELLINE_DESKTOP__; " + body);
  };
  // String() turns booleans into "true"/"false" and null into "null", so every step can be
  // compared as text.
  EXPECT_EQ(step("return String(await b.invoke('autostart.is_enabled'));"), "false");
  EXPECT_EQ(step("return String(await b.invoke('autostart.enable'));"), "null");
  EXPECT_EQ(step("return String(await b.invoke('autostart.is_enabled'));"), "true");
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  // The entry's command ends with a closing quote followed by --minimized, which means the quoted
  // program path carries the flag that starts the app hidden.
  EXPECT_NE(text.str().find("\" --minimized\n"), std::string::npos) << text.str();
  EXPECT_EQ(step("return String(await b.invoke('autostart.disable'));"), "null");
  EXPECT_EQ(step("return String(await b.invoke('autostart.is_enabled'));"), "false");
  // Disabling removes the entry file itself rather than editing it.
  EXPECT_FALSE(fs::exists(entry));
}

// The real UI in the window: it learns the port and the token over the bridge and lists the
// bookmarks of the default space from the HTTP API with that token.
TEST_F(BridgeE2eTest, TheRealUiListsTheBookmarksWithTheTokenFromTheBridge) {
  const auto seeded = db_->with([](store::Connection& conn) -> Result<void> {
    auto space = store::get_default_space(conn);
    if (!space) return fail(space.error());
    for (const char* title : {"Deep Sea Atlas", "Tide Tables"}) {
      model::CreateBookmarkRequest request;
      request.title = title;
      request.url = std::string("https://example.org/") + title[0];
      auto made = store::create_bookmark(conn, std::move(request), space->id);
      if (!made) return fail(made.error());
    }
    return {};
  });
  ASSERT_TRUE(seeded) << seeded.error().message;

  WebKitWebView* view = open_real_ui();

  // poll_page reruns the expression until the predicate accepts the result, here an array of two
  // titles, and returns the result as JSON text.
  const std::string listed =
      poll_page(view, kShownTitles, [](const json& got) { return got.is_array() && got.size() == 2; });
  // On a mismatch the message shows the page URL, its visible text and the stored space choice, to
  // tell a wrong route apart from a wrong space.
  EXPECT_EQ(json::parse(listed, nullptr, false), json::array({"Deep Sea Atlas", "Tide Tables"}))
      << run_page(view,
                  "return location.href + ' | ' + document.body.innerText + ' | ' + "
                  "localStorage.getItem('quorvelline-space');");
  // The window's page is served without the token; it can only have come over the bridge.
  const std::string page = run_page(view, "return document.documentElement.outerHTML;");
  // The token appears nowhere in the rendered markup.
  EXPECT_EQ(page.find(*token_), std::string::npos);
  // Screenshots go under the build tree for people to inspect; nothing here compares them.
  save_snapshot(view, fs::path(QV_BINARY_DIR) / "screenshots/bookmarks_page.png");
}

// The bookmarks page in the real window with a few hundred bookmarks (long, Chinese, Japanese and
// Korean titles, descriptions, tags, favourites), in both themes and both languages: screenshots
// for people to look at, and only the visible rows in the document.
TEST_F(BridgeE2eTest, TheBookmarksPageDrawsAFewHundredBookmarksInBothThemesAndLanguages) {
  // Seeded carries the ids the page steps need out of the database lambda.
  struct Seeded {
    std::string space, shelf;
  };
  const auto seeded = db_->with([](store::Connection& conn) -> Result<Seeded> {
    model::CreateSpaceRequest space_request;
    space_request.name = "Screens";
    auto space = store::create_space(conn, std::move(space_request));
    if (!space) return fail(space.error());
    auto add = [&](std::optional<std::string> parent, std::string title, bool folder,
                   int i = 0) -> Result<model::Bookmark> {
      model::CreateBookmarkRequest r;
      r.parent_id = std::move(parent);
      r.title = std::move(title);
      r.is_folder = folder;
      if (!folder) {
        r.url = "https://" + std::string(i % 9 == 0 ? "www." : "") +
                std::string(1, static_cast<char>('a' + i % 26)) + "site.example.org/" + std::to_string(i);
        // Only every third row gets a description. Odd indexes take the Chinese text and even ones
        // the English one, so i=3 gets Chinese and i=6 gets English.
        if (i % 3 == 0)
          r.description = i % 2 ? "一段较长的中文描述，用于检查截断与换行。"
                                : "A description long enough to be cut at its edge";
        std::vector<std::string> tags;
        const char* names[] = {"reading", "work", "研究", "design", "旅行"};
        for (int k = 0; k < 5; ++k) {
          if ((i + k) % 4 == 0) tags.emplace_back(names[k]);
        }
        r.tags = std::move(tags);
      }
      return store::create_bookmark(conn, std::move(r), space->id);
    };
    // The chain Research, then 机器学习资料, then the long-titled folder, then one bookmark gives the
    // page a path three folders deep.
    auto research = add(std::nullopt, "Research", true);
    if (!research) return fail(research.error());
    auto ml = add(research->id, "机器学习资料", true);
    if (!ml) return fail(ml.error());
    auto deep =
        add(ml->id, "A remarkably long folder title that keeps going past the width of the path", true);
    if (!deep) return fail(deep.error());
    if (auto r = add(deep->id, "Deep inside", false, 1); !r) return fail(r.error());
    // Shelf holds the 300 generated rows that the page is opened on.
    auto shelf = add(std::nullopt, "Shelf", true);
    if (!shelf) return fail(shelf.error());
    const char* titles[] = {"深海地图集与潮汐表", "東京の天気予報", "한국어 문서",
                            "A remarkably long bookmark title that keeps going well past any column"};
    for (int i = 0; i < 300; ++i) {
      // Rows 1, 6, 11 and so on get a title from the list chosen by i%4. For example i=1 gives
      // titles[1] plus " 2", and i=6 gives titles[2] plus " 7". Every other row is "Bookmark N"
      // with N=i+1.
      std::string title = i % 5 == 1 ? std::string(titles[i % 4]) + " " + std::to_string(i + 1)
                                     : "Bookmark " + std::to_string(i + 1);
      auto made = add(shelf->id, title, false, i);
      if (!made) return fail(made.error());
      // Indexes 0, 11, ..., 297 are favourites, which makes 28 of the 300.
      if (i % 11 == 0) {
        if (auto fav = store::toggle_favorite(conn, made->id); !fav) return fail(fav.error());
      }
    }
    return Seeded{space->id, shelf->id};
  });
  ASSERT_TRUE(seeded) << seeded.error().message;

  WebKitWebView* view = open_real_ui();
  const fs::path dir = fs::path(QV_BINARY_DIR) / "screenshots";
  for (const char* language : {"en", "zh"}) {
    for (const char* theme : {"light", "dark"}) {
      // This value is stored under the quorvelline-space key, the same key the first UI test reads
      // from localStorage. It makes the reloaded page open the Screens space rather than the
      // default one.
      const json space = {{"state", {{"currentSpaceId", seeded->space}}}, {"version", 0}};
      reload_as_returning_user(view, language, theme, {{"quorvelline-space", space}});
      const std::string shelf_row = "document.querySelector('[data-folder-id=\"" + seeded->shelf + "\"]')";
      // The folder list loads asynchronously, so the Shelf row has to exist before it can be
      // clicked.
      ASSERT_EQ(poll_page(view, shelf_row + " !== null", [](const json& got) { return got == true; }),
                "true");
      run_page(view, shelf_row + ".click(); return 'ok';");
      const std::string drawn = "document.querySelectorAll('[data-testid=bookmark-item]').length";
      // At least ten rows must be drawn before counting, so the check below does not pass on a
      // list that is still empty.
      const std::string count =
          poll_page(view, drawn, [](const json& got) { return got.is_number() && got.get<int>() >= 10; });
      // Only what is visible (and a margin) is in the document, not all 300 rows.
      EXPECT_LT(json::parse(count).get<int>(), 120) << language << " " << theme;
      // The lists were read by a worker: the page's own timeline holds none of them.
      EXPECT_EQ(run_page(view,
                         "return String(performance.getEntriesByType('resource').filter((e) => "
                         "e.name.includes('/children?') || e.name.includes('/bookmarks/tree?')).length);"),
                "0")
          << language << " " << theme;
      const std::string stem = std::string("bookmarks_") + language + "_" + theme;
      save_snapshot(view, dir / (stem + "_list.png"));
      for (const char* mode : {"grid", "detail"}) {
        // The view buttons are found by their title attribute. The same titles are used in both
        // the en and zh passes.
        const std::string tooltip = std::string(mode) == "grid" ? "网格视图" : "详细视图";
        run_page(view, "document.querySelector('[title=\"" + tooltip + "\"]').click(); return 'ok';");
        // The snapshot waits until the list reports the chosen mode; the poll's result is not
        // checked here.
        poll_page(view, "document.querySelector('[data-testid=bookmark-list]')?.dataset.mode",
                  [&](const json& got) { return got == mode; });
        save_snapshot(view, dir / (stem + "_" + mode + ".png"));
      }
      // Switching back to the list view lets the next language and theme pass start from the same
      // state.
      run_page(view, "document.querySelector('[title=\"列表视图\"]').click(); return 'ok';");
    }
  }
}

// The details of the bookmarks page in the real window, in both themes and both languages: a
// right-click menu that has the keys as it opens, coloured chips with legible text, a tag cell with
// "+N", international host names, an untitled bookmark, a space without icon or colour, and a path
// whose top keeps its name. Screenshots for people to look at.
TEST_F(BridgeE2eTest, TheBookmarksPageDetailsInTheRealWindow) {
  struct Seeded {
    std::string space, deep, untitled;
  };
  const auto seeded = db_->with([](store::Connection& conn) -> Result<Seeded> {
    model::CreateSpaceRequest space_request;
    space_request.name = "Details";
    // Empty icon and colour give the space-without-icon-or-colour case the page has to draw.
    space_request.icon = "";
    space_request.color = "";
    auto space = store::create_space(conn, std::move(space_request));
    if (!space) return fail(space.error());
    // A bookmark is a folder exactly when no URL is given; tags are set only when some are passed.
    auto add = [&](std::optional<std::string> parent, std::string title, std::optional<std::string> url,
                   std::vector<std::string> tags = {}) -> Result<model::Bookmark> {
      model::CreateBookmarkRequest r;
      r.parent_id = std::move(parent);
      r.title = std::move(title);
      r.is_folder = !url.has_value();
      r.url = std::move(url);
      if (!tags.empty()) r.tags = std::move(tags);
      return store::create_bookmark(conn, std::move(r), space->id);
    };
    auto deep = add(std::nullopt, "A folder title long enough to run past the width of the path above the list",
                    std::nullopt);
    if (!deep) return fail(deep.error());
    // Five tags on one row are meant to overflow the tag cell into a "+N" count.
    if (auto r = add(deep->id, "Many tags", "https://例え.jp/",
                     {"a long tag name", "another tag name", "the third tag", "fourth", "fifth"});
        !r)
      return fail(r.error());
    if (auto r = add(deep->id, "Coloured", "https://www.xn--bcher-kva.de/", {"yellow tag", "lime tag"}); !r)
      return fail(r.error());
    // An empty title gives the untitled row whose menu the test opens.
    auto untitled = add(deep->id, "", "https://xn--mnchen-3ya.de/");
    if (!untitled) return fail(untitled.error());
    // Colours are set after creation by tag name. Every tag other than the two named ones is left
    // alone through the continue.
    auto tags = store::get_all_tags(conn, space->id);
    if (!tags) return fail(tags.error());
    for (const auto& tag : *tags) {
      model::UpdateTagRequest colour;
      if (tag.name == "yellow tag") colour.color = "#eab308";
      if (tag.name == "lime tag") colour.color = "#84cc16";
      if (!colour.color) continue;
      if (auto r = store::update_tag(conn, tag.id, std::move(colour), space->id); !r) return fail(r.error());
    }
    return Seeded{space->id, deep->id, untitled->id};
  });
  ASSERT_TRUE(seeded) << seeded.error().message;

  WebKitWebView* view = open_real_ui();
  const fs::path dir = fs::path(QV_BINARY_DIR) / "screenshots";
  // The untitled row's id does not change between passes, so its selector is built once outside
  // the loops.
  const std::string untitled_row = "document.querySelector('[data-testid=bookmark-item][data-id=\"" + seeded->untitled + "\"]')";
  for (const char* language : {"en", "zh"}) {
    for (const char* theme : {"light", "dark"}) {
      const json space = {{"state", {{"currentSpaceId", seeded->space}}}, {"version", 0}};
      reload_as_returning_user(view, language, theme, {{"quorvelline-space", space}});
      const std::string deep_row = "document.querySelector('[data-folder-id=\"" + seeded->deep + "\"]')";
      ASSERT_EQ(poll_page(view, deep_row + " !== null", [](const json& got) { return got == true; }), "true");
      run_page(view, deep_row + ".click(); return 'ok';");
      // Opening the folder loads its rows asynchronously; the untitled row must be present before
      // its menu is opened.
      ASSERT_EQ(poll_page(view, untitled_row + " !== null", [](const json& got) { return got == true; }), "true");
      const std::string stem = std::string("bookmarks_details_") + language + "_" + theme;

      // The row's menu takes the focus as it opens, so the keys reach it without a click.
      run_page(view, "const row = " + untitled_row + "; const r = row.getBoundingClientRect();"
                     "row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, "
                     "clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 })); return 'ok';");
      // A focused element with role menu shows the menu took focus as it opened, before any key
      // was sent.
      EXPECT_EQ(poll_page(view, "document.activeElement?.getAttribute('role') ?? null",
                          [](const json& got) { return got == "menu"; }),
                "\"menu\"")
          << stem;
      // The key goes to whatever holds focus, so it reaches the menu only because of the focus
      // checked above.
      run_page(view, "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', "
                     "bubbles: true })); return 'ok';");
      settled_snapshot(view, stem + "_menu.png");
      run_page(view, "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', "
                     "bubbles: true })); return 'ok';");
      // Escape must remove the menu from the document, not just hide it.
      EXPECT_EQ(poll_page(view, "document.querySelector('[role=menu]') === null",
                          [](const json& got) { return got == true; }),
                "true")
          << stem;

      // The row is shown in detail view, then grid view, then switched back to the list view, with
      // a snapshot after each settles.
      run_page(view, "document.querySelector('[title=\"详细视图\"]').click(); return 'ok';");
      poll_page(view, "document.querySelector('[data-testid=bookmark-list]')?.dataset.mode",
                [](const json& got) { return got == "detail"; });
      settled_snapshot(view, stem + "_detail.png");
      run_page(view, "document.querySelector('[title=\"网格视图\"]').click(); return 'ok';");
      poll_page(view, "document.querySelector('[data-testid=bookmark-list]')?.dataset.mode",
                [](const json& got) { return got == "grid"; });
      settled_snapshot(view, stem + "_grid.png");
      run_page(view, "document.querySelector('[title=\"列表视图\"]').click(); return 'ok';");

      // The yellow tag's colour panel, its tick drawn dark enough to see.
      run_page(view, "const row = document.querySelector('[data-tag=\"yellow tag\"]'); const r = row.getBoundingClientRect();"
                     "row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, "
                     "clientX: r.left + 20, clientY: r.top + r.height / 2 })); return 'ok';");
      // The colour item appears asynchronously, and the test cannot go on without it, hence
      // ASSERT.
      ASSERT_EQ(poll_page(view, "[...document.querySelectorAll('[role=menuitem]')].some((e) => e.textContent.includes('更改颜色'))",
                          [](const json& got) { return got == true; }),
                "true")
          << stem;
      run_page(view, "[...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.includes('更改颜色')).click(); "
                     "return 'ok';");
      // The tick inside the yellow swatch must compute to rgb(15, 23, 42). The poll waits until
      // the svg exists and returns its colour as a string.
      EXPECT_EQ(poll_page(view, "(() => { const tick = document.querySelector('button[aria-label=\"#eab308\"] svg'); "
                          "return tick ? getComputedStyle(tick).color : null; })()",
                          [](const json& got) { return got.is_string(); }),
                "\"rgb(15, 23, 42)\"")
          << stem;
      settled_snapshot(view, stem + "_tag_colours.png");
      run_page(view, "document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', "
                     "bubbles: true })); return 'ok';");
    }
  }
}

// The listener's news goes to the page the way the app sends it.
class BridgeSink : public HostEventSink {
 public:
  explicit BridgeSink(std::shared_ptr<Bridge> bridge) : bridge_(std::move(bridge)) {}
  // Each payload goes to the page's listeners under kNativeHostEvent, just as emit is used in the
  // event test.
  std::optional<std::string> emit_host_event(std::string_view payload_json) override {
    bridge_->emit(kNativeHostEvent, std::string(payload_json));
    return std::nullopt;
  }
  // Port conflicts are not exercised here, so this sink ignores them.
  void notify_port_conflict(std::uint16_t) override {}

 private:
  std::shared_ptr<Bridge> bridge_;
};

// The road of one saved bookmark: the real native host saves it into the shared file and tells the
// listener, whose event makes the open list show it, without reloading the page.
TEST_F(BridgeE2eTest, ABookmarkSavedThroughTheHostShowsInTheOpenListWithoutAReload) {
  std::stop_source stop;
  std::promise<std::uint16_t> bound;
  ListenerOptions options;
  options.stop = stop.get_token();
  // Port 0 passed to the loop leaves the choice to the system; the callback reports the port
  // actually bound through the promise.
  options.on_listening = [&](std::uint16_t port) { bound.set_value(port); };
  std::thread listener(
      [&] { socket_listener_loop(std::make_shared<BridgeSink>(bridge_), 0, std::move(options)); });
  // Stop is declared after listener, so it is destroyed first. Its destructor requests the stop
  // and joins even when an ASSERT returns early. A still-joinable std::thread would otherwise
  // terminate the process, and the loop would outlive the options and promise it refers to.
  struct Stop {
    std::stop_source& stop;
    std::thread& listener;
    ~Stop() {
      stop.request_stop();
      listener.join();
    }
  } stop_at_end{stop, listener};
  std::future<std::uint16_t> port = bound.get_future();
  // Waiting up to 30 seconds for the bound port means the host below is never pointed at a
  // listener that has not started.
  ASSERT_EQ(port.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  WebKitWebView* view = open_real_ui();
  const auto titles = kShownTitles;
  // Other tests of the suite may have left bookmarks in the shared file; the list shows them first.
  json before = json::array();
  // Titles are read from the default space's top-level rows in store order, because earlier tests
  // may have left rows there. The page must show exactly these before the save.
  const auto stored = db_->with([](store::Connection& conn) -> Result<std::vector<model::Bookmark>> {
    auto space = store::get_default_space(conn);
    if (!space) return fail(space.error());
    return store::get_bookmarks_by_parent(conn, std::nullopt, space->id);
  });
  ASSERT_TRUE(stored) << stored.error().message;
  for (const model::Bookmark& b : *stored) before.push_back(b.title);
  EXPECT_EQ(json::parse(poll_page(view, titles, [&](const json& got) { return got == before; })), before);
  // No wait for the shell to subscribe: what the host announces from here on is held until it has.
  run_page(view, "window.sameDocument = true; return 'ok';");

  // The host gets the fixture's HOME and XDG_DATA_HOME, so it writes to db_path.
  // QUORVELLINE_NOTIFY_PORTS points it at the listener's chosen port.
  std::map<std::string, std::string> env = {{"HOME", (*root_ / "HOME").string()},
                                            {"XDG_DATA_HOME", (*root_ / "XDG_DATA_HOME").string()},
                                            {"PATH", "/usr/bin:/bin"},
                                            {"QUORVELLINE_NOTIFY_PORTS", std::to_string(port.get())}};
  // The passphrase is passed on only when set, so the host can open the same encrypted file this
  // process opened.
  if (const char* pass = std::getenv("QUORVELLINE_DB_PASSPHRASE")) env["QUORVELLINE_DB_PASSPHRASE"] = pass;
  {
    // The inner scope ends the host process before the list is polled.
    host::ai::testing::HostProcess host(*root_ / "host.err", env);
    const json saved = host.ask({{"action", "saveBookmark"},
                                 {"url", "https://zebrafish.example/"},
                                 {"title", "Zebrafish Field Notes"}});
    EXPECT_EQ(saved["success"], true) << saved.dump();
    EXPECT_EQ(host.finish(), 0);
  }

  // Polling until the list is longer than before tolerates event latency; the expected order puts
  // the new title last.
  const std::string listed =
      poll_page(view, titles, [&](const json& got) { return got.is_array() && got.size() > before.size(); });
  json expected = before;
  expected.push_back("Zebrafish Field Notes");
  EXPECT_EQ(json::parse(listed, nullptr, false), expected) << listed;
  EXPECT_EQ(run_page(view, "return String(window.sameDocument);"), "true");
  save_snapshot(view, fs::path(QV_BINARY_DIR) / "screenshots/bookmark_road.png");
}

TEST_F(BridgeE2eTest, EventsReachTheListenersOfTheAppPage) {
  WebKitWebView* view = open_app_page();
  // Two listeners share one event name and a third listens to another name. stopFirst keeps the
  // first listener's unsubscribe function.
  run_page(view, R"JS(
    const bridge = window.__QUORVELLINE_DESKTOP__;
    window.heard = [];
    window.stopFirst = await bridge.listen('native-host-event', (p) => window.heard.push(['first', p]));
    await bridge.listen('native-host-event', (p) => window.heard.push(['second', p]));
    await bridge.listen('other', (p) => window.heard.push(['other', p]));
    return 'ok';
  )JS");
  // From another thread, as the notification listener sends them; a payload that is not JSON is dropped.
  std::thread([&] {
    // Emitting from another thread and joining it before draining the main loop shows delivery to
    // the page is handed over to the GTK main loop.
    bridge_->emit("native-host-event", R"({"type":"bookmark_added"})");
    bridge_->emit("native-host-event", "alert(1)");
  }).join();
  drain_main_loop();
  // After unsubscribing, only the second listener hears the later event; the 'other' listener
  // never hears any of these.
  run_page(view, "window.stopFirst(); return 'ok';");
  std::thread([&] { bridge_->emit("native-host-event", R"({"type":"later"})"); }).join();
  drain_main_loop();
  const std::string heard = run_page(view, "return JSON.stringify(window.heard);");
  EXPECT_EQ(json::parse(heard), json::parse(R"([["first",{"type":"bookmark_added"}],)"
                                            R"(["second",{"type":"bookmark_added"}],)"
                                            R"(["second",{"type":"later"}]])"));
}

// The settings pages in the real window: the AI service page stores its edits over the commands
// before it tests the connection against a chat service on loopback, and shows the answer.
TEST_F(BridgeE2eTest, TheSettingsPagesSaveAndTestTheAiServiceInTheRealWindow) {
  quorvelline::testing::FakeChatServer chat;
  // Every request to the fake server gets this 200 completion naming fake-model-2024; the check
  // reads that model name back from the page.
  chat.set_default(
      {200, quorvelline::testing::FakeChatServer::completion_body("OK", "fake-model-2024"), {}, false});
  WebKitWebView* view = open_real_ui();

  go_to(view, "/settings/ai");
  // The AI settings page must have drawn its four preset buttons before the form is filled.
  EXPECT_EQ(poll_page(view, "document.querySelectorAll('[data-preset]').length",
                      [](const json& got) { return got == 4; }),
            "4");
  // The script calls the prototype's value setter, then fires a bubbling input event, so the
  // page's handlers see each new value as if typed. Awaiting an animation frame lets the custom
  // preset's form draw before the fields are set, and again before the button is clicked.
  std::string fill = R"JS(
    const set = (selector, value) => {
      const input = document.querySelector(selector);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };
    document.querySelector('[data-preset="custom"]').click();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    set('#ai-url', 'http://127.0.0.1:PORT/v1');
    set('#ai-model', 'fake-model');
    set('#ai-key', 'sk-window');
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const test = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Test Connection');
    test.click();
    return 'ok';
  )JS";
  // The four characters of PORT are replaced by the fake server's port.
  fill.replace(fill.find("PORT"), 4, std::to_string(chat.port()));
  EXPECT_EQ(run_page(view, fill), "ok");
  const std::string result =
      poll_page(view, "document.querySelector('[data-testid=test-result]')?.textContent ?? ''",
                [](const json& got) { return got.is_string() && !got.get<std::string>().empty(); });
  EXPECT_EQ(json::parse(result, nullptr, false), "连接成功Model: fake-model-2024") << result;
  // The request must reach the fake server, and its Authorization header must carry the key
  // exactly as typed into the form.
  ASSERT_TRUE(chat.wait_for_requests(1, std::chrono::seconds(10)));
  EXPECT_EQ(chat.requests()[0].header("Authorization"), "Bearer sk-window");
  save_snapshot(view, fs::path(QV_BINARY_DIR) / "screenshots/settings_ai.png");

  // Stored over the commands: the HTTP API of the same app reads the same settings back.
  const std::string stored = run_page(view, R"JS(
    const bridge = window.__QUORVELLINE_DESKTOP__;
    const info = await bridge.invoke('get_app_info');
    const token = await bridge.invoke('get_api_token');
    const response = await fetch(`http://127.0.0.1:${info.httpPort}/api/ai/config`, { headers: { 'X-API-Token': token } });
    return JSON.stringify(await response.json());
  )JS");
  // The HTTP API returns the URL, key and model the page saved, because both sides hold the same
  // ai object.
  EXPECT_EQ(json::parse(stored, nullptr, false),
            (json{{"apiUrl", "http://127.0.0.1:" + std::to_string(chat.port()) + "/v1"},
                  {"apiKey", "sk-window"},
                  {"modelName", "fake-model"}}));

  go_to(view, "/settings/help?section=spaces");
  // The help page marks the section named in the query with aria-current=location.
  EXPECT_EQ(poll_page(view, "document.querySelector('[aria-current=location]')?.dataset.section ?? ''",
                      [](const json& got) { return got == "spaces"; }),
            "\"spaces\"");
  save_snapshot(view, fs::path(QV_BINARY_DIR) / "screenshots/settings_help.png");

  go_to(view, "/settings/about");
  // poll_page returns JSON text, so the expected value is the version string dumped with its
  // quotes.
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=about-version]')?.textContent ?? ''",
                      [](const json& got) { return got == "Version: " QV_PROJECT_VERSION; }),
            json("Version: " QV_PROJECT_VERSION).dump());
  save_snapshot(view, fs::path(QV_BINARY_DIR) / "screenshots/settings_about.png");
}

TEST_F(BridgeE2eTest, AForeignPageGetsNoBridgeAndNoAnswer) {
  // This page's script probes two ways in: the bridge object and the raw message channel, if the
  // channel is present at all.
  WebKitWebView* view = open_foreign_page();
  const std::string result = run_page(view, R"JS(
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvelline;
    let direct = 'no channel';
    if (channel) {
      try {
        const reply = await channel.postMessage({ cmd: 'get_api_token', args: {} });
        direct = 'answered: ' + reply;
      } catch (e) {
        direct = 'refused';
      }
    }
    return JSON.stringify({ bridge: typeof window.__QUORVELLINE_DESKTOP__, direct });
  )JS");
  const json got = json::parse(result, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << result;
  EXPECT_EQ(got["bridge"], "undefined");
  // Any result except one starting with "answered" passes, covering both "no channel" and
  // "refused".
  EXPECT_NE(got["direct"].get<std::string>().rfind("answered", 0), 0u) << result;
  // The token must appear nowhere in what the foreign page could collect.
  EXPECT_EQ(result.find(*token_), std::string::npos);
}

}  // namespace
}  // namespace quorvelline::shell
