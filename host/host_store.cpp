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

}  // namespace

Result<HostStore> HostStore::open(std::filesystem::path path) {
  HostStore opened(std::move(path));
  if (auto r = opened.reopen(); !r) return fail(r.error());
  return opened;
}

Result<HostStore::Use> HostStore::use() {
  store::SwapLock lock(path_, store::SwapLock::Mode::Shared);
  if (!lock.held()) log::logger(kTarget)->warn("Using the store without its lock: {}", lock.error());
  auto db = current();
  if (!db) return fail(db.error());
  return Use(std::move(lock), *db);
}

Result<store::Connection*> HostStore::current() {
  struct stat st {};
  if (db_ && ::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) return &db_;
  log::logger(kTarget)->info("The store at {} is not the file the host has open; opening it again",
                             text::debug_str(path_.string()));
  if (auto r = reopen(); !r) return fail(r.error());
  return &db_;
}

Result<void> HostStore::reopen() {
  // The engine leaves a replaced file's log alone on close: it would otherwise fold it into the
  // replaced file and delete the log now beside the new one, by name.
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
    db_ = std::move(*db);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return {};
  }
  return fail(
      AppError::database("Failed to open encrypted database: the file kept changing while it was opened"));
}

}  // namespace quorvelline::host
