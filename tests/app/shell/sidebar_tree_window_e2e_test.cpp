// The sidebar's folder tree of a long space in the real WebKit window, for a returning user (the
// space remembered from the last run): every part of it is drawn however the sidebar is scrolled —
// by the window's own wheel, key and pointer events — its last folder opens and takes a drop, the
// keys move through it as one tree and show where the focus is, and its end looks right in both
// languages and themes.

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "tests/app/shell/api_window_test.h"
#include "tests/app/shell/web_view_driver.h"

namespace quorvelline::shell {
namespace {

using nlohmann::json;
using namespace quorvelline::shell::testing;

constexpr int kFolders = 600;

// Where the sidebar is scrolled, and the rows of the tree within its visible part that are not
// drawn there, found by what lies under the middle of each row (rows are 33 pixels apart).
constexpr const char* kSidebarState = R"JS((() => {
  const aside = document.querySelector('aside');
  const tree = aside?.querySelector('[role=tree]');
  if (!tree) return null;
  const a = aside.getBoundingClientRect();
  const t = tree.getBoundingClientRect();
  const bottom = Math.min(a.top + aside.clientHeight, innerHeight);
  const x = t.left + Math.min(80, t.width / 2);
  const missing = [];
  const rows = Math.round((t.height + 1) / 33);
  for (let k = Math.max(0, Math.floor((a.top - t.top) / 33)); k < rows; k += 1) {
    const y = t.top + k * 33 + 16.5;
    if (y >= bottom) break;
    if (y <= a.top) continue;
    if (!document.elementFromPoint(x, y)?.closest('[role=treeitem]')) missing.push(k);
  }
  return { top: Math.round(aside.scrollTop), end: aside.scrollHeight - aside.clientHeight, rows, missing };
})())JS";

// The focused row of the tree as "label level:place", or the focused element's tag.
constexpr const char* kFocusedRow = R"JS((() => {
  const el = document.activeElement;
  if (el?.getAttribute('role') !== 'treeitem') return el?.tagName ?? null;
  return `${el.getAttribute('aria-label')} ${el.getAttribute('aria-level')}:${el.getAttribute('aria-posinset')}`;
})())JS";

bool drawn_whole(const json& s) { return s.is_object() && s["missing"].empty(); }
bool drawn_to_end(const json& s) {
  return drawn_whole(s) && s["top"].get<double>() >= s["end"].get<double>() - 1;
}

// Input as the window system delivers it: through GTK into the web view, not through page scripts.
GdkDevice* seat_device(WebKitWebView* view, bool keyboard) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
  return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

void send_key(WebKitWebView* view, guint keyval, guint state = 0) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys,
                                    &n);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    event->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = n > 0 ? static_cast<guint8>(keys[0].group) : 0;
    gdk_event_set_device(event, seat_device(view, true));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
  drain_main_loop();
}

void send_pointer(WebKitWebView* view, GdkEventType type, double x, double y, guint state = 0) {
  GdkEvent* event = gdk_event_new(type);
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  if (type == GDK_SCROLL) {
    event->scroll.window = GDK_WINDOW(g_object_ref(window));
    event->scroll.send_event = TRUE;
    event->scroll.time = GDK_CURRENT_TIME;
    event->scroll.x = x;
    event->scroll.y = y;
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    event->scroll.delta_y = 5;
  } else if (type == GDK_MOTION_NOTIFY) {
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    event->motion.state = state;
  } else {
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.state = state;
  }
  gdk_event_set_device(event, seat_device(view, false));
  gtk_main_do_event(event);
  gdk_event_free(event);
  drain_main_loop();
}

class SidebarTreeWindowE2eTest : public ApiWindowTest {
 protected:
  void SetUp() override {
    ApiWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(seed());
  }

