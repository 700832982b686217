#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelline::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Role = SingleInstance::Role;

// Later starts as the running instance hears of them, waited for across its listening thread.
class Heard {
 public:
  LaterLaunchHandler handler() {
    return [this](LaterLaunch l) {
      std::lock_guard lock(mutex_);
      launches_.push_back(std::move(l));
      changed_.notify_all();
    };
  }
  std::optional<LaterLaunch> wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return launches_.size() >= n; })) return std::nullopt;
    return launches_[n - 1];
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return launches_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LaterLaunch> launches_;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/qv_instance_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheRunningOneAndEnds) {
  SingleInstance first = SingleInstance::claim(dir_, {"app"}, 0ms);
  ASSERT_EQ(first.role(), Role::Primary) << first.error();
  Heard heard;
  ASSERT_TRUE(first.listen(heard.handler())) << first.error();

  SingleInstance second = SingleInstance::claim(dir_, {"/usr/bin/app", "--minimized", "", "zwölf"}, 5s);
  EXPECT_EQ(second.role(), Role::HandedOver) << second.error();
  const std::optional<LaterLaunch> launch = heard.wait_for(1);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"/usr/bin/app", "--minimized", "", "zwölf"}));
  EXPECT_EQ(launch->working_directory, fs::current_path().string());

  // Each later start is heard, and something that is not a start is passed over.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, instance_socket_path(dir_).c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(fd, "GET / HTTP/1.1\r\n\r\n", 18), 18);
    ::shutdown(fd, SHUT_WR);
    char reply[8];
    EXPECT_EQ(::read(fd, reply, sizeof reply), 0);
    ::close(fd);
  }
  EXPECT_EQ(SingleInstance::claim(dir_, {"app", "again"}, 5s).role(), Role::HandedOver);
  ASSERT_TRUE(heard.wait_for(2));
  EXPECT_EQ(heard.wait_for(2)->arguments, (std::vector<std::string>{"app", "again"}));
  EXPECT_EQ(heard.count(), 2u);
}

// Without an answer from the holder the start does not run beside it: it ends and says why.
TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsNotRunBeside) {
  std::optional<SingleInstance> first(SingleInstance::claim(dir_, {"app"}, 0ms));
  ASSERT_EQ(first->role(), Role::Primary);
  // A stale socket of an instance that ended, and no listener: nobody takes the arguments.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, instance_socket_path(dir_).c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  SingleInstance second = SingleInstance::claim(dir_, {"app"}, 300ms);
  EXPECT_EQ(second.role(), Role::Unreachable);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_NE(second.error().find((dir_ / "instance.lock").string()), std::string::npos) << second.error();
  EXPECT_NE(second.error().find("Connection refused"), std::string::npos) << second.error();

  // Once the holder has ended, the next start runs, and listens where the stale socket was.
  first.reset();
  SingleInstance third = SingleInstance::claim(dir_, {"app"}, 0ms);
  ASSERT_EQ(third.role(), Role::Primary) << third.error();
  Heard heard;
  ASSERT_TRUE(third.listen(heard.handler())) << third.error();
  EXPECT_EQ(SingleInstance::claim(dir_, {"app"}, 5s).role(), Role::HandedOver);
  EXPECT_TRUE(heard.wait_for(1));
}

TEST_F(SingleInstanceTest, TheLockGoesWithItsHolderAndARestartWaitsForIt) {
  std::optional<SingleInstance> first(SingleInstance::claim(dir_, {"app"}, 0ms));
  ASSERT_EQ(first->role(), Role::Primary);
  Heard heard;
  ASSERT_TRUE(first->listen(heard.handler()));

  // A restarting process does not hand over to its predecessor: it waits for it to end.
  std::thread ending([&] {
    std::this_thread::sleep_for(300ms);
    first.reset();
  });
  SingleInstance successor = SingleInstance::claim(dir_, {"app"}, 10s, /*hand_over=*/false);
  ending.join();
  EXPECT_EQ(successor.role(), Role::Primary) << successor.error();
  EXPECT_EQ(heard.count(), 0u);
}

