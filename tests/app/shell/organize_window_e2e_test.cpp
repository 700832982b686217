// The AI organise page in a real WebKit window with the real commands: a proposal from a chat
// service on loopback is previewed and applied, and the HTTP API then shows the new folders.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/http/ai_services.h"
#include "core/ai/settings_image.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "tests/app/shell/api_window_test.h"
#include "tests/app/shell/web_view_driver.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::shell {
namespace {

using nlohmann::json;
using namespace quorvelline::shell::testing;

// These tests seed the database db_ and set the AI settings ai_ that the base fixture holds, then
// drive the built UI through the web view helpers.
class OrganizeWindowE2eTest : public ApiWindowTest {
 protected:
  // The built UI in the main window, past its first-run screen, in English.
  WebKitWebView* open_real_ui() {
    WebKitWebView* view = window_view("com.quorvelline.organizetest");
    skip_first_run(view);
    return view;
  }
};

// One pass of the organise flow: picker, analysis against the fake chat service, preview, apply.
// The result is then checked through the HTTP API and the bookmark list.
TEST_F(OrganizeWindowE2eTest, APageProposalIsAppliedIntoNewFoldersThatTheApiShows) {
  // Four loose bookmarks at the top of the default space.
  std::map<std::string, std::string> ids;
  std::string space_id;
  // Seeding runs in one db_->with call before the window opens, so the picker's first load sees
  // all four rows. Any store error ends the lambda and fails the assert below with its message.
  const auto seeded = db_->with([&](store::Connection& conn) -> Result<void> {
    auto space = store::get_default_space(conn);
    if (!space) return fail(space.error());
    space_id = space->id;
    for (const char* title : {"Rust Book", "Tide Tables", "Go Tour", "Deep Sea Atlas"}) {
      model::CreateBookmarkRequest request;
      request.title = title;
      request.url = std::string("https://example.org/") + title[0];
      auto made = store::create_bookmark(conn, std::move(request), space->id);
      if (!made) return fail(made.error());
      // The proposal refers to bookmarks by the store's ids, so each title is mapped to its id
      // here.
      ids[title] = made->id;
    }
    return {};
  });
  ASSERT_TRUE(seeded) << seeded.error().message;

  quorvelline::testing::FakeChatServer chat;
  // This points the AI settings at the loopback fake server. The key is checked later in the
  // request's Authorization header.
  ASSERT_TRUE(ai::set_config(
      *ai_->settings, {.api_url = chat.base_url(), .api_key = "sk-organize", .model_name = "fake-model"}));
  // suggestedStructure names two folders with their bookmark ids. bookmarkMoves sends each of the
  // four bookmarks to a one-element targetPath. The done summary's "2 folders" and "4 bookmarks"
  // come from this shape.
  const json proposal = {{"suggestedStructure",
                          {{{"name", "Programming"},
                            {"children", json::array()},
                            {"bookmarkIds", {ids["Rust Book"], ids["Go Tour"]}}},
                           {{"name", "Ocean"},
                            {"children", json::array()},
                            {"bookmarkIds", {ids["Tide Tables"], ids["Deep Sea Atlas"]}}}}},
                         {"bookmarkMoves",
                          {{{"bookmarkId", ids["Rust Book"]}, {"targetPath", {"Programming"}}},
                           {{"bookmarkId", ids["Go Tour"]}, {"targetPath", {"Programming"}}},
                           {{"bookmarkId", ids["Tide Tables"]}, {"targetPath", {"Ocean"}}},
                           {{"bookmarkId", ids["Deep Sea Atlas"]}, {"targetPath", {"Ocean"}}}}}};
  // The reply is queued before the page asks, so the single analysis request gets the proposal's
  // JSON text as its completion.
  chat.push({200, quorvelline::testing::FakeChatServer::completion_body(proposal.dump()), {}, false});

  WebKitWebView* view = open_real_ui();
  go_to(view, "/ai/organize");
  // poll_page repeats the script until the predicate holds and returns the last value as JSON
  // text. That is why a count comes back as "4" and a string comes back quoted.
  EXPECT_EQ(poll_page(view, "document.querySelectorAll('[data-testid=picker-row]').length",
                      [](const json& got) { return got == 4; }),
            "4");
  EXPECT_EQ(click_button(view, "Select All"), "ok");
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=picker-footer]')?.textContent",
                      [](const json& got) { return got == "Selected: 4 items (approx. 4 bookmarks)"; }),
            "\"Selected: 4 items (approx. 4 bookmarks)\"");
  settled_snapshot(view, "ai_organize_picker.png");
  EXPECT_EQ(click_button(view, "Start Analysis"), "ok");

  // The preview lists the proposal with the titles of the space.
  const std::string after = poll_page(
      view,
      "[...document.querySelectorAll('[data-testid=pane-after] span[title]')].map((e) => e.textContent)",
      [](const json& got) { return got.is_array() && got.size() == 6; });
  // The preview lists each folder followed by its bookmarks, giving six titles. Parsing with
  // exceptions off yields a discarded value instead of throwing, and on a mismatch the page's main
  // text is printed.
  EXPECT_EQ(json::parse(after, nullptr, false),
            json::array({"Programming", "Rust Book", "Go Tour", "Ocean", "Tide Tables", "Deep Sea Atlas"}))
      << run_page(view, "return document.querySelector('main').innerText;");
  // Waits up to ten seconds for the request. It then checks that the configured key was sent as a
  // bearer token and that the bookmark titles reached the service.
  ASSERT_TRUE(chat.wait_for_requests(1, std::chrono::seconds(10)));
  EXPECT_EQ(chat.requests()[0].header("Authorization"), "Bearer sk-organize");
  EXPECT_NE(chat.requests()[0].body.find("Deep Sea Atlas"), std::string::npos);
  settled_snapshot(view, "ai_organize_preview.png");

  EXPECT_EQ(click_button(view, "Confirm Apply"), "ok");
  EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=done-summary]')?.textContent ?? ''",
                      [](const json& got) { return got != ""; }),
            "\"Created 2 folders, moved 4 bookmarks\"");
  settled_snapshot(view, "ai_organize_done.png");

  // The HTTP API of the same app: two new top-level folders holding the bookmarks in proposal order.
  std::string tree_js = R"JS(
    const bridge = window.__QUORVELLINE_DESKTOP__;
    const info = await bridge.invoke('get_app_info');
    const token = await bridge.invoke('get_api_token');
    const response = await fetch(`http://127.0.0.1:${info.httpPort}/api/bookmarks/tree?space_id=SPACE`, { headers: { 'X-API-Token': token } });
    const shape = (nodes) => nodes.map((n) => n.isFolder ? { [n.title]: shape(n.children) } : n.title);
    return JSON.stringify(shape(await response.json()));
  )JS";
  // Replaces the five-letter SPACE placeholder with the seeded space's id, so the tree request
  // reads that space.
  tree_js.replace(tree_js.find("SPACE"), 5, space_id);
  // The script takes the port and token through the page bridge and calls the HTTP API with the
  // token header. It then reduces each folder to {title: children} and each bookmark to its title.
  const std::string tree = run_page(view, tree_js);
  EXPECT_EQ(
      json::parse(tree, nullptr, false),
      json::parse(R"([{"Programming":["Rust Book","Go Tour"]},{"Ocean":["Tide Tables","Deep Sea Atlas"]}])"))
      << tree;

  // View Bookmarks leads to the bookmark list, which shows the new folders.
  EXPECT_EQ(click_button(view, "View Bookmarks"), "ok");
  // After View Bookmarks the list holds only the two new folders, and the route is the root path.
  const std::string listed =
      poll_page(view,
                "[...document.querySelectorAll('[data-testid=bookmark-list] [data-testid=bookmark-title]')]"
                ".map((e) => e.textContent)",
                [](const json& got) { return got.is_array() && got.size() == 2; });
  EXPECT_EQ(json::parse(listed, nullptr, false), json::array({"Programming", "Ocean"})) << listed;
  EXPECT_EQ(run_page(view, "return location.pathname;"), "/");
}