  // A space of `First shelf` (two tagged bookmarks), `Shelf 2` … `Shelf 599` and `Last shelf`
  // (holding `Inner shelf`), all at the top level.
  void seed() {
    const auto seeded = db_->with([&](store::Connection& conn) -> Result<void> {
      model::CreateSpaceRequest space_request;
      space_request.name = "Long tree";
      auto space = store::create_space(conn, std::move(space_request));
      if (!space) return fail(space.error());
      space_ = space->id;
      auto add = [&](std::optional<std::string> parent, const std::string& title, bool folder,
                     std::vector<std::string> tags = {}) -> Result<void> {
        model::CreateBookmarkRequest r;
        r.parent_id = std::move(parent);
        r.title = title;
        r.is_folder = folder;
        if (!folder) r.url = "https://example.org/" + std::to_string(ids_.size());
        if (!tags.empty()) r.tags = std::move(tags);
        auto made = store::create_bookmark(conn, std::move(r), space->id);
        if (!made) return fail(made.error());
        ids_[title] = made->id;
        return {};
      };
      if (auto r = add(std::nullopt, "First shelf", true); !r) return r;
      if (auto r = add(ids_["First shelf"], "Drag me", false, {"kept"}); !r) return r;
      if (auto r = add(ids_["First shelf"], "Stay", false, {"长期"}); !r) return r;
      for (int n = 2; n < kFolders; ++n) {
        if (auto r = add(std::nullopt, "Shelf " + std::to_string(n), true); !r) return r;
      }
      if (auto r = add(std::nullopt, "Last shelf", true); !r) return r;
      return add(ids_["Last shelf"], "Inner shelf", true);
    });
    ASSERT_TRUE(seeded) << seeded.error().message;
  }

  // The built UI started as a returning user of the long space, in `language` and `theme`.
  WebKitWebView* open_as_returning_user(const std::string& language = "en",
                                        const std::string& theme = "light") {
    window_view("com.quorvelline.sidebartreetest");
    const json space = {{"state", {{"currentSpaceId", space_}}}, {"version", 0}};
    reload_as_returning_user(view_, language, theme, {{"quorvelline-space", space}});
    // The tags below the tree come with their own read; the sidebar has its full height once they show.
    EXPECT_EQ(poll("document.querySelector('[role=tree]') !== null && "
                   "document.querySelector('[data-tag=kept]') !== null",
                   [](const json& got) { return got == true; }),
              "true");
    return view_;
  }

  // Waits `ms` milliseconds while the main loop runs, which serves the view.
  static void pause(int ms) {
    bool done = false;
    const guint timer = g_timeout_add(
        ms, [](gpointer p) -> gboolean { return *static_cast<bool*>(p) = true, G_SOURCE_REMOVE; }, &done);
    if (!spin_until([&] { return done; })) g_source_remove(timer);
  }
  // Polls a page expression like poll_page, but each look waits for the page's next frame first
  // (half a second at most): a scroll event and the work it starts run with a frame, and on a busy
  // display shared with other window tests a freshly opened view may draw none until asked.
  std::string poll(const std::string& expression, const std::function<bool(const json&)>& pred,
                   int rounds = 100) {
    std::string last;
    for (int i = 0; i < rounds; ++i) {
      last = run_page(view_,
                      "await new Promise((r) => { requestAnimationFrame(() => r()); setTimeout(r, 500); });"
                      "return JSON.stringify(" +
                          expression + ");");
      const json got = json::parse(last, nullptr, false);
      if (!got.is_discarded() && pred(got)) return last;
      pause(100);
    }
    return last;
  }
  // Keys scroll the sidebar smoothly: on a loaded machine the way to the end of a long tree can take
  // many seconds.
  std::string poll_state(const std::function<bool(const json&)>& done) {
    return poll(kSidebarState, done, 300);
  }
  std::string state() {
    return run_page(view_, std::string("return JSON.stringify(") + kSidebarState + ");");
  }
  void scroll_to(const std::string& top) {
    run_page(view_, "document.querySelector('aside').scrollTop = " + top + "; return 'ok';");
  }
  std::string row(const std::string& title) {
    return "document.querySelector('[data-folder-id=\"" + ids_.at(title) + "\"]')";
  }
  // The middle of a page element, in the view's coordinates.
  std::pair<double, double> middle_of(const std::string& element) {
    const json box =
        json::parse(run_page(view_, "const r = " + element +
                                        ".getBoundingClientRect(); return JSON.stringify([r.left + r.width / "
                                        "2, r.top + r.height / 2]);"));
    return {box[0].get<double>(), box[1].get<double>()};
  }

  std::string space_;
  std::map<std::string, std::string> ids_;
};

