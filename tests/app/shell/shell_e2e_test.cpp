#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <set>
#include <string>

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

TEST_F(ShellE2eTest, StartPrintsMilestonesAndServesTheUiWithItsToken) {
  ChildProcess& app = start_app();
  const std::string db_line =
      "Database initialized at: \"" + (data_dir() / "quorvelline.db").string() + "\"\n";
  const std::string token_line = "API Token generated for HTTP authentication\n";
  const std::string listener_line = "Socket server listening on port 19527\n";
  const std::string scheduler_line = "Backup scheduler started\n";
  ASSERT_TRUE(wait_until([&] {
    return (app.out_has(listener_line) && app.out_has(scheduler_line)) || !app.running();
  })) << app.err();
  ASSERT_TRUE(app.running()) << app.err();
  // The listener prints from its own thread, before or after the scheduler's line.
  const std::string out = app.out();
  EXPECT_TRUE(out == db_line + token_line + listener_line + scheduler_line ||
              out == db_line + token_line + scheduler_line + listener_line)
      << out;
  EXPECT_NE(app.err().find("Running in PRODUCTION mode (identifier: com.quorvelline.app)"),
            std::string::npos);

  // The page for browser tabs carries the token; the API takes it and refuses a request without it.
  HttpAnswer page;
  ASSERT_TRUE(wait_until([&] { return (page = http_get(19528, "/")).status != 0; })) << app.err();
  EXPECT_EQ(page.status, 200);
  const std::string marker = "window.__QUORVELLINE_API_TOKEN__ = \"";
  std::size_t at = page.body.find(marker);
  ASSERT_NE(at, std::string::npos) << page.body;
  const std::string token = page.body.substr(at + marker.size(), 64);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(page.body.substr(at + marker.size() + 64, 1), "\"");
  EXPECT_EQ(http_get(19528, "/api/spaces").status, 401);
  HttpAnswer api = http_get(19528, "/api/spaces", "X-API-Token: " + token + "\r\n");
  EXPECT_NE(api.status, 401);
  EXPECT_NE(api.status, 0);
  EXPECT_EQ(app.err().find(token), std::string::npos);
  EXPECT_EQ(app.out().find(token), std::string::npos);

  // WebKit brings plain SQLite along; the file must still be SQLCipher's.
  std::string head = read_file(data_dir() / "quorvelline.db").substr(0, 16);
  EXPECT_EQ(head.size(), 16u);
  EXPECT_NE(head, std::string("SQLite format 3\0", 16));
}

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
  EXPECT_EQ(x_.icon_size(w), (std::pair<long, long>{32, 32}));

  // A blank view has a handful of colours; rendered text, icons and the logo give many. The window
  // stays black until the web view's first frame, which software GL shares the processors for with
  // every other window test on the display: over a minute at times when they run side by side.
  const fs::path shot = fs::path(QV_BINARY_DIR) / "screenshots/main_window.png";
  EXPECT_TRUE(wait_until(
      [&] {
        x_.raise(w);
        return x_.capture(w) > 50;
      },
      240s))
      << app.err();
  x_.capture(w, shot);
  EXPECT_FALSE(app.out_has("Started in minimized mode")) << app.out();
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

// Without a session bus to meet on, a second start for the same data directory still finds the
// running app: it hands over (the running window shows) and ends, having opened no file of the app's
// but the instance lock, bound no port and written nothing.
TEST_F(ShellE2eTest, ASecondStartWithoutASessionBusHandsOverAndOpensNothing) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  ChildProcess& first = start_app({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return first.out_has("Backup scheduler started\n") || !first.running(); }))
      << first.err();
  ASSERT_TRUE(first.running()) << first.err();
  ChildProcess& second = start_app();
  std::set<std::string> opened;
  wait_until(
      [&] {
        std::error_code ec;
        for (const auto& fd :
             fs::directory_iterator(fs::path("/proc") / std::to_string(second.pid()) / "fd", ec)) {
          const fs::path target = fs::read_symlink(fd.path(), ec);
          if (!ec && target.string().rfind(data_dir().string(), 0) == 0)
            opened.insert(target.filename().string());
        }
        return !second.running();
      },
      30s);
  EXPECT_EQ(second.exit_code(0ms), 0) << second.err();
  EXPECT_EQ(second.out(), "");
  opened.erase("instance.lock");
  EXPECT_TRUE(opened.empty()) << *opened.begin();
  for (const char* step : {"Running in", "HTTP server", "Native Host", "Socket server", "restore"})
    EXPECT_EQ(second.err().find(step), std::string::npos) << second.err();

  Window w = wait_for_window(first);
  ASSERT_NE(w, 0u) << first.err();
  EXPECT_TRUE(wait_until([&] { return x_.viewable(w); }));
  EXPECT_TRUE(first.running());
  EXPECT_EQ(http_get(19528, "/").status, 200);
  EXPECT_EQ(x_.find(kTitle, second.pid()), 0u);
}

