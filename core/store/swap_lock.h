#pragma once

// Keeps the store file at a path in place across processes. A restore renames a backup over the
// store path; a process that still has the replaced file open would commit into it, and every
// such commit made after the restore copied the file aside would be lost. So the restore replaces
// the file only while it holds this lock exclusively, and each host request that uses the store
// holds it shared and only then looks which file is at the path.

#include <filesystem>
#include <string>

namespace quorvelline::store {

class SwapLock {
 public:
  enum class Mode { Shared, Exclusive };

  // Waits for the lock in "<db>.swap_lock" (created 0600 when missing). An exclusive waiter lets
  // no new shared holder in, so a stream of host requests cannot keep a restore waiting.
  SwapLock(const std::filesystem::path& db_path, Mode mode);
  SwapLock(SwapLock&& other) noexcept;
  SwapLock& operator=(SwapLock&& other) noexcept;
  SwapLock(const SwapLock&) = delete;
  SwapLock& operator=(const SwapLock&) = delete;
  ~SwapLock() { release(); }

  bool held() const { return fd_ >= 0; }
  // Why it is not held: the system's text.
  const std::string& error() const { return error_; }
  void release();

 private:
  int fd_ = -1;
  std::string error_;
};

std::filesystem::path swap_lock_path(const std::filesystem::path& db_path);

}  // namespace quorvelline::store