TEST_F(SidebarTreeWindowE2eTest, TheWholeTreeIsDrawnHoweverTheSidebarScrollsAndItsLastFolderTakesADrop) {
  WebKitWebView* view = open_as_returning_user();
  const std::string first = poll_state(drawn_whole);
  ASSERT_TRUE(drawn_whole(json::parse(first))) << first;
  EXPECT_EQ(json::parse(state())["rows"], kFolders);

  const auto [sx, sy] = middle_of("document.querySelector('aside')");
  const std::vector<std::pair<std::string, std::function<void()>>> scrolls = {
      {"a scrollTop set by script", [&] { scroll_to("1e9"); }},
      {"the mouse wheel",
       [&] {
         send_pointer(view, GDK_MOTION_NOTIFY, sx, sy);
         for (int i = 0; i < 400 && !drawn_to_end(json::parse(state())); ++i) {
           send_pointer(view, GDK_SCROLL, sx, sy);
           pause(10);
         }
       }},
      {"the End key",
       [&] {
         run_page(view,
                  "[...document.querySelectorAll('aside button')].find((b) => b.textContent === 'Recently "
                  "Added').focus(); return 'ok';");
         send_key(view, GDK_KEY_End);
       }},
      {"the Page Down key",
       [&] {
         run_page(view,
                  "[...document.querySelectorAll('aside button')].find((b) => b.textContent === 'Recently "
                  "Added').focus(); return 'ok';");
         // A press made while the last one still scrolls starts again from where that one got to: on
         // a loaded machine, where the animation crawls, the way down takes many more presses.
         for (int i = 0; i < 400; ++i) {
           const json before = json::parse(state());
           if (before["top"].get<double>() >= before["end"].get<double>() - 1) break;
           send_key(view, GDK_KEY_Page_Down);
           // The view scrolls smoothly; the next press waits until this one has moved the sidebar.
           poll(
               "document.querySelector('aside').scrollTop > " + before["top"].dump(),
               [](const json& got) { return got == true; }, 20);
         }
       }},
      {"a drag of the scroll bar",
       [&] {
         const json bar = json::parse(run_page(view, R"JS(
           const el = document.querySelector('aside');
           const r = el.getBoundingClientRect();
           const border = parseFloat(getComputedStyle(el).borderRightWidth);
           return JSON.stringify({ x: r.right - border - 4, top: r.top, bottom: r.bottom });)JS"));
         const double x = bar["x"].get<double>();
         const double top = bar["top"].get<double>() + 6;
         // The pointer first rests on the bar, which shows it where it is drawn over the content.
         send_pointer(view, GDK_MOTION_NOTIFY, x, top);
         pause(300);
         drain_main_loop();
         send_pointer(view, GDK_BUTTON_PRESS, x, top);
         for (double y = top; y <= bar["bottom"].get<double>() + 200; y += 50) {
           send_pointer(view, GDK_MOTION_NOTIFY, x, y, GDK_BUTTON1_MASK);
         }
         send_pointer(view, GDK_BUTTON_RELEASE, x, bar["bottom"].get<double>() + 200, GDK_BUTTON1_MASK);
       }},
  };
  for (const auto& [how, scroll] : scrolls) {
    scroll();
    const std::string at_end = poll_state(drawn_to_end);
    EXPECT_TRUE(drawn_to_end(json::parse(at_end))) << how << ": " << at_end;
    scroll_to("0");
    const std::string at_top = poll_state(drawn_whole);
    EXPECT_TRUE(drawn_whole(json::parse(at_top))) << how << ", back at the top: " << at_top;
  }

  // A bookmark of the first folder dropped onto the last folder's row moves there.
  run_page(view, row("First shelf") + ".click(); return 'ok';");
  const std::string drag_me =
      "document.querySelector('[data-testid=bookmark-item][data-id=\"" + ids_["Drag me"] + "\"]')";
  ASSERT_EQ(poll(drag_me + " !== null", [](const json& got) { return got == true; }), "true");
  scroll_to("1e9");
  ASSERT_TRUE(drawn_to_end(json::parse(poll_state(drawn_to_end)))) << state();
  ASSERT_EQ(poll(row("Last shelf") + " !== null", [](const json& got) { return got == true; }), "true");
  // The page's own drop handling, with the payload a dragged row carries.
  run_page(view, "const target = " + row("Last shelf") +
                     ";"
                     "const data = new DataTransfer();"
                     "data.setData('application/json', JSON.stringify({ bookmarkIds: ['" +
                     ids_["Drag me"] +
                     "'], sourceIndex: 0 }));"
                     "for (const type of ['dragenter', 'dragover', 'drop'])"
                     "  target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, "
                     "dataTransfer: data }));"
                     "return 'ok';");
  EXPECT_EQ(poll("[...document.querySelectorAll('[data-testid=bookmark-title]')].map((e) => e.textContent)",
                 [](const json& got) { return got == json::array({"Stay"}); }),
            R"(["Stay"])");
  const auto moved =
      db_->with([&](store::Connection& conn) { return store::get_bookmark(conn, ids_["Drag me"]); });
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->parent_id, ids_["Last shelf"]);

  // Its sub-folder shows below it, and a click opens it.
  run_page(view, row("Last shelf") + ".querySelector('button').click(); return 'ok';");
  scroll_to("1e9");
  EXPECT_EQ(json::parse(poll_state(
                [](const json& s) { return drawn_to_end(s) && s["rows"] == kFolders + 1; }))["rows"],
            kFolders + 1);
  EXPECT_EQ(poll(row("Inner shelf") + " !== null", [](const json& got) { return got == true; }), "true");
  const auto [lx, ly] = middle_of(row("Last shelf"));
  send_pointer(view, GDK_MOTION_NOTIFY, lx, ly);
  send_pointer(view, GDK_BUTTON_PRESS, lx, ly);
  send_pointer(view, GDK_BUTTON_RELEASE, lx, ly, GDK_BUTTON1_MASK);
  EXPECT_EQ(poll("[...document.querySelectorAll('[data-testid=bookmark-title]')].map((e) => e.textContent)",
                 [](const json& got) {
                   return got == json::array({"Inner shelf", "Drag me"});
                 }),
            R"(["Inner shelf","Drag me"])");
}

