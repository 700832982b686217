/*
 * Unit tests for the tray: which locales get the Chinese labels, the order of the menu entries,
 * how RGBA pixels are reordered into ARGB, and how menu and icon events reach the app. The handler
 * tests drive FakeTrayApp, which records each call as a string and fails a call when that call's
 * error text is set. The TrayHandlers fixture sends the log into an in-memory stream in SetUp and
 * restores the default logging in TearDown, so that log_lines can compare exactly what each
 * handler wrote.
 */
#include "app/shell/tray.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "app/config/env_config.h"
#include "app/shell/status_notifier.h"
#include "core/log/logging.h"

namespace quorvelline::shell {
namespace {

// The locale must begin with lower-case "zh"; "z", any upper- or mixed-case "ZH", the empty
// string, "C" and no locale at all all get English.
TEST(TrayLabels, ChineseOnlyForLocalesStartingWithLowerCaseZh) {
  const TrayLabels english{"Open Bookmarks", "Show Window", "Quit"};
  const TrayLabels chinese{"打开书签管理", "显示窗口", "退出"};
  struct Case {
    std::optional<std::string> locale;
    bool chinese;
  };
  const Case cases[] = {
      {"zh-CN", true}, {"zh_TW", true},       {"zh-Hans-CN", true},   {"zh_CN.UTF-8", true},
      {"zh", true},    {"en-US", false},      {"en_GB.UTF-8", false}, {"ja-JP", false},
      {"z", false},    {"ZH-CN", false},      {"Zh_CN", false},       {"", false},
      {"C", false},    {std::nullopt, false},
  };
  for (const Case& c : cases) {
    const TrayLabels& want = c.chinese ? chinese : english;
    TrayLabels got = tray_labels(c.locale);
    // A failing case names its locale, or "(none)" when there is no locale.
    EXPECT_EQ(got.open, want.open) << c.locale.value_or("(none)");
    EXPECT_EQ(got.show_window, want.show_window) << c.locale.value_or("(none)");
    EXPECT_EQ(got.quit, want.quit) << c.locale.value_or("(none)");
  }
}

TEST(TrayMenu, ThreeItemsWithTheSeparatorBeforeQuit) {
  // The three labelled items plus one separator make four entries, and the separator sits at index
  // 2, just before Quit.
  std::vector<TrayMenuEntry> entries = tray_menu_entries(tray_labels("zh_CN.UTF-8"));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (TrayMenuEntry{"open", "打开书签管理"}));
  EXPECT_EQ(entries[1], (TrayMenuEntry{"show_window", "显示窗口"}));
  EXPECT_TRUE(entries[2].is_separator());
  EXPECT_EQ(entries[3], (TrayMenuEntry{"quit", "退出"}));
}

// Each 4-byte pixel moves its last byte to the front, so 11 22 33 44 becomes 44 11 22 33; an empty
// input gives an empty output.
TEST(TrayIcon, PixmapIsArgbInNetworkOrder) {
  EXPECT_EQ(argb_from_rgba(std::string("\x11\x22\x33\x44\xaa\xbb\xcc\xdd", 8)),
            std::string("\x44\x11\x22\x33\xdd\xaa\xbb\xcc", 8));
  EXPECT_EQ(argb_from_rgba(""), "");
}

class FakeTrayApp : public TrayApp {
 public:
  // Read by has_main_window; false lets a test check that the handlers stop before showing
  // anything.
  bool window = true;
  // Empty means the matching call succeeds; any other text is returned as that call's error.
  std::string show_error, focus_error, open_error;
  std::vector<std::string> calls;

  bool has_main_window() override { return window; }
  TrayResult show_main_window() override { return answer("show", show_error); }
  TrayResult focus_main_window() override { return answer("focus", focus_error); }
  TrayResult open_in_browser(const std::string& url) override { return answer("open " + url, open_error); }
  void exit(int status) override { calls.push_back("exit " + std::to_string(status)); }