// A stopped app (Ctrl-Z in a terminal, a debugger) takes no start. However many starts have filled
// its socket's queue, each later one says so within its patience instead of waiting in the kernel,
// and starts made while the stopped app is then killed run: one is the app, the others hand over.
TEST_F(ShellE2eTest, LaterStartsAgainstAStoppedAppEndInTimeAndRunOnceItIsKilled) {
  start_notification_daemon(root_ / "notifications.log");
  ChildProcess& first = start_app({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return first.out_has("Backup scheduler started\n") || !first.running(); }))
      << first.err();
  ASSERT_TRUE(first.running()) << first.err();
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);

  std::vector<ChildProcess*> stuck;
  for (int i = 0; i < 12; ++i) stuck.push_back(&start_app());
  const auto end = std::chrono::steady_clock::now() + 25s;
  for (ChildProcess* later : stuck) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    EXPECT_EQ(later->exit_code(std::max(left, 0ms)), 101) << later->err();
    EXPECT_NE(later->err().find("did not respond"), std::string::npos) << later->err();
  }

  std::vector<ChildProcess*> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(&start_app({"--minimized"}));
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(::kill(-first.pid(), SIGKILL), 0);
  ChildProcess* running = nullptr;
  EXPECT_TRUE(wait_until(
      [&] {
        int ended = 0;
        running = nullptr;
        for (ChildProcess* w : waiting) {
          if (w->running())
            running = w;
          else
            ++ended;
        }
        return ended == 2 && running != nullptr && running->out_has("Backup scheduler started\n");
      },
      30s));
  for (ChildProcess* w : waiting) {
    if (w != running) {
      EXPECT_EQ(w->exit_code(0ms), 0) << w->err();
    }
  }
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(http_get(19528, "/").status, 200);
}

// An app that cannot make its socket for later starts says so where the user sees it, and a later
// start says it cannot be taken (not that the app did not respond).
TEST_F(ShellE2eTest, AnAppWithoutASocketForLaterStartsSaysSoAndSoDoesALaterStart) {
  const fs::path calls = root_ / "notifications.log";
  start_notification_daemon(calls);
  fs::create_directories(data_dir() / "instance.sock" / "in the way");
  ChildProcess& first = start_app({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return first.out_has("Backup scheduler started\n") || !first.running(); }))
      << first.err();
  EXPECT_TRUE(wait_until([&] {
    return read_file(calls).find("cannot take a new start") != std::string::npos;
  })) << read_file(calls);

  ChildProcess& later = start_app();
  EXPECT_EQ(later.exit_code(20s), 101) << later.err();
  EXPECT_NE(later.err().find("it cannot take a new start"), std::string::npos) << later.err();
  EXPECT_EQ(later.err().find("did not respond"), std::string::npos) << later.err();
  EXPECT_TRUE(first.running());
}

// A user's start in the moment between a restart's old process ending and the new process claiming
// the data directory runs the app; the new process then hands over to it instead of reporting a
// healthy app as unresponsive.
TEST_F(ShellE2eTest, ARestartedProcessHandsOverToAStartMadeAsItsPredecessorEnded) {
  start_notification_daemon(root_ / "notifications.log");
  ChildProcess& user = start_app({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return user.out_has("Backup scheduler started\n") || !user.running(); }))
      << user.err();

  // The restarted process waits for the end of its predecessor, whose end of this pipe the test holds.
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::fcntl(pipe_fds[0], F_SETFD, 0);
  ::setenv("QUORVELLINE_RESTART_WAIT_FD", std::to_string(pipe_fds[0]).c_str(), 1);
  ChildProcess& restarted = start_app();
  ::unsetenv("QUORVELLINE_RESTART_WAIT_FD");
  ::close(pipe_fds[0]);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(restarted.running()) << restarted.err();
  ::close(pipe_fds[1]);

  EXPECT_EQ(restarted.exit_code(5s), 0) << restarted.err();
  EXPECT_EQ(restarted.err().find("did not respond"), std::string::npos) << restarted.err();
  Window w = wait_for_window(user);
  ASSERT_NE(w, 0u) << user.err();
  EXPECT_TRUE(wait_until([&] { return x_.viewable(w); }));
  EXPECT_TRUE(user.running());
}

