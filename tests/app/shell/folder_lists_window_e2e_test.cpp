// The bookmarks page's folder lists in the real WebKit window, for a returning user (the space
// remembered from the last run), while another writer of the database (the native host, say)
// changes the folders: a folder deleted meanwhile is said to be gone when it is opened, and the move
// dialog and the add dialog's folder select offer a folder made meanwhile, in both languages and
// themes.

#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store/bookmark_changes.h"
#include "core/store/bookmarks.h"
#include "core/store/spaces.h"
#include "tests/app/shell/api_window_test.h"
#include "tests/app/shell/web_view_driver.h"

namespace quorvelline::shell {
namespace {

using nlohmann::json;
using namespace quorvelline::shell::testing;

// The texts the steps below look for and click, in the page's two languages.
struct Words {
  std::string all_bookmarks, edit, move_to, cancel, add, add_bookmark, gone_before, gone_after;
};
const Words kEnglish{"All Bookmarks", "Edit",         "Move to...",    "Cancel",
                     "Add",           "Add Bookmark", "The folder \"", "\" no longer exists"};
const Words kChinese{"全部书签", "编辑", "移动到...", "取消", "添加", "添加书签", "文件夹「", "」已不存在"};

constexpr const char* kToasts =
    "[...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.innerText.trim())";
constexpr const char* kSidebarFolders =
    "[...document.querySelectorAll('aside [data-folder-id]')].map((r) => r.innerText.trim())";
constexpr const char* kBreadcrumb =
    "document.querySelector('nav[aria-label=breadcrumb]')?.innerText.trim() ?? null";
constexpr const char* kMoveTargets =
    "[...document.querySelectorAll('[role=dialog] [role=option]')].map((r) => r.innerText.trim())";
constexpr const char* kMenuRows =
    "[...document.querySelectorAll('[role=menu] [role=menuitem]')].map((r) => r.innerText.trim())";

bool holds(const json& list, const std::string& text) {
  return list.is_array() && std::find(list.begin(), list.end(), json(text)) != list.end();
}

class FolderListsWindowE2eTest : public ApiWindowTest {
 protected:
  void SetUp() override {
    ApiWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto space = db_->with([&](store::Connection& c) {
      model::CreateSpaceRequest request;
      request.name = "Folder lists";
      return store::create_space(c, std::move(request));
    });
    ASSERT_TRUE(space) << space.error().message;
    space_ = space->id;
    ASSERT_NO_FATAL_FAILURE(add("Kept", true));
    ASSERT_NO_FATAL_FAILURE(add("loose", false));
  }

  // Writes to the database beside the app, as the native host does.
  void add(const std::string& title, bool folder) {
    const auto made = db_->with([&](store::Connection& c) {
      model::CreateBookmarkRequest r;
      r.title = title;
      r.is_folder = folder;
      if (!folder) r.url = "https://example.org/" + std::to_string(ids_.size());
      return store::create_bookmark(c, std::move(r), space_);
    });
    ASSERT_TRUE(made) << made.error().message;
    ids_[title] = made->id;
  }
  void remove(const std::string& title) {
    const auto gone =
        db_->with([&](store::Connection& c) { return store::delete_bookmark(c, ids_.at(title)); });
    ASSERT_TRUE(gone) << gone.error().message;
  }

  // The built UI started as a returning user of the space, in `language` and `theme`, once its
  // sidebar shows the folders.
  WebKitWebView* open_as_returning_user(const std::string& language, const std::string& theme) {
    window_view("com.quorvelline.folderliststest");
    const json space = {{"state", {{"currentSpaceId", space_}}}, {"version", 0}};
    reload_as_returning_user(view_, language, theme, {{"quorvelline-space", space}});
    EXPECT_EQ(
        poll_page(view_, "document.querySelector('[role=tree]') !== null && " + item("loose") + " !== null",
                  [](const json& got) { return got == true; }),
        "true");
    return view_;
  }

  std::string row(const std::string& title) const {
    return "document.querySelector('[data-folder-id=\"" + ids_.at(title) + "\"]')";
  }
  std::string item(const std::string& title) const {
    return "document.querySelector('[data-testid=bookmark-item][data-id=\"" + ids_.at(title) + "\"]')";
  }
  // The rows of the drop-down menu (the folder select's) that `trigger` opens from the keyboard, as
  // it takes Arrow Down, once they hold `wanted`. The dialog may still be settling its focus when the
  // menu first opens, which closes it again, and an opening shares a folder read already on its way,
  // which may have left before `wanted` was made; so a look with no menu opens it, and a menu that
  // has shown the held rows for two seconds is closed for the next look to open anew.
  std::string menu_rows_once_open(const std::string& trigger, const std::string& wanted) {
    const std::string rows =
        "(() => { const rows = " + std::string(kMenuRows) +
        "; const menu = document.querySelector('[role=menu]');"
        "if (rows.includes(" +
        json(wanted).dump() +
        ")) return rows;"
        "const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, "
        "cancelable: true }));"
        "if (!menu) { const el = " +
        trigger +
        "; if (el) { el.focus(); key(el, 'ArrowDown');"
        " window.__menuOpenedAt = Date.now(); } }"
        "else if (Date.now() - (window.__menuOpenedAt ?? 0) > 2000) key(menu, 'Escape');"
        "return rows; })()";
    return poll_page(
        view_, rows, [&](const json& got) { return holds(got, wanted); }, 200);
  }

