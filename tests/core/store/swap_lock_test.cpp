#include "core/store/swap_lock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelline::store {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class SwapLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-swap-lock-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    db_ = dir_ / "quorvelline.db";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Whether an exclusive holder or waiter has closed the gate (the lock file's first byte) to
  // newcomers.
  bool gate_closed() const {
    const int fd = ::open(swap_lock_path(db_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 1;
    const bool closed = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
    ::close(fd);
    return closed;
  }

  fs::path dir_, db_;
};

// A restore waits for the request that holds the store; a request that arrives while the restore
// waits queues behind it, so a stream of requests cannot keep the restore from its turn.
TEST_F(SwapLockTest, ARestoreWaitsForRunningRequestsAndNewOnesWaitForTheRestore) {
  SwapLock running(db_, SwapLock::Mode::Shared, kHostLockWait);
  ASSERT_TRUE(running.held()) << running.error();
  struct stat st {};
  ASSERT_EQ(::stat(swap_lock_path(db_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(swap_lock_path(db_), dir_ / "quorvelline.db.swap_lock");

  std::mutex mutex;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    const std::lock_guard guard(mutex);
    order.emplace_back(what);
  };
  auto noted = [&](const std::string& what) {
    const std::lock_guard guard(mutex);
    return std::find(order.begin(), order.end(), what) != order.end();
  };

  std::thread restore([&] {
    const SwapLock swap(db_, SwapLock::Mode::Exclusive, kRestoreLockWait);
    EXPECT_TRUE(swap.held()) << swap.error();
    note("restore");
  });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!gate_closed() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!gate_closed()) {
    running.release();
    restore.join();
    FAIL() << "the restore does not wait for the running request";
  }

  std::thread late([&] {
    const SwapLock request(db_, SwapLock::Mode::Shared, kHostLockWait);
    EXPECT_TRUE(request.held()) << request.error();
    note("late request");
  });
  // A late request let in would be quick; give it the time it would need.
  const auto grace = Clock::now() + std::chrono::milliseconds(200);
  while (!noted("late request") && Clock::now() < grace)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  note("running request done");
  running.release();
  restore.join();
  late.join();
  EXPECT_EQ(order, (std::vector<std::string>{"running request done", "restore", "late request"}));
}

// A holder that never lets go (a stopped process) keeps no one waiting past their bound: the
// restore gives up, and the requests it held up at the gate then get in.
TEST_F(SwapLockTest, WaitsEndAtTheirBoundAndARestoreThatGivesUpLetsTheRequestsIn) {
  const SwapLock stopped(db_, SwapLock::Mode::Shared, std::chrono::milliseconds(0));
  ASSERT_TRUE(stopped.held()) << stopped.error();

  const auto restore_wait = std::chrono::milliseconds(600);
  std::thread restore([&] {
    const auto began = Clock::now();
    const SwapLock swap(db_, SwapLock::Mode::Exclusive, restore_wait);
    EXPECT_FALSE(swap.held());
    EXPECT_TRUE(swap.timed_out());
    EXPECT_GE(Clock::now() - began, restore_wait);
  });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!gate_closed() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(gate_closed());

  // Held up at the gate while the restore waits, then in.
  const auto began = Clock::now();
  const SwapLock request(db_, SwapLock::Mode::Shared, std::chrono::seconds(10));
  EXPECT_TRUE(request.held()) << request.error();
  restore.join();
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));

  // A request held up by a restore that keeps the store longer than the request waits.
  const SwapLock swap(db_, SwapLock::Mode::Exclusive, std::chrono::milliseconds(0));
  EXPECT_FALSE(swap.held()) << "shared holders are still in";
  const SwapLock late(db_, SwapLock::Mode::Shared, std::chrono::milliseconds(0));
  EXPECT_TRUE(late.held()) << "no restore waits, so the gate is open";
}

TEST_F(SwapLockTest, ALockFileThatCannotBeUsedIsNotTakenForABusyOne) {
  fs::create_directory(swap_lock_path(db_));
  for (auto mode : {SwapLock::Mode::Shared, SwapLock::Mode::Exclusive}) {
    const SwapLock lock(db_, mode, std::chrono::milliseconds(50));
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.timed_out());
    EXPECT_EQ(lock.error(), std::strerror(EISDIR));
  }
}

TEST_F(SwapLockTest, ASwapIsUnfinishedWhileTheMarkerSaysItBeganAndTheBackupsCopyWaits) {
  const fs::path marker = dir_ / "pending_restore.json";
  const fs::path incoming = incoming_copy_path(db_);
  EXPECT_EQ(incoming, dir_ / "quorvelline.db.restore_tmp");
  struct Case {
    const char* name;
    const char* marker;  // nullptr: none
    bool incoming;
    bool unfinished;
  };
  const char* const begun = R"({"backup_path":"/b.db","safety_copy_made":true,"swap_begun":true})";
  const std::vector<Case> cases = {
      {"nothing pending", nullptr, false, false},
      {"a copy left without a marker", nullptr, true, false},
      {"pending, copy made", R"({"backup_path":"/b.db"})", true, false},
      {"safety copy made", R"({"backup_path":"/b.db","safety_copy_made":true})", true, false},
      {"swap begun", begun, true, true},
      {"swap begun and the copy renamed over the store", begun, false, false},
      {"a marker that is no restore's", "not json", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(marker);
    fs::remove(incoming);
    if (c.marker) {
      std::FILE* f = std::fopen(marker.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.marker, f);
      std::fclose(f);
    }
    if (c.incoming) std::fclose(std::fopen(incoming.c_str(), "w"));
    EXPECT_EQ(swap_unfinished(db_), Result<bool>(c.unfinished));
  }
  // A marker that cannot be read cannot tell.
  fs::remove(marker);
  fs::create_directory(marker);
  std::fclose(std::fopen(incoming.c_str(), "w"));
  EXPECT_FALSE(swap_unfinished(db_));
}

}  // namespace
}  // namespace quorvelline::store
