// The real app under Xvfb when its window's web content process ends (a renderer crash, the kernel's
// out-of-memory killer): the window loads its page again, which calls the app again, and the app
// lives on; a page that keeps ending is left for the user to try again, in the shell's own words.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/app/shell/app_process.h"
#include "tests/app/shell/web_process.h"

namespace quorvelline::testing {
namespace {

constexpr const char* kTitle = "Quorvelline";
// The page's first call to the app, answered.
constexpr const char* kPageCalled = "Page call get_app_info answered after ";

class PageRestoreE2eTest : public AppProcessTest {
 protected:
  void SetUp() override {
    AppProcessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(x_.ok()) << "cannot open the display";
    // The page's calls show in the log.
    ::setenv("QUORVELLINE_LOG", "info,quorvelline_app_lib::commands=debug", 1);
  }
  void TearDown() override {
    ::unsetenv("QUORVELLINE_LOG");
    AppProcessTest::TearDown();
  }

  // Starts the app and waits until its page has called it; the software renderer shares the
  // processors with every other window test, so the first page may take minutes.
  ChildProcess& start_app_with_page() {
    ChildProcess& app = start_app();
    EXPECT_TRUE(
        wait_until([&] { return app.err().find(kPageCalled) != std::string::npos || !app.running(); }, 240s))
        << app.err();
    return app;
  }

  // The one web process of the app's window, once there is one that is not among `gone`.
  pid_t wait_for_web_process(ChildProcess& app, const std::vector<pid_t>& gone) {
    pid_t found = 0;
    wait_until(
        [&] {
          for (pid_t pid : web_processes_below(app.pid())) {
            if (std::find(gone.begin(), gone.end(), pid) == gone.end()) found = pid;
          }
          return found != 0 || !app.running();
        },
        30s);
    return found;
  }

  XView x_;
};

TEST_F(PageRestoreE2eTest, AKilledPageComesBackAndCallsTheAppAgainEachTime) {
  ChildProcess& app = start_app_with_page();
  ASSERT_TRUE(app.running()) << app.err();
  std::vector<pid_t> gone;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const pid_t web = wait_for_web_process(app, gone);
    ASSERT_NE(web, 0) << app.err();
    const std::size_t before = app.err().size();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(web, SIGKILL), 0);
    gone.push_back(web);

    // The reason is logged, the page is loaded again and calls the app: all within 30 s.
    const std::string ended = "The window's page process crashed; loading the page again (" +
                              std::to_string(round) + " of 3 within 120 s)";
    const bool back = wait_until(
        [&] {
          const std::string since = app.err().substr(before);
          const std::size_t at = since.find(ended);
          return at != std::string::npos && since.find(kPageCalled, at) != std::string::npos;
        },
        30s);
    EXPECT_TRUE(back) << app.err().substr(before);
    if (back) {
      std::printf("round %d: the page was back and had called the app %lld ms after the kill\n", round,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - killed)
                                             .count()));
    }
    ASSERT_TRUE(app.running()) << app.err();
  }
  EXPECT_EQ(http_get(19528, "/").status, 200);
  EXPECT_NE(x_.find(kTitle, app.pid()), 0u);
  EXPECT_TRUE(app.running());
}

TEST_F(PageRestoreE2eTest, APageThatKeepsEndingIsLeftForTheUserToTryAgain) {
  ChildProcess& app = start_app_with_page();
  ASSERT_TRUE(app.running()) << app.err();
  // Three loads again within the span, then the fourth end in a row is left to the user. Each kill
  // waits for the page to have called the app: WebKit aborts the app when a web process it is still
  // starting dies before it has said who it is.
  std::vector<pid_t> gone;
  std::size_t since = 0;
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(wait_until([&] { return app.err().find(kPageCalled, since) != std::string::npos; }, 30s))
        << app.err().substr(since);
    const pid_t web = wait_for_web_process(app, gone);
    ASSERT_NE(web, 0) << app.err();
    since = app.err().size();
    ASSERT_EQ(::kill(web, SIGKILL), 0);
    gone.push_back(web);
  }
  EXPECT_TRUE(wait_until(
      [&] {
        return app.err().find(
                   "The window's page process crashed, 4 times within 120 s; the window says so and "
                   "waits for the user to try again") != std::string::npos;
      },
      30s))
      << app.err();
  // No page is loaded any more until the user asks.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(web_processes_below(app.pid()), std::vector<pid_t>{});
  EXPECT_TRUE(app.running()) << app.err();
  EXPECT_EQ(http_get(19528, "/").status, 200);

  const Window w = x_.find(kTitle, app.pid());
  ASSERT_NE(w, 0u);
  // The shell's own words need no web process to be drawn: a label and a button give many colours.
  EXPECT_TRUE(wait_until(
      [&] {
        x_.raise(w);
        return x_.capture(w) > 20;
      },
      60s));
  x_.capture(w, fs::path(QV_BINARY_DIR) / "screenshots/page_keeps_failing_app.png");
}

}  // namespace
}  // namespace quorvelline::testing