TEST_F(SingleInstanceTest, ALockFileThatCannotBeUsedIsSaidAndNotRunUnguarded) {
  fs::create_directory(dir_ / "instance.lock");
  SingleInstance s = SingleInstance::claim(dir_, {"app"}, 1s);
  EXPECT_EQ(s.role(), Role::Unusable);
  EXPECT_NE(s.error().find((dir_ / "instance.lock").string() + ": Is a directory"), std::string::npos)
      << s.error();
  EXPECT_NE(instance_failure_text(false, s.role(), s.error()).body.find("did not start"), std::string::npos);
  EXPECT_NE(instance_failure_text(true, s.role(), s.error()).body.find("没有启动"), std::string::npos);
  EXPECT_NE(instance_failure_text(false, Role::Unreachable, "x").title.find("already running"),
            std::string::npos);
}

// Whatever the directory's depth or spelling, and wherever the runtime directory is, every start
// for one data directory meets at one socket, in a place no other user can take first.
TEST_F(SingleInstanceTest, EverySpellingOfADataDirectoryTooDeepForALocalSocketMeetsTheRunningOne) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> saved_runtime =
      runtime ? std::optional<std::string>(runtime) : std::nullopt;
  const fs::path runtime_dir = dir_ / "run";
  fs::create_directory(runtime_dir);
  fs::create_directory_symlink(dir_, dir_ / "link");

  // A long name of its own, and a short name deep down.
  fs::path deep_down;
  for (int i = 0; i < 12; ++i) deep_down /= "component" + std::to_string(i);
  for (const fs::path& relative : {fs::path(std::string(120, 'd')), deep_down / "com.quorvelline.app"}) {
    SCOPED_TRACE(relative.string());
    const fs::path deep = dir_ / relative;
    fs::create_directories(deep);
    ::unsetenv("XDG_RUNTIME_DIR");

    // Another user of the machine takes first any name the app would use outside its own directory.
    const fs::path socket = instance_socket_path(deep);
    const bool inside = socket.parent_path() == deep;
    if (!inside) {
      fs::create_directory(socket);
      if (::geteuid() == 0) {
        EXPECT_EQ(::chown(socket.c_str(), 65534, 65534), 0);
      }
    }

    std::optional<SingleInstance> first(SingleInstance::claim(deep, {"app"}, 0ms));
    ASSERT_EQ(first->role(), Role::Primary);
    Heard heard;
    EXPECT_TRUE(first->listen(heard.handler())) << first->error();

    const struct {
      const char* what;
      fs::path spelling;
      bool with_runtime_dir;
    } starts[] = {
        {"as the first start spelt it", deep, false},
        {"with a doubled slash", fs::path(dir_.string() + "//" + relative.string()), false},
        {"through a symlinked parent", dir_ / "link" / relative, false},
        {"with a runtime directory set", deep, true},
    };
    for (const auto& start : starts) {
      if (start.with_runtime_dir)
        ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
      else
        ::unsetenv("XDG_RUNTIME_DIR");
      SingleInstance later = SingleInstance::claim(start.spelling, {"app", start.what}, 3s);
      EXPECT_EQ(later.role(), Role::HandedOver) << start.what << ": " << later.error();
    }
    EXPECT_TRUE(heard.wait_for(std::size(starts)));
    first.reset();
    if (!inside) fs::remove_all(socket);
  }
  if (saved_runtime) ::setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1);
}

// Connections that trickle in a byte at a time (or say nothing) hold up no later start, and each is
// dropped once its own time is up.
TEST_F(SingleInstanceTest, SlowSendersDoNotKeepALaterStartFromHandingOver) {
  SingleInstance first = SingleInstance::claim(dir_, {"app"}, 0ms);
  ASSERT_EQ(first.role(), Role::Primary);
  Heard heard;
  ASSERT_TRUE(first.listen(heard.handler())) << first.error();

  constexpr int kSenders = 3;
  std::vector<std::thread> senders;
  std::vector<std::chrono::steady_clock::duration> dropped_after(kSenders);
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([&, i] {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, instance_socket_path(dir_).c_str());
      const auto start = std::chrono::steady_clock::now();
      dropped_after[i] = 60s;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // One byte every half second for at most 15 s, until the instance closes the connection.
        for (int n = 0; n < 30; ++n) {
          if (::send(fd, "q", 1, MSG_NOSIGNAL) != 1) break;
          char c;
          if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) break;
          std::this_thread::sleep_for(500ms);
        }
        dropped_after[i] = std::chrono::steady_clock::now() - start;
      }
      ::close(fd);
    });
  }
  std::this_thread::sleep_for(300ms);

  const auto start = std::chrono::steady_clock::now();
  SingleInstance later = SingleInstance::claim(dir_, {"app", "later"}, 10s);
  EXPECT_EQ(later.role(), Role::HandedOver) << later.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(heard.wait_for(1));
  for (std::thread& t : senders) t.join();
  for (int i = 0; i < kSenders; ++i) EXPECT_LT(dropped_after[i], 10s) << "sender " << i;
  EXPECT_EQ(heard.count(), 1u);
}