 private:
  // The call is recorded before the result is chosen, so the call list keeps its order even when
  // calls fail.
  TrayResult answer(std::string call, const std::string& error) {
    calls.push_back(std::move(call));
    if (error.empty()) return {};
    return tl::unexpected(error);
  }
};

// Captures the log for the life of one test.
class TrayHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record is write-once per process; the development build's ports tell it from a default.
    static std::once_flag env_once;
    std::call_once(env_once, [] { config::init_env_config("com.quorvelline.app.dev"); });
    // For each test, records at info level and above go only to this test's log_ stream.
    log::init_logging_with(log::Level::info, "", std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
  }
  // The sink refers to log_, which dies with the fixture, so logging must be switched away from it
  // here.
  void TearDown() override { log::init_logging(log::Level::info); }

  // The lines written, each reduced to "level target] message".
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log_.str());
    for (std::string line; std::getline(in, line);) {
      // Drops everything up to the first space, so only the level, target and message are
      // compared.
      std::size_t space = line.find(' ');
      lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return lines;
  }

  std::ostringstream log_;
  FakeTrayApp app_;
};

TEST_F(TrayHandlers, ShowWindowShowsThenFocuses) {
  handle_tray_menu_event(app_, "show_window");
  // Showing must come before focusing.
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_TRUE(log_lines().empty());
}

// A failed show is logged, and focus is still tried after it.
TEST_F(TrayHandlers, ShowWindowLogsEachFailureAndGoesOn) {
  app_.show_error = "not mapped";
  app_.focus_error = "no focus";
  handle_tray_menu_event(app_, "show_window");
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"show", "focus"}));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"error quorvelline_app_lib::tray] Failed to show window: not mapped",
                                      "error quorvelline_app_lib::tray] Failed to set focus: no focus"}));
}

TEST_F(TrayHandlers, ShowWindowWithoutAWindowLogs) {
  app_.window = false;
  handle_tray_menu_event(app_, "show_window");
  EXPECT_TRUE(app_.calls.empty());
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"error quorvelline_app_lib::tray] Main window not found"}));
}

TEST_F(TrayHandlers, OpenAsksTheBrowserForTheLocalWebUi) {
  handle_tray_menu_event(app_, "open");
  // The port comes from the environment record set up in SetUp.
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"open http://127.0.0.1:19530"}));
  EXPECT_TRUE(log_lines().empty());

  app_.open_error = "no handler for http";
  handle_tray_menu_event(app_, "open");
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "error quorvelline_app_lib::tray] Failed to open browser: no handler for http"}));
}

TEST_F(TrayHandlers, QuitExitsWithZeroAndOtherIdsDoNothing) {
  handle_tray_menu_event(app_, "quit");
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"exit 0"}));
  app_.calls.clear();
  // Ids must match exactly, so a different case, dashes, a trailing space or "separator" all do
  // nothing and log nothing.
  for (const char* id : {"", "Quit", "show-window", "open ", "separator"}) handle_tray_menu_event(app_, id);
  EXPECT_TRUE(app_.calls.empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(TrayHandlers, OnlyAReleasedLeftClickBringsTheWindowBackSilently) {
  using K = TrayIconEventKind;
  using B = TrayMouseButton;
  using S = TrayButtonState;
  // Every event except a released left click is ignored, including a left press and a left
  // double-click.
  const TrayIconEvent ignored[] = {
      {K::kClick, B::kLeft, S::kDown},     {K::kClick, B::kRight, S::kUp}, {K::kClick, B::kMiddle, S::kUp},
      {K::kDoubleClick, B::kLeft, S::kUp}, {K::kEnter, B::kLeft, S::kUp},  {K::kMove, B::kLeft, S::kUp},
      {K::kLeave, B::kLeft, S::kUp},
  };
  for (const TrayIconEvent& e : ignored) handle_tray_icon_event(app_, e);
  EXPECT_TRUE(app_.calls.empty());

  // Both calls are made to fail, yet the log stays empty at the end: the icon path reports no
  // errors.
  app_.show_error = "not mapped";
  app_.focus_error = "no focus";
  handle_tray_icon_event(app_, {K::kClick, B::kLeft, S::kUp});
  EXPECT_EQ(app_.calls, (std::vector<std::string>{"show", "focus"}));

  app_.calls.clear();
  // With no window the icon path makes no call and logs nothing, whereas the menu path logs "Main
  // window not found".
  app_.window = false;
  handle_tray_icon_event(app_, {K::kClick, B::kLeft, S::kUp});
  EXPECT_TRUE(app_.calls.empty());
  EXPECT_TRUE(log_lines().empty());
}

}  // namespace
}  // namespace quorvelline::shell
