#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/model/error.h"
#include "core/store/sql.h"
#include "core/store/swap_lock.h"

namespace quorvelline::host {

// The host's one connection to the store, kept on the file that is at the store path now.
//
// The browser may keep one host running for hours. Meanwhile a restore, carried out when the
// desktop app starts, renames the backup's copy over the store path and drops the log files
// beside it. A connection left on the replaced file, or on a log that was dropped, would go on
// answering from it and writing into it, and every write would be lost with it. The host's part
// in the restore protocol is written down in core/store/swap_lock.h.
class HostStore {
 public:
  // Opens the file at `path` (created when missing, the directory too) and brings it to the
  // current schema. The error's message starts with the step that failed: "Failed to open
  // encrypted database: " or "Failed to initialize database: ". While a restore holds the store or
  // has left a swap unfinished, nothing is opened yet: the first request that uses the store does it.
  static Result<HostStore> open(std::filesystem::path path);

  // One request's use of the store. While it is held a restore does not replace the file; a
  // restore under way is waited for first.
  class Use {
   public:
    store::Connection& db() const { return *db_; }
    // The request is done with the store: a restore may go on. The connection is not used after.
    void release() { lock_.release(); }

   private:
    friend class HostStore;
    Use(store::SwapLock lock, store::Connection* db) : lock_(std::move(lock)), db_(db) {}
    store::SwapLock lock_;
    store::Connection* db_;
  };

  // The store's swap lock, shared, then the connection to the file at the path now (current()).
  // Without the lock, or while a restore's swap is unfinished, the answer is an error and the
  // store is not touched.
  Result<Use> use();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit HostStore(std::filesystem::path path) : path_(std::move(path)) {}
  // The connection to the file at the path now: the open one while the path still names its file
  // (one stat), else a connection to the file found there, or to a new one made and migrated as at
  // start when the path is gone. The replaced file is closed before anything else: nothing is read
  // from or written to it again, also when opening the new one fails (then the error comes back and
  // the next call tries again).
  Result<store::Connection*> current();
  Result<void> reopen();

  std::filesystem::path path_;
  store::Connection db_;
  // The open file's device and inode, and its log's (0 when it had none).
  dev_t device_ = 0;
  ino_t inode_ = 0;
  dev_t wal_device_ = 0;
  ino_t wal_inode_ = 0;
};

// The answers of a request that could not use the store.
inline constexpr std::string_view kStoreBusyMessage =
    "The bookmark library is busy: a restore of a backup is under way. Please try again in a moment.";
inline constexpr std::string_view kSwapUnfinishedMessage =
    "A restore of a backup is waiting for the desktop app to finish it. Please open the app, then try "
    "again.";

}  // namespace quorvelline::host