// A holder that has no socket for later starts is not called unresponsive: the start says it cannot
// be taken, with advice that helps.
TEST_F(SingleInstanceTest, AHolderWithoutASocketIsSaidToTakeNoStart) {
  SingleInstance first = SingleInstance::claim(dir_, {"app"}, 0ms);
  ASSERT_EQ(first.role(), Role::Primary);
  SingleInstance later = SingleInstance::claim(dir_, {"app"}, 300ms);
  EXPECT_EQ(later.role(), Role::Unreachable);
  EXPECT_FALSE(later.holder_listens());
  const std::string said =
      instance_failure_text(false, later.role(), later.error(), later.holder_listens()).body;
  EXPECT_NE(said.find("cannot take a new start"), std::string::npos) << said;
  EXPECT_EQ(said.find("did not respond"), std::string::npos) << said;
  EXPECT_NE(instance_failure_text(true, later.role(), later.error(), false).body.find("无法接收新的启动"),
            std::string::npos);
}

// A connection to the data directory's socket, as anything of this user can make; -1 on failure.
int connect_to_instance(const fs::path& dir) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, instance_socket_path(dir).c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A lock file deleted under a running app (a clean-up tool taking it for a stale one) is made anew by
// the next start, which still finds the app: it hands over, or ends saying why, and never becomes a
// second app whose start would take the running one's socket.
TEST_F(SingleInstanceTest, ALockFileDeletedUnderItsHolderMakesNoSecondInstance) {
  for (const bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "the holder listens" : "the holder has no socket");
    const fs::path dir = dir_ / (listening ? "listening" : "silent");
    fs::create_directory(dir);
    std::optional<SingleInstance> first(SingleInstance::claim(dir, {"app"}, 0ms));
    ASSERT_EQ(first->role(), Role::Primary);
    Heard heard;
    if (listening) {
      ASSERT_TRUE(first->listen(heard.handler())) << first->error();
    }
    ASSERT_TRUE(fs::remove(dir / "instance.lock"));

    for (int start = 1; start <= 2; ++start) {
      SingleInstance later = SingleInstance::claim(dir, {"app", std::to_string(start)}, 300ms);
      if (listening) {
        EXPECT_EQ(later.role(), Role::HandedOver) << later.error();
        ASSERT_TRUE(heard.wait_for(start));
        EXPECT_EQ(heard.wait_for(start)->arguments.back(), std::to_string(start));
      } else {
        EXPECT_EQ(later.role(), Role::Unreachable) << later.error();
        EXPECT_NE(later.error().find(dir.string() + " is held by another process"), std::string::npos)
            << later.error();
      }
    }
    // The running app keeps its socket, and once it ends a start runs as before.
    EXPECT_EQ(fs::is_socket(instance_socket_path(dir)), listening);
    first.reset();
    SingleInstance next = SingleInstance::claim(dir, {"app"}, 0ms);
    if (!listening) {
      EXPECT_EQ(next.role(), Role::Primary) << next.error();
    }
  }
}

