#include "core/store/swap_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ai/config_file.h"
#include "core/json/reader.h"

namespace quorvelline::store {

namespace {

using Clock = std::chrono::steady_clock;

// Two bytes of the lock file, locked per open file (released when it is closed, also when the
// process ends). Everyone takes the gate before the store byte; a shared holder lets go of the
// gate once it has the store byte, the restore keeps it, so requests arriving while it waits for
// the running ones queue at the gate.
constexpr off_t kGate = 0;
constexpr off_t kStore = 1;

enum class Outcome { Locked, Busy, Failed };

// The kernel's waiting lock has no deadline, so the wait is a poll: short at first, as the holders
// are mostly quick, then at most every 20 ms.
Outcome set_lock(int fd, short type, off_t byte, Clock::time_point deadline) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  auto pause = std::chrono::microseconds(250);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &range) == 0) return Outcome::Locked;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return Outcome::Failed;
    const auto now = Clock::now();
    if (now >= deadline) return Outcome::Busy;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

std::filesystem::path swap_lock_path(const std::filesystem::path& db_path) {
  std::filesystem::path p = db_path;
  p += ".swap_lock";
  return p;
}

std::filesystem::path incoming_copy_path(const std::filesystem::path& db_path) {
  std::filesystem::path p = db_path;
  p += ".restore_tmp";
  return p;
}

SwapLock::SwapLock(const std::filesystem::path& db_path, Mode mode, std::chrono::milliseconds wait) {
  fd_ = ::open(swap_lock_path(db_path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  const auto deadline = Clock::now() + wait;
  Outcome outcome = Outcome::Locked;
  if (mode == Mode::Exclusive) {
    outcome = set_lock(fd_, F_WRLCK, kGate, deadline);
    if (outcome == Outcome::Locked) outcome = set_lock(fd_, F_WRLCK, kStore, deadline);
  } else {
    outcome = set_lock(fd_, F_RDLCK, kGate, deadline);
    if (outcome == Outcome::Locked) outcome = set_lock(fd_, F_RDLCK, kStore, deadline);
    if (outcome == Outcome::Locked) outcome = set_lock(fd_, F_UNLCK, kGate, deadline);
  }
  if (outcome == Outcome::Locked) return;
  timed_out_ = outcome == Outcome::Busy;
  error_ = timed_out_ ? fmt::format("another process held it for {} ms", wait.count()) : std::strerror(errno);
  release();
}

SwapLock::SwapLock(SwapLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      timed_out_(std::exchange(other.timed_out_, false)),
      error_(std::move(other.error_)) {}

SwapLock& SwapLock::operator=(SwapLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    timed_out_ = std::exchange(other.timed_out_, false);
    error_ = std::move(other.error_);
  }
  return *this;
}

void SwapLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<bool> swap_unfinished(const std::filesystem::path& db_path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(incoming_copy_path(db_path), ec)))
    return false;
  const auto marker = db_path.parent_path() / kRestoreMarkerName;
  auto text = ai::read_text_file(marker);
  if (!text) return fail(AppError::database(fmt::format("Failed to read restore marker: {}", text.error())));
  if (!*text) return false;
  // A marker that is not this shape was never written by a restore that began to swap.
  auto parsed = json::parse_value(**text);
  if (!parsed || !parsed->is_object()) return false;
  auto begun = parsed->find(std::string(kSwapBegunKey));
  return begun != parsed->end() && *begun == true;
}

}  // namespace quorvelline::store
