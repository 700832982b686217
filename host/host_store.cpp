#include "host/host_store.h"

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "core/log/logging.h"
#include "core/paths/paths.h"
#include "core/store/db.h"
#include "core/text/text.h"

namespace quorvelline::host {

namespace {

constexpr std::string_view kTarget = "quorvelline_native_host";
// A file replaced again while it is being opened is opened again, a few times at most.
constexpr int kOpenAttempts = 3;
// How long a statement waits for the other program's write: a save must outlast the one-time index
// builds a start runs on a large library (seconds, each holding the write lock whole), and still be
// answered well before the browser gives up on the host.
constexpr int kWriteWaitMs = 20'000;

std::filesystem::path wal_path(const std::filesystem::path& db_path) {
  std::filesystem::path p = db_path;
  p += "-wal";
  return p;
}

}  // namespace

Result<HostStore> HostStore::open(std::filesystem::path path) {
  HostStore opened(std::move(path));
  (void)paths::create_data_dir(opened.path_.parent_path());
  // Not waited for here: the first request waits, and answers within its own bound.
  store::SwapLock lock(opened.path_, store::SwapLock::Mode::Shared, std::chrono::milliseconds(0));
  std::string not_now;
  if (!lock.held()) {
    not_now = "its lock: " + lock.error();
  } else if (auto unfinished = store::swap_unfinished(opened.path_); !unfinished) {
    not_now = unfinished.error().message;
  } else if (*unfinished) {
    not_now = "a restore's swap is unfinished";
  }
  if (!not_now.empty()) {
    log::logger(kTarget)->info("The store is not opened at start ({}); the first request opens it", not_now);
    return opened;
  }
  if (auto r = opened.reopen(); !r) return fail(r.error());
  return opened;
}

Result<HostStore::Use> HostStore::use() {
  // The lock file lives beside the store: a directory removed meanwhile is made again, as the store
  // would be.
  (void)paths::create_data_dir(path_.parent_path());
  store::SwapLock lock(path_, store::SwapLock::Mode::Shared, store::kHostLockWait);
  if (!lock.held()) {
    log::logger(kTarget)->warn("The store's lock was not had: {}", lock.error());
    if (lock.timed_out()) return fail(AppError::database(std::string(kStoreBusyMessage)));
    return fail(AppError::database(fmt::format("Failed to lock the bookmark library: {}", lock.error())));
  }
  auto unfinished = store::swap_unfinished(path_);
  if (!unfinished) return fail(unfinished.error());
  if (*unfinished) {
    log::logger(kTarget)->warn("A restore's swap of {} is unfinished; the store is left alone",
                               text::debug_str(path_.string()));
    return fail(AppError::database(std::string(kSwapUnfinishedMessage)));
  }
  auto db = current();
  if (!db) return fail(db.error());
  return Use(std::move(lock), *db);
}

Result<store::Connection*> HostStore::current() {
  struct stat st {};
  struct stat wal {};
  // While the connection is open no other process may delete its log, so another log (or none)
  // beside the file means a restore dropped it.
  const bool wal_same = ::stat(wal_path(path_).c_str(), &wal) == 0
                            ? wal.st_dev == wal_device_ && wal.st_ino == wal_inode_
                            : wal_inode_ == 0;
  if (db_ && ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_ && wal_same)
    return &db_;
  log::logger(kTarget)->info("The store at {} is not the file the host has open; opening it again",
                             text::debug_str(path_.string()));
  if (auto r = reopen(); !r) return fail(r.error());
  return &db_;
}

Result<void> HostStore::reopen() {
  // Closing must not fold the old log into the file, nor delete by name the log now beside it.
  if (db_) sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  db_ = store::Connection();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (std::error_code ec = paths::create_data_dir(path_.parent_path())) {
      return fail(AppError::database(fmt::format("Failed to open encrypted database: {}", ec.message())));
    }
    auto db = store::open_encrypted_db(path_);
    if (!db) {
      return fail(
          AppError::database(fmt::format("Failed to open encrypted database: {}", db.error().message)));
    }
    sqlite3_busy_timeout(db->handle(), kWriteWaitMs);
    if (auto init = store::init_db(*db); !init) {
      return fail(AppError::database(fmt::format("Failed to initialize database: {}", init.error().message)));
    }
    // The path's file now, and whether the engine's open file is still that one (it compares the
    // inode it opened with the path's): a file renamed over the path meanwhile is opened again.
    struct stat st {};
    int moved = 1;
    if (::stat(path_.c_str(), &st) != 0 ||
        sqlite3_file_control(db->handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0)
      continue;
    struct stat wal {};
    const bool has_wal = ::stat(wal_path(path_).c_str(), &wal) == 0;
    db_ = std::move(*db);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    wal_device_ = has_wal ? wal.st_dev : 0;
    wal_inode_ = has_wal ? wal.st_ino : 0;
    return {};
  }
  return fail(
      AppError::database("Failed to open encrypted database: the file kept changing while it was opened"));
}

}  // namespace quorvelline::host