  std::string space_;
  std::map<std::string, std::string> ids_;
};

TEST_F(FolderListsWindowE2eTest, AGoneFolderIsSaidToBeGoneAndTheChoosersOfferAFolderMadeMeanwhile) {
  for (const std::string language : {"en", "zh"}) {
    for (const std::string theme : {"light", "dark"}) {
      const std::string look = language + "_" + theme;
      SCOPED_TRACE(look);
      const Words& words = language == "en" ? kEnglish : kChinese;
      const std::string doomed = "Doomed " + look;
      ASSERT_NO_FATAL_FAILURE(add(doomed, true));
      WebKitWebView* view = open_as_returning_user(language, theme);
      ASSERT_EQ(poll_page(view, row(doomed) + " !== null", [](const json& got) { return got == true; }),
                "true");

      // The folder goes while the page shows it in the sidebar; opening it says so and shows the top level.
      ASSERT_NO_FATAL_FAILURE(remove(doomed));
      run_page(view, row(doomed) + ".click(); return 'ok';");
      const std::string said = words.gone_before + doomed + words.gone_after;
      EXPECT_TRUE(holds(
          json::parse(poll_page(view, kToasts, [&](const json& got) { return holds(got, said); })), said));
      EXPECT_EQ(
          poll_page(view, kSidebarFolders, [](const json& got) { return got == json::array({"Kept"}); }),
          R"(["Kept"])");
      EXPECT_EQ(poll_page(view, kBreadcrumb, [&](const json& got) { return got == words.all_bookmarks; }),
                json(words.all_bookmarks).dump());
      EXPECT_EQ(poll_page(view, item("loose") + " !== null", [](const json& got) { return got == true; }),
                "true");
      settled_snapshot(view, "folder_gone_" + look + ".png");

      // The move dialog of edit mode offers a folder made after the page read its folders.
      const std::string for_move = "For the move " + look;
      ASSERT_NO_FATAL_FAILURE(add(for_move, true));
      EXPECT_EQ(run_page(view, "const b = document.querySelector('[role=toolbar] button[aria-label=" +
                                   json(words.edit).dump() +
                                   "]'); if (!b) return 'missing'; b.click(); return 'ok';"),
                "ok");
      EXPECT_EQ(run_page(view, item("loose") + ".click(); return 'ok';"), "ok");
      EXPECT_EQ(click_button(view, words.move_to), "ok");
      EXPECT_TRUE(holds(
          json::parse(poll_page(view, kMoveTargets, [&](const json& got) { return holds(got, for_move); })),
          for_move));
      settled_snapshot(view, "folder_move_chooser_" + look + ".png");
      EXPECT_EQ(click_button(view, words.cancel, "document.querySelector('[role=dialog]')"), "ok");
      EXPECT_EQ(click_button(view, words.cancel, "document.querySelector('[role=toolbar]')"), "ok");

      // So does the add dialog's folder select.
      const std::string for_select = "For the select " + look;
      ASSERT_NO_FATAL_FAILURE(add(for_select, true));
      // The add menu closes when the window loses the focus (other tests' windows share the display),
      // so each look opens it, or picks its row, until the dialog is there.
      const std::string add_dialog =
          "(() => { if (document.querySelector('[data-testid=folder-select]')) return true;"
          "const row = [...document.querySelectorAll('[role=menu] [role=menuitem]')].find((e) => "
          "e.innerText.trim() === " +
          json(words.add_bookmark).dump() +
          ");"
          "if (row) row.click(); else if (!document.querySelector('[role=menu]')) "
          "document.querySelector('[role=toolbar] button[aria-label=" +
          json(words.add).dump() +
          "]')?.click();"
          "return false; })()";
      ASSERT_EQ(poll_page(view, add_dialog, [](const json& got) { return got == true; }), "true");
      EXPECT_TRUE(holds(json::parse(menu_rows_once_open(
                            "document.querySelector('[data-testid=folder-select]')", for_select)),
                        for_select));
      settled_snapshot(view, "folder_select_chooser_" + look + ".png");

      // The next look starts from the same folders (its page load closes the dialog).
      ASSERT_NO_FATAL_FAILURE(remove(for_move));
      ASSERT_NO_FATAL_FAILURE(remove(for_select));
    }
  }
}

}  // namespace
}  // namespace quorvelline::shell
