#include "core/store/swap_lock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
  SwapLock running(db_, SwapLock::Mode::Shared);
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
    const SwapLock swap(db_, SwapLock::Mode::Exclusive);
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
    const SwapLock request(db_, SwapLock::Mode::Shared);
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

}  // namespace
}  // namespace quorvelline::store
