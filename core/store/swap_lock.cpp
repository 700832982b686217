#include "core/store/swap_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvelline::store {

namespace {

// Two bytes of the lock file, locked per open file (released when it is closed, also when the
// process ends). Everyone takes the gate before the store byte; a shared holder lets go of the
// gate once it has the store byte, the restore keeps it, so requests arriving while it waits for
// the running ones queue at the gate.
constexpr off_t kGate = 0;
constexpr off_t kStore = 1;

bool set_lock(int fd, short type, off_t byte) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  int rc = 0;
  do {
    rc = ::fcntl(fd, F_OFD_SETLKW, &range);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

std::filesystem::path swap_lock_path(const std::filesystem::path& db_path) {
  std::filesystem::path p = db_path;
  p += ".swap_lock";
  return p;
}

SwapLock::SwapLock(const std::filesystem::path& db_path, Mode mode) {
  fd_ = ::open(swap_lock_path(db_path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  const bool locked =
      mode == Mode::Exclusive
          ? set_lock(fd_, F_WRLCK, kGate) && set_lock(fd_, F_WRLCK, kStore)
          : set_lock(fd_, F_RDLCK, kGate) && set_lock(fd_, F_RDLCK, kStore) && set_lock(fd_, F_UNLCK, kGate);
  if (!locked) {
    error_ = std::strerror(errno);
    release();
  }
}

SwapLock::SwapLock(SwapLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

SwapLock& SwapLock::operator=(SwapLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

void SwapLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace quorvelline::store