// The picker of a long folder (drawn in part, read as it comes into view) and a preview that uses a
// folder of the space and makes another, in both languages and both themes.
TEST_F(OrganizeWindowE2eTest, PickerAndPreviewInBothLanguagesAndThemes) {
  // reading keeps the forty article ids in creation order; the proposal picks from its front.
  std::vector<std::string> reading;
  const auto seeded = db_->with([&](store::Connection& conn) -> Result<void> {
    auto space = store::get_default_space(conn);
    if (!space) return fail(space.error());
    auto make = [&](const std::string& title, std::optional<std::string> parent,
                    bool folder) -> Result<std::string> {
      model::CreateBookmarkRequest request;
      request.title = title;
      request.parent_id = std::move(parent);
      request.is_folder = folder;
      // The URL index is reading.size() before the push, so article i gets /(i-1), starting at /0.
      // Folders get no URL.
      if (!folder) request.url = "https://example.org/" + std::to_string(reading.size());
      auto made = store::create_bookmark(conn, std::move(request), space->id);
      if (!made) return fail(made.error());
      return made->id;
    };
    auto folder = make("Reading 阅读", std::nullopt, true);
    if (!folder) return fail(folder.error());
    for (int i = 1; i <= 40; ++i) {
      // Odd numbers get English titles and even numbers Chinese ones. Forty children make the
      // picker draw the folder in part.
      auto id = make(i % 2 ? "Article " + std::to_string(i) : "文章 " + std::to_string(i), *folder, false);
      if (!id) return fail(id.error());
      reading.push_back(*id);
    }
    // Work is an empty top-level folder that the proposal never names.
    if (auto work = make("Work", std::nullopt, true); !work) return fail(work.error());
    return {};
  });
  ASSERT_TRUE(seeded) << seeded.error().message;

  quorvelline::testing::FakeChatServer chat;
  ASSERT_TRUE(ai::set_config(
      *ai_->settings, {.api_url = chat.base_url(), .api_key = "sk-organize", .model_name = "fake-model"}));
  // "Reading 阅读" matches an existing folder and "Fresh picks 新发现" does not. Only reading[3] and
  // reading[4] move. The preview should therefore report one folder to reuse, with fates
  // "existing,new".
  const json proposal = {{"suggestedStructure",
                          {{{"name", "Reading 阅读"},
                            {"children", json::array()},
                            {"bookmarkIds", {reading[0], reading[1], reading[2]}}},
                           {{"name", "Fresh picks 新发现"},
                            {"children", json::array()},
                            {"bookmarkIds", {reading[3], reading[4]}}}}},
                         {"bookmarkMoves",
                          {{{"bookmarkId", reading[3]}, {"targetPath", {"Fresh picks 新发现"}}},
                           {{"bookmarkId", reading[4]}, {"targetPath", {"Fresh picks 新发现"}}}}}};

  WebKitWebView* view = open_real_ui();
  struct Look {
    std::string language, theme, start, uses;
  };
  for (const Look& look : {Look{"en", "light", "Start Analysis", "Will use 1 existing folders"},
                           Look{"en", "dark", "Start Analysis", "Will use 1 existing folders"},
                           Look{"zh", "light", "开始分析", "将沿用 1 个已有文件夹"},
                           Look{"zh", "dark", "开始分析", "将沿用 1 个已有文件夹"}}) {
    SCOPED_TRACE(look.language + " " + look.theme);
    // A reply is queued each round, one for each analysis the round starts.
    chat.push({200, quorvelline::testing::FakeChatServer::completion_body(proposal.dump()), {}, false});
    reload_as_returning_user(view, look.language, look.theme);
    go_to(view, "/ai/organize");
    // Waits until at least one row exists and the picker-pending placeholder is gone.
    EXPECT_EQ(poll_page(view,
                        "!!document.querySelector('[data-testid=picker-row]') && "
                        "!document.querySelector('[data-testid=picker-pending]')",
                        [](const json& got) { return got == true; }),
              "true");
    // Selects only the first row, by clicking its checkbox-role element.
    EXPECT_EQ(
        run_page(view,
                 "document.querySelector('[data-testid=picker-row] [role=checkbox]').click(); return 'ok';"),
        "ok");
    const std::string name = "ai_organize_" + look.language + "_" + look.theme;
    settled_snapshot(view, name + "_picker.png");

    EXPECT_EQ(click_button(view, look.start), "ok");
    // The expected text is dumped as JSON so that it matches poll_page's quoted form.
    EXPECT_EQ(poll_page(view, "document.querySelector('[data-testid=folders-to-reuse]')?.textContent ?? ''",
                        [](const json& got) { return got != ""; }),
              json(look.uses).dump());
    // Fates are read in document order, so the existing folder must come before the new one.
    EXPECT_EQ(
        run_page(view,
                 "return [...document.querySelectorAll('[data-fate]')].map((b) => b.dataset.fate).join();"),
        "existing,new");
    settled_snapshot(view, name + "_preview.png");
  }
}

}  // namespace
}  // namespace quorvelline::shell