TEST_F(SidebarTreeWindowE2eTest, TheKeysMoveThroughTheTreeAsOneTabStop) {
  WebKitWebView* view = open_as_returning_user();
  const auto poll_focus = [&](const std::string& want) {
    return json::parse(poll(
        kFocusedRow, [&](const json& got) { return got == want; }, 30));
  };
  run_page(view,
           "[...document.querySelectorAll('aside button')].find((b) => b.textContent === 'All "
           "Bookmarks').focus(); return 'ok';");
  send_key(view, GDK_KEY_Tab);
  EXPECT_EQ(poll_focus("First shelf 1:1"), "First shelf 1:1");
  // The next Tab leaves the tree.
  send_key(view, GDK_KEY_Tab);
  const json left = json::parse(poll(
      kFocusedRow,
      [](const json& got) {
        return got.is_string() && got.get<std::string>().find(':') == std::string::npos;
      },
      30));
  EXPECT_TRUE(left.is_string() && left.get<std::string>().find(':') == std::string::npos) << left;
  EXPECT_EQ(run_page(view, "return document.querySelectorAll('[role=tree] [tabindex=\"0\"]').length;"), "1");

  run_page(view,
           "[...document.querySelectorAll('aside button')].find((b) => b.textContent === 'All "
           "Bookmarks').focus(); return 'ok';");
  send_key(view, GDK_KEY_Tab);
  EXPECT_EQ(poll_focus("First shelf 1:1"), "First shelf 1:1");

  // [key, the focused row after it, whether `Inner shelf` shows then]
  const std::string last = "Last shelf 1:" + std::to_string(kFolders);
  const std::tuple<guint, std::string, bool> steps[] = {
      {GDK_KEY_Down, "1:2", false},
      {GDK_KEY_End, last, false},
      {GDK_KEY_Right, last, true},
      {GDK_KEY_Right, "Inner shelf 2:1", true},
      {GDK_KEY_Left, last, true},
      {GDK_KEY_Left, last, false},
      {GDK_KEY_Home, "First shelf 1:1", false},
  };
  const std::string inner_shown = row("Inner shelf") + " !== null";
  for (const auto& [key, want, inner] : steps) {
    send_key(view, key);
    const json got = json::parse(poll(
        kFocusedRow,
        [&](const json& row) { return row.is_string() && row.get<std::string>().ends_with(want); }, 30));
    EXPECT_TRUE(got.is_string() && got.get<std::string>().ends_with(want))
        << gdk_keyval_name(key) << ": " << got;
    EXPECT_EQ(run_page(view, "return " + inner_shown + ";"), inner ? "true" : "false")
        << gdk_keyval_name(key);
    // The row moved to is scrolled into sight, with the rows round it drawn.
    EXPECT_EQ(run_page(view,
                       "const r = document.activeElement.getBoundingClientRect();"
                       "const a = document.querySelector('aside').getBoundingClientRect();"
                       "return r.top >= a.top - 1 && r.bottom <= a.bottom + 1;"),
              "true")
        << gdk_keyval_name(key);
    EXPECT_TRUE(drawn_whole(json::parse(poll_state(drawn_whole)))) << gdk_keyval_name(key) << ": " << state();
  }
  // Enter on the last folder opens it.
  send_key(view, GDK_KEY_End);
  EXPECT_EQ(poll_focus(last), last);
  send_key(view, GDK_KEY_Return);
  EXPECT_EQ(poll("[...document.querySelectorAll('[data-testid=bookmark-title]')].map((e) => e.textContent)",
                 [](const json& got) { return got == json::array({"Inner shelf"}); }),
            R"(["Inner shelf"])");
}

