#include <gtest/gtest.h>

#include "tests/app/shell/app_process.h"

namespace quorvelline::testing {
namespace {

constexpr const char* kTitle = "Quorvelline";

class ShellE2eTest : public AppProcessTest {
 protected:
  void SetUp() override {
    AppProcessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(x_.ok()) << "cannot open the display";
  }

  // Waits for the window of the app started last; 0 when none appeared.
  Window wait_for_window(ChildProcess& app) {
    Window w = 0;
    wait_until([&] {
      w = x_.find(kTitle, app.pid());
      return w != 0 || !app.running();
    });
    return w;
  }

  XView x_;
};

TEST_F(ShellE2eTest, StartShowsTheCentredWindowWithTheUi) {
  ChildProcess& app = start_app();
  Window w = wait_for_window(app);
  ASSERT_NE(w, 0u) << app.err();
  ASSERT_TRUE(wait_until([&] { return x_.viewable(w); }));

  XWindowAttributes a = x_.attributes(w);
  EXPECT_EQ(a.width, 1200);
  EXPECT_EQ(a.height, 800);
  XWindowAttributes screen = x_.screen();
  EXPECT_EQ(a.x, (screen.width - 1200) / 2);
  EXPECT_EQ(a.y, std::max(0, (screen.height - 800) / 2));
  XSizeHints hints = x_.size_hints(w);
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 800);
  EXPECT_EQ(hints.min_height, 600);

  // A blank view has a handful of colours; rendered text and shadows give many.
  const fs::path shot = fs::path(QV_BINARY_DIR) / "screenshots/main_window.png";
  EXPECT_TRUE(wait_until([&] { return x_.capture(w) > 50; })) << app.err();
  x_.capture(w, shot);

  EXPECT_TRUE(app.out_has("API Token generated for HTTP authentication\n")) << app.out();
  EXPECT_FALSE(app.out_has("Started in minimized mode")) << app.out();
  EXPECT_NE(app.err().find("Running in PRODUCTION mode (identifier: com.quorvelline.app)"),
            std::string::npos);
  // Website data lives under the data directory.
  EXPECT_TRUE(fs::is_directory(data_dir() / "webview"));
}

TEST_F(ShellE2eTest, MinimizedStartKeepsTheWindowUnmappedUntilASecondLaunch) {
  ChildProcess& first = start_app({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return first.out_has("Started in minimized mode (to tray)\n"); }))
      << first.err();
  // A window shown by mistake would be mapped well within this pause. GTK creates the X window only
  // when it is first shown, so there is none yet, or an unmapped one.
  std::this_thread::sleep_for(500ms);
  Window w = x_.find(kTitle, first.pid());
  if (w != 0) {
    EXPECT_FALSE(x_.viewable(w));
  }

  // The second launch carries --minimized too; it still shows the running window and ends at once.
  ChildProcess& second = start_app({"--minimized"});
  EXPECT_EQ(second.exit_code(), 0) << second.err();
  EXPECT_EQ(second.out(), "");
  w = wait_for_window(first);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(wait_until([&] { return x_.viewable(w); }));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(x_.find(kTitle, first.pid()), w);  // still the one window
  EXPECT_EQ(x_.find(kTitle, second.pid()), 0u);
}

TEST_F(ShellE2eTest, CloseHidesTheWindowAndActivationBringsItBack) {
  ChildProcess& app = start_app();
  Window w = wait_for_window(app);
  ASSERT_NE(w, 0u) << app.err();
  ASSERT_TRUE(wait_until([&] { return x_.viewable(w); }));

  x_.request_close(w);
  EXPECT_TRUE(wait_until([&] { return !x_.viewable(w); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(app.running());

  // An activation of the running application (a launcher click) shows the hidden window.
  EXPECT_EQ(run_command("gdbus call --session --dest com.quorvelline.app --object-path /com/quorvelline/app "
                        "--method org.freedesktop.Application.Activate '{}' >/dev/null"),
            0);
  EXPECT_TRUE(wait_until([&] { return x_.viewable(w); }));
  EXPECT_TRUE(app.running());
}

TEST_F(ShellE2eTest, DataDirectoryThatCannotBeCreatedIsFatal) {
  fs::create_directories(data_dir().parent_path());
  std::ofstream(data_dir()) << "a file where the data directory belongs";
  ChildProcess& app = start_app();
  EXPECT_EQ(app.exit_code(), 101);
  EXPECT_NE(app.err().find("Failed to create app data dir: Not a directory\n"), std::string::npos)
      << app.err();
  EXPECT_EQ(x_.find(kTitle, app.pid()), 0u);
}

}  // namespace
}  // namespace quorvelline::testing