// A socket that takes starts belongs to a live app even when neither lock is held (an app of an
// earlier version, which held only the lock file, after that file was deleted): a start hands over to
// it rather than taking its socket.
TEST_F(SingleInstanceTest, ASocketThatTakesStartsIsNotTakenWhenNoLockIsHeld) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, instance_socket_path(dir_).c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::string heard;
  std::thread app([&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;  // a start that never asked
    const int conn = ::accept(listener, nullptr, nullptr);
    char buf[256];
    for (ssize_t n; (n = ::read(conn, buf, sizeof buf)) > 0;) heard.append(buf, static_cast<std::size_t>(n));
    (void)::write(conn, "ok\n", 3);
    ::close(conn);
  });
  SingleInstance later = SingleInstance::claim(dir_, {"app", "--minimized"}, 3s);
  app.join();
  ::close(listener);
  EXPECT_EQ(later.role(), Role::HandedOver) << later.error();
  EXPECT_NE(heard.find(std::string("--minimized")), std::string::npos);
  EXPECT_TRUE(fs::is_socket(instance_socket_path(dir_)));
}

// Every connection the app serves at once held by something idle of the same user: a start that
// cannot get through within its patience says the socket is busy (the app is not unresponsive), and
// one with patience gets through once an idle connection is dropped.
TEST_F(SingleInstanceTest, ASocketBusyWithIdleConnectionsIsSaidToBeBusy) {
  SingleInstance first = SingleInstance::claim(dir_, {"app"}, 0ms);
  ASSERT_EQ(first.role(), Role::Primary);
  Heard heard;
  ASSERT_TRUE(first.listen(heard.handler())) << first.error();
  std::vector<int> idle;
  for (int i = 0; i < 16; ++i) {
    idle.push_back(connect_to_instance(dir_));
    ASSERT_GE(idle.back(), 0);
  }
  std::this_thread::sleep_for(200ms);

  const auto start = std::chrono::steady_clock::now();
  SingleInstance later = SingleInstance::claim(dir_, {"app"}, 1s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(later.role(), Role::Unreachable);
  EXPECT_NE(later.error().find("busy"), std::string::npos) << later.error();
  for (const bool chinese : {false, true}) {
    const std::string said = instance_failure_text(chinese, later.role(), later.error(),
                                                   later.holder_listens(), later.holder_busy())
                                 .body;
    EXPECT_NE(said.find(chinese ? "占满" : "busy with other connections"), std::string::npos) << said;
    EXPECT_EQ(said.find(chinese ? "结束它的进程" : "end its process"), std::string::npos) << said;
  }

  SingleInstance patient = SingleInstance::claim(dir_, {"app", "patient"}, 10s);
  EXPECT_EQ(patient.role(), Role::HandedOver) << patient.error();
  ASSERT_TRUE(heard.wait_for(1));
  EXPECT_EQ(heard.wait_for(1)->arguments.back(), "patient");
  for (int fd : idle) ::close(fd);
}


// An app that has begun to end takes no more starts: one still being heard and every later one are
// left unanswered, and each then waits for the locks and runs once the app has ended.
TEST_F(SingleInstanceTest, AnAppThatStoppedTakingStartsAnswersNoneAndTheNextStartRunsOnceItEnds) {
  std::optional<SingleInstance> first(SingleInstance::claim(dir_, {"app"}, 0ms));
  ASSERT_EQ(first->role(), Role::Primary);
  Heard heard;
  ASSERT_TRUE(first->listen(heard.handler())) << first->error();

  // Half a start when the app stops: the rest comes after.
  const int halfway = connect_to_instance(dir_);
  ASSERT_GE(halfway, 0);
  ASSERT_EQ(::write(halfway, "quorvelline-launch 1\n", 21), 21);
  first->stop_listening();
  // The app may have closed the connection already.
  (void)::send(halfway, "/\0app", 5, MSG_NOSIGNAL);
  ::shutdown(halfway, SHUT_WR);
  char reply[8];
  EXPECT_LE(::read(halfway, reply, sizeof reply), 0);
  ::close(halfway);

  std::optional<SingleInstance> later;
  std::atomic<bool> ended{false};
  std::thread start([&] {
    later.emplace(SingleInstance::claim(dir_, {"app", "later"}, 10s));
    ended = true;
  });
  // The start keeps trying while the ending app still holds the locks...
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(ended);
  // ...and runs once it has ended.
  first.reset();
  start.join();
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->role(), Role::Primary) << later->error();
  EXPECT_EQ(heard.count(), 0u);

  // The new app takes starts on the same socket.
  Heard heard_later;
  ASSERT_TRUE(later->listen(heard_later.handler())) << later->error();
  EXPECT_EQ(SingleInstance::claim(dir_, {"app", "third"}, 5s).role(), Role::HandedOver);
  EXPECT_TRUE(heard_later.wait_for(1));
}