// A menu ties the window to its desktop entry by the entry's StartupWMClass, however the program was
// started (here through a link of another name).
TEST_F(ShellE2eTest, TheWindowHasTheClassTheDesktopEntryNames) {
  const std::string entry = read_file(fs::path(QV_SOURCE_DIR) / "assets/com.quorvelline.app.desktop");
  const std::string key = "\nStartupWMClass=";
  const std::size_t at = entry.find(key);
  ASSERT_NE(at, std::string::npos) << entry;
  const std::string named = entry.substr(at + key.size(), entry.find('\n', at + 1) - at - key.size());
  const fs::path link = root_ / "quorvelline-link";
  fs::create_symlink(app_binary(), link);
  children_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{link.string()},
                                                     root_ / "app.out", root_ / "app.err"));
  Window w = wait_for_window(*children_.back());
  ASSERT_NE(w, 0u) << children_.back()->err();
  EXPECT_EQ(x_.wm_class(w), std::make_pair(std::string("quorvelline_app"), named));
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
  EXPECT_EQ(http_get(19528, "/").status, 200);

  // An activation of the running application (a launcher click) shows the hidden window.
  EXPECT_EQ(run_command("gdbus call --session --dest com.quorvelline.app --object-path /com/quorvelline/app "
                        "--method org.freedesktop.Application.Activate '{}' >/dev/null"),
            0);
  EXPECT_TRUE(wait_until([&] { return x_.viewable(w); }));
  EXPECT_TRUE(app.running());
  EXPECT_EQ(http_get(19528, "/").status, 200);
}

TEST_F(ShellE2eTest, StartUpFailuresEndTheProcessWith101AndTheirMessage) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"a file where the data directory belongs",
       [&] {
         fs::create_directories(data_dir().parent_path());
         std::ofstream(data_dir()) << "not a directory";
       },
       "Failed to create app data dir: Not a directory\n"},
      {"a directory where the database file belongs",
       [&] { fs::create_directories(data_dir() / "quorvelline.db"); },
       "Failed to open encrypted database: unable to open database file\n"},
      {"a database file that is not one",
       [&] {
         fs::create_directories(data_dir());
         std::ofstream(data_dir() / "quorvelline.db") << std::string(4096, 'x');
       },
       "Failed to initialize database: file is not a database\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    c.arrange();
    ChildProcess& app = start_app();
    EXPECT_EQ(app.exit_code(), 101);
    EXPECT_NE(app.err().find(c.message), std::string::npos) << app.err();
    EXPECT_EQ(app.out(), "");
    EXPECT_EQ(x_.find(kTitle, app.pid()), 0u);
  }
}

TEST_F(ShellE2eTest, TakenHttpPortSendsANotificationAndTheAppStaysUp) {
  // Another program holds the HTTP port.
  const int holder = hold_port(19528);
  const fs::path calls = root_ / "notifications.log";
  start_notification_daemon(calls);

  ChildProcess& app = start_app();
  EXPECT_TRUE(wait_until([&] { return read_file(calls).find("Notify") != std::string::npos; })) << app.err();
  const std::string log = read_file(calls);
  EXPECT_NE(log.find("Quorvelline Port Conflict"), std::string::npos) << log;
  EXPECT_NE(log.find("HTTP port 19528 is occupied. Browser management page is unavailable."),
            std::string::npos)
      << log;
  EXPECT_TRUE(app.running());
  Window w = wait_for_window(app);
  EXPECT_NE(w, 0u);
  ::close(holder);
}

}  // namespace
}  // namespace quorvelline::testing