// WebKit draws no :focus-visible ring on a row that a script focused after a mouse click; the tree
// draws it from its own keys. A click alone draws none, and the next click puts it away again.
TEST_F(SidebarTreeWindowE2eTest, TheArrowsAfterAClickShowWhichRowHasTheFocus) {
  // The focused row as "level:place ring", its ring taken from the row's drawn box. A window without
  // the keyboard focus draws no focus at all, as any inactive window does.
  const std::string focused_ring = R"JS((() => {
    if (!document.hasFocus()) return 'window without focus';
    const el = document.activeElement;
    if (el?.getAttribute('role') !== 'treeitem') return el?.tagName ?? null;
    const ring = getComputedStyle(el.firstElementChild).boxShadow !== 'none';
    return `${el.getAttribute('aria-level')}:${el.getAttribute('aria-posinset')} ${ring ? 'ring' : 'none'}`;
  })())JS";
  for (const char* language : {"en", "zh"}) {
    for (const char* theme : {"light", "dark"}) {
      const std::string look = std::string(language) + " " + theme;
      WebKitWebView* view = open_as_returning_user(language, theme);
      const auto click = [&](const std::string& title) {
        const auto [x, y] = middle_of(row(title));
        send_pointer(view, GDK_MOTION_NOTIFY, x, y);
        send_pointer(view, GDK_BUTTON_PRESS, x, y);
        send_pointer(view, GDK_BUTTON_RELEASE, x, y, GDK_BUTTON1_MASK);
      };
      // Other window tests on the same display take the keyboard focus when their windows open: the
      // window takes it back before each look.
      const auto expect_focus = [&](const std::string& want, const std::string& after) {
        json got;
        for (int i = 0; i < 30 && got != want; ++i) {
          gtk_window_present(GTK_WINDOW(window_));
          got = json::parse(poll(
              focused_ring, [&](const json& seen) { return seen == want; }, 1));
        }
        EXPECT_EQ(got, want) << look << ", after " << after;
      };
      click("First shelf");
      expect_focus("1:1 none", "a click");
      // [key, the focused row after it and whether it shows a ring]
      const std::pair<guint, std::string> steps[] = {
          {GDK_KEY_Down, "1:2 ring"}, {GDK_KEY_Down, "1:3 ring"}, {GDK_KEY_Up, "1:2 ring"}};
      for (const auto& [key, want] : steps) {
        send_key(view, key);
        expect_focus(want, gdk_keyval_name(key));
      }
      settled_snapshot(view, std::string("sidebar_tree_focus_") + language + "_" + theme + ".png");
      click("First shelf");
      expect_focus("1:1 none", "a click after the keys");
      send_key(view, GDK_KEY_Right);
      expect_focus("1:1 ring", "Right on a row without sub-folders");
    }
  }
}

// The end of the long tree right after the page starts, for people to look at.
TEST_F(SidebarTreeWindowE2eTest, TheEndOfTheTreeAtFirstLoadInBothLanguagesAndThemes) {
  for (const char* language : {"en", "zh"}) {
    for (const char* theme : {"light", "dark"}) {
      WebKitWebView* view = open_as_returning_user(language, theme);
      scroll_to("1e9");
      EXPECT_TRUE(drawn_to_end(json::parse(poll_state(drawn_to_end))))
          << language << " " << theme << ": " << state();
      EXPECT_EQ(poll(row("Last shelf") + " !== null", [](const json& got) { return got == true; }), "true");
      settled_snapshot(view, std::string("sidebar_tree_end_") + language + "_" + theme + ".png");
    }
  }
}

}  // namespace
}  // namespace quorvelline::shell