// Ending can take a while on a loaded machine (the process lets its locks go only once it is gone): a
// start waits past its patience for a holder that said it is ending, but not for one that did not.
TEST_F(SingleInstanceTest, AStartWaitsPastItsPatienceForAnAppThatIsEnding) {
  for (const bool ending : {true, false}) {
    SCOPED_TRACE(ending ? "the holder is ending" : "the holder is not ending");
    const fs::path dir = dir_ / (ending ? "ending" : "running");
    fs::create_directory(dir);
    // Outlives the app: it hears a start only after answering it.
    Heard heard;
    std::optional<SingleInstance> first(SingleInstance::claim(dir, {"app"}, 0ms));
    ASSERT_EQ(first->role(), Role::Primary);
    ASSERT_TRUE(first->listen(heard.handler())) << first->error();
    if (ending) first->stop_listening();

    std::optional<SingleInstance> later;
    std::atomic<bool> ended{false};
    std::thread start([&] {
      later.emplace(SingleInstance::claim(dir, {"app", "later"}, 200ms));
      ended = true;
    });
    if (ending) {
      // Well past the start's patience.
      std::this_thread::sleep_for(1s);
      EXPECT_FALSE(ended);
      first.reset();
    }
    start.join();
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->role(), ending ? Role::Primary : Role::HandedOver) << later->error();
    if (!ending) {
      EXPECT_TRUE(heard.wait_for(1));
    }
    if (ending) {
      // The ended app's word does not stay: a start does not wait longer for the new one.
      const auto began = std::chrono::steady_clock::now();
      SingleInstance third = SingleInstance::claim(dir, {"app"}, 200ms);
      EXPECT_EQ(third.role(), Role::Unreachable);
      EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    }
  }
}

// Another program that holds the lock file or the directory while no app runs (a backup or sync tool,
// say) is named as what stops the start, not taken for a running app.
TEST_F(SingleInstanceTest, AnotherProgramHoldingALockWhileNoAppRunsIsSaidToHoldIt) {
  for (const bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "the directory is held" : "the lock file is held");
    const fs::path dir = dir_ / (directory ? "directory" : "file");
    fs::create_directory(dir);
    const fs::path held = directory ? dir : dir / "instance.lock";
    const int fd = ::open(held.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR | O_CREAT) | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    SingleInstance later = SingleInstance::claim(dir, {"app"}, 300ms);
    EXPECT_EQ(later.role(), Role::Unreachable);
    EXPECT_FALSE(later.holder_listens());
    for (const bool chinese : {false, true}) {
      const NotificationText said =
          instance_failure_text(chinese, later.role(), later.error(), later.holder_listens(), later.holder_busy());
      EXPECT_EQ(said.title, chinese ? "Quorvelline 无法启动" : "Quorvelline cannot start");
      EXPECT_NE(said.body.find(chinese ? "另一个程序持有" : "Another program holds the lock"), std::string::npos)
          << said.body;
      EXPECT_NE(said.body.find(held.string()), std::string::npos) << said.body;
    }
    ::close(fd);
  }
}

// A link at the lock file's name is not followed: not to make a file elsewhere, nor to lock one.
TEST_F(SingleInstanceTest, ALinkAtTheLockFileIsNotFollowed) {
  const fs::path outside = dir_ / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "existing") << "keep";
  const struct {
    const char* what;
    fs::path target;
  } links[] = {{"dangling", outside / "made-here"}, {"to a file", outside / "existing"}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.what);
    const fs::path data = dir_ / link.what;
    fs::create_directory(data);
    fs::create_symlink(link.target, data / "instance.lock");
    SingleInstance s = SingleInstance::claim(data, {"app"}, 0ms);
    EXPECT_EQ(s.role(), Role::Unusable);
    EXPECT_NE(s.error().find((data / "instance.lock").string()), std::string::npos) << s.error();
  }
  EXPECT_FALSE(fs::exists(outside / "made-here"));
  EXPECT_EQ(fs::file_size(outside / "existing"), 4u);
}

}  // namespace
}  // namespace quorvelline::shell
