#include "app/backup/restore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/backup/backup.h"
#include "core/ai/config_file.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/log/logging.h"
#include "core/paths/paths.h"
#include "core/store/db.h"
#include "core/store/sql.h"
#include "core/store/swap_lock.h"
#include "core/time/timestamp.h"

namespace quorvelline::backup {

namespace fs = std::filesystem;

namespace {

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
  fs::path out = p;
  out += std::string(suffix);
  return out;
}

bool exists_following_links(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Removes a file that may be absent; other failures come back as the system's text.
std::optional<std::string> remove_if_present(const fs::path& p) {
  if (::unlink(p.c_str()) == 0 || errno == ENOENT) return std::nullopt;
  return std::string(std::strerror(errno));
}

// Copies the file's bytes to `to` (created 0600 or truncated) and syncs them to disk.
std::optional<std::string> copy_synced(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::string(std::strerror(errno));
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return std::string(std::strerror(err));
  }
  auto give_up = [&](int err) {
    ::close(in);
    ::close(out);
    return std::optional<std::string>(std::strerror(err));
  };
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return give_up(errno);
      }
      done += w;
    }
  }
  if (::fsync(out) != 0) return give_up(errno);
  ::close(in);
  if (::close(out) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

// Folds the write-ahead log into the database file so that a copy of the file alone holds every
// commit. Best effort: an unreadable or busy database is copied as it is, its log beside it.
void checkpoint(const fs::path& db_path) {
  auto conn = store::open_encrypted_db(db_path);
  if (!conn) return;
  (void)conn->query_row("PRAGMA wal_checkpoint(TRUNCATE)", {}, [](const store::Row&) { return 0; });
}

std::uintmax_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// An exclusive lock on the restore's lock file in the data directory, across processes; released
// when it goes out of scope or the process ends.
class MarkerLock {
 public:
  // Without `wait` the lock is tried once; with it, tried until the wait runs out.
  MarkerLock(const fs::path& data_dir, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    fd_ = ::open((data_dir / kRestoreLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int rc = 0;
    for (;;) {
      rc = ::flock(fd_, LOCK_EX | LOCK_NB);
      if (rc == 0 || (errno != EINTR && errno != EWOULDBLOCK)) break;
      if (errno == EWOULDBLOCK) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (rc != 0) {
      busy_ = errno == EWOULDBLOCK;
      error_ = std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
    }
  }
  MarkerLock(const MarkerLock&) = delete;
  MarkerLock& operator=(const MarkerLock&) = delete;
  ~MarkerLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool held() const { return fd_ >= 0; }
  // Another holder kept it (for the whole wait).
  bool busy() const { return busy_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
  std::string error_;
};

bool marker_present(const fs::path& marker) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(marker, ec));
}

constexpr std::string_view kSelfRestoreMessage = "Cannot restore the database in use onto itself";
// Added to the marker once the safety copy is complete, before the database is replaced.
constexpr std::string_view kSafetyCopyMadeKey = "safety_copy_made";
// Why the last start did not carry the restore out: {"reason": ..., "detail": ...}.
constexpr std::string_view kPostponedKey = "postponed";
constexpr std::string_view kRestorePostponedMarkerBusyMessage =
    "Restore postponed to the next start: its marker is held by another process";
constexpr std::string_view kRestorePostponedBusyMessage =
    "Restore postponed to the next start: the store was in use by another program for too long";
constexpr std::string_view kRestorePostponedLockMessage =
    "Restore postponed to the next start: the store's lock cannot be used";

}  // namespace

nlohmann::ordered_json to_json(const PendingRestore& pending) {
  auto or_null = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(); };
  nlohmann::ordered_json out;
  out["backupPath"] = pending.backupPath;
  out["bookmarkCount"] = or_null(pending.bookmarkCount);
  out["createdAt"] = or_null(pending.createdAt);
  out["postponedReason"] = or_null(pending.postponedReason);
  out["postponedDetail"] = or_null(pending.postponedDetail);
  return out;
}

nlohmann::ordered_json to_json(const RestoreResult& result) {
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["message"] = result.message;
  out["restoredCount"] = result.restoredCount ? nlohmann::ordered_json(*result.restoredCount) : nullptr;
  return out;
}

fs::path safety_copy_path(const fs::path& db_path) {
  fs::path p = db_path;
  return p.replace_extension("db.pre_restore_backup");
}
fs::path wal_path(const fs::path& db_path) {
  fs::path p = db_path;
  return p.replace_extension("db-wal");
}
fs::path shm_path(const fs::path& db_path) {
  fs::path p = db_path;
  return p.replace_extension("db-shm");
}

Result<RestoreResult> schedule_restore(const fs::path& data_dir, const fs::path& db_path,
                                       const std::string& backup_path) {
  if (!exists_following_links(backup_path)) return fail(AppError::not_found("Backup file not found"));
  if (same_file(backup_path, db_path)) return fail(AppError::validation(std::string(kSelfRestoreMessage)));

  std::int32_t count = 0;
  {
    auto conn = store::open_encrypted_db(backup_path);
    if (!conn) return fail(AppError::database(fmt::format("Invalid backup file: {}", conn.error().message)));
    // Opening does not test the key; reading the table does.
    auto n = conn->query_value<std::int32_t>("SELECT COUNT(*) FROM bookmarks");
    if (!n) return fail(AppError::validation("Backup does not contain valid bookmarks table"));
    count = *n;
  }

  // Not while a restore is carried out: it removes the marker when it ends, this one with it.
  const MarkerLock lock(data_dir);
  if (lock.busy()) return fail(AppError::validation(std::string(kRestoreInProgressMessage)));
  if (!lock.held()) {
    return fail(AppError::database(fmt::format("Failed to create restore marker: {}", lock.error())));
  }
  nlohmann::ordered_json marker;
  marker["backup_path"] = backup_path;
  marker["bookmark_count"] = count;
  marker["created_at"] = timeutil::now_rfc3339();
  auto written = ai::write_file_atomically(data_dir / kRestoreMarkerName, json::dump_compact(marker));
  if (!written) {
    return fail(
        AppError::database(fmt::format("Failed to create restore marker: {}", written.error().message)));
  }
  log::logger("quorvelline_app_lib::backup")
      ->debug("Restore of {} ({} bookmarks) scheduled for the next start", backup_path, count);
  return RestoreResult{true, std::string(kRestoreScheduledMessage), count};
}

Result<bool> execute_pending_restore(const fs::path& data_dir, const fs::path& db_path,
                                     const RestoreStepHook& at_step) {
  auto step = [&](RestoreStep s) {
    if (at_step) at_step(s);
  };
  const fs::path marker = data_dir / kRestoreMarkerName;
  const fs::path incoming = store::incoming_copy_path(db_path);
  const auto restore_log = log::logger("quorvelline_app_lib::backup");
  // A backup's copy that no marker names is what a restore left when it ended without putting it
  // in place; nothing will ever take it. (Only this app makes it, and one app runs per data
  // directory.)
  auto drop_leftover_copy = [&] {
    if (!exists_following_links(incoming)) return;
    if (auto err = remove_if_present(incoming))
      restore_log->warn("Could not remove {}, a copy of a backup that no restore names: {}",
                        incoming.string(), *err);
    else
      restore_log->warn("Removed {}, a copy of a backup that no restore names", incoming.string());
  };
  if (!marker_present(marker)) {
    drop_leftover_copy();
    return false;
  }
  // Held to the end, so the marker is neither replaced nor withdrawn halfway. Without a lock file
  // the restore goes on as it would alone.
  const MarkerLock lock(data_dir, store::kRestoreLockWait);
  if (lock.busy()) {
    // Only this app writes or carries out the marker and one app runs per data directory, so the
    // holder is some other program. A swap left unfinished is finished all the same: the store at
    // the path is about to be replaced, and whatever this start saved into it the next would drop.
    auto unfinished = store::swap_unfinished(db_path);
    if (!unfinished || !*unfinished)
      return fail(AppError::database(std::string(kRestorePostponedMarkerBusyMessage)));
    restore_log->warn(
        "Finishing the restore's swap without its marker's lock: another program held it for {} ms",
        store::kRestoreLockWait.count());
  } else if (!lock.held()) {
    restore_log->warn("Restore goes on without its lock: {}", lock.error());
  }
  if (!marker_present(marker)) {
    drop_leftover_copy();
    return false;
  }

  // A directory, or a file that is not a marker, was never written by a restore (markers are
  // written whole): it names no backup, so no copy of one is waiting for it. It stays, and every
  // start says so again.
  if (std::error_code ec; fs::is_directory(fs::symlink_status(marker, ec))) drop_leftover_copy();
  auto text = ai::read_text_file(marker);
  if (!text) return fail(AppError::database(fmt::format("Failed to read restore marker: {}", text.error())));
  if (!*text) return false;
  auto parsed = json::parse_value(**text);
  if (!parsed) {
    drop_leftover_copy();
    return fail(AppError::database(fmt::format("Invalid restore marker: {}", parsed.error().to_string())));
  }
  const nlohmann::json& value = *parsed;
  if (!value.is_object() || !value.contains("backup_path") || !value["backup_path"].is_string()) {
    drop_leftover_copy();
    return fail(AppError::validation("Invalid backup path in marker"));
  }
  const fs::path backup = value["backup_path"].get<std::string>();
  restore_log->debug("A restore of {} is pending", backup.string());
  auto drop_marker = [&] { (void)remove_if_present(marker); };
  const fs::path safety = safety_copy_path(db_path);
  const fs::path safety_wal = with_suffix(safety, "-wal");
  auto done = [&] {
    drop_marker();
    log::logger("quorvelline_app_lib::backup")->info("Database restored from backup: {}", backup.string());
    return true;
  };

  // Records a step in the marker, beside those recorded before, for a start that ends inside the
  // restore.
  nlohmann::ordered_json progress = nlohmann::ordered_json::parse(value.dump());
  progress.erase(std::string(kPostponedKey));
  auto write_progress = [&]() -> std::optional<std::string> {
    auto written = ai::write_file_atomically(marker, json::dump_compact(progress));
    if (!written) return written.error().message;
    return std::nullopt;
  };
  auto mark = [&](std::string_view key) {
    progress[std::string(key)] = true;
    return write_progress();
  };

  // Held from before the database is copied aside until the backup is renamed over it: a host
  // request waits meanwhile and then finds the restored file, so none commits into the replaced
  // one after its copy. The whole protocol is written down in core/store/swap_lock.h.
  std::optional<store::SwapLock> swap_lock;
  auto hold_off_hosts = [&] {
    swap_lock.emplace(db_path, store::SwapLock::Mode::Exclusive, store::kRestoreLockWait);
    return swap_lock->held();
  };
  // Without the lock nothing is replaced: the database stays as it is for this start, and the
  // marker says why, for the user, until a later start carries the restore out.
  auto postpone = [&](bool keep_incoming) -> Result<bool> {
    const bool busy = swap_lock->timed_out();
    nlohmann::ordered_json why;
    why["reason"] = std::string(busy ? kPostponedStoreBusy : kPostponedLockUnavailable);
    why["detail"] = swap_lock->error();
    progress[std::string(kPostponedKey)] = std::move(why);
    if (auto err = write_progress()) restore_log->warn("The restore marker was not updated: {}", *err);
    if (!keep_incoming) (void)remove_if_present(incoming);
    return fail(
        AppError::database(busy ? std::string(kRestorePostponedBusyMessage)
                                : fmt::format("{}: {}", kRestorePostponedLockMessage, swap_lock->error())));
  };

  // Puts the copied backup in place of the database.
  auto swap = [&]() -> Result<bool> {
    const bool had_db = exists_following_links(db_path);
    // The database stays: its commits still in a log went with the safety copy, and the marker goes
    // before the backup's copy, so no later start takes the copy's absence for a finished swap.
    auto give_up = [&](const std::string& err) -> Result<bool> {
      if (had_db && size_or_zero(safety_wal) > 0 && !exists_following_links(wal_path(db_path)))
        (void)copy_synced(safety_wal, wal_path(db_path));
      drop_marker();
      (void)remove_if_present(incoming);
      return fail(AppError::database(fmt::format("Restore failed: {}", err)));
    };
    // Once the logs are gone the database lacks what they held (the safety copy has it): a start
    // that ends here must not copy it aside again, and no host may write into it.
    if (auto err = mark(store::kSwapBegunKey)) return give_up(*err);
    // A log left beside the restored file would be replayed into it.
    for (const fs::path& stale : {wal_path(db_path), shm_path(db_path)}) {
      if (auto err = remove_if_present(stale)) return give_up(*err);
    }
    step(RestoreStep::LogsDropped);
    if (::rename(incoming.c_str(), db_path.c_str()) != 0) return give_up(std::strerror(errno));
    paths::sync_directory(db_path.has_parent_path() ? db_path.parent_path() : fs::path("."));
    restore_log->debug("The backup's copy is in place of {}", db_path.string());
    step(RestoreStep::Swapped);
    return done();
  };

  // A start that ended inside this restore left the marker saying the safety copy was made. The
  // backup's copy beside the database is gone once it has been put in place: the restore is done.
  // While it is still there the database has not been replaced, and hosts may have saved into it
  // since: it is copied aside again, unless the swap had begun dropping its logs.
  const bool begun = value.contains(kSafetyCopyMadeKey) && value[kSafetyCopyMadeKey] == true;
  if (begun) {
    if (!exists_following_links(incoming)) return done();
    if (value.contains(store::kSwapBegunKey) && value[store::kSwapBegunKey] == true) {
      // The database may lack its logs and must not be opened as it is. No host writes into it
      // meanwhile (each reads the marker under the lock first), so the swap is finished even when
      // the lock is not had in time.
      if (!hold_off_hosts())
        restore_log->warn("Finishing the swap without the store's lock: {}", swap_lock->error());
      return swap();
    }
  } else {
    if (!exists_following_links(backup)) {
      drop_marker();
      return fail(AppError::not_found("Backup file no longer exists"));
    }
    if (same_file(backup, db_path)) {
      drop_marker();
      return fail(AppError::validation(std::string(kSelfRestoreMessage)));
    }

    // The backup is copied beside the database first and renamed over it last: a failure on the
    // way leaves the database as it was, and a process that still has the old file open keeps
    // writing to the old file rather than into the restored one.
    if (auto err = copy_synced(backup, incoming)) {
      drop_marker();
      (void)remove_if_present(incoming);
      return fail(AppError::database(fmt::format("Restore failed: {}", *err)));
    }
  }

  // A restore already begun keeps the backup's copy: its absence would read as a finished swap.
  if (!hold_off_hosts()) return postpone(begun);
  if (exists_following_links(db_path)) {
    checkpoint(db_path);
    std::optional<std::string> err = copy_synced(db_path, safety);
    // Commits the checkpoint could not fold in stay with the safety copy in its own log.
    if (!err)
      err = size_or_zero(wal_path(db_path)) > 0 ? copy_synced(wal_path(db_path), safety_wal)
                                                : remove_if_present(safety_wal);
    if (err) {
      if (!begun) (void)remove_if_present(incoming);
      return fail(AppError::database(fmt::format("Failed to create safety backup: {}", *err)));
    }
    (void)remove_if_present(with_suffix(safety, "-shm"));
    restore_log->debug("Kept the database as it was in {}", safety.string());
  }
  // From here on the database may be replaced at any moment; the marker says so first.
  if (!begun) {
    if (auto err = mark(kSafetyCopyMadeKey)) {
      (void)remove_if_present(incoming);
      return fail(AppError::database(fmt::format("Failed to create safety backup: {}", *err)));
    }
  }
  step(RestoreStep::SafetyCopyMade);
  return swap();
}

Result<std::optional<PendingRestore>> read_pending_restore(const fs::path& data_dir) {
  auto text = ai::read_text_file(data_dir / kRestoreMarkerName);
  if (!text) return fail(AppError::database(fmt::format("Failed to read restore marker: {}", text.error())));
  if (!*text) return std::optional<PendingRestore>();
  auto parsed = json::parse_value(**text);
  if (!parsed || !parsed->is_object()) return std::optional<PendingRestore>();
  const nlohmann::json& value = *parsed;
  auto path = value.find("backup_path");
  if (path == value.end() || !path->is_string()) return std::optional<PendingRestore>();
  PendingRestore pending;
  pending.backupPath = path->get<std::string>();
  // The other two members only inform; a marker without them is still carried out.
  if (auto count = value.find("bookmark_count"); count != value.end() && count->is_number_integer()) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (count->is_number_unsigned()
            ? count->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMax)
            : count->get<std::int64_t>() >= kMin && count->get<std::int64_t>() <= kMax)
      pending.bookmarkCount = static_cast<std::int32_t>(count->get<std::int64_t>());
  }
  if (auto at = value.find("created_at"); at != value.end() && at->is_string())
    pending.createdAt = at->get<std::string>();
  if (auto why = value.find(std::string(kPostponedKey)); why != value.end() && why->is_object()) {
    auto reason = why->find("reason");
    if (reason != why->end() && reason->is_string()) {
      pending.postponedReason = reason->get<std::string>();
      auto detail = why->find("detail");
      pending.postponedDetail = detail != why->end() && detail->is_string() ? detail->get<std::string>() : "";
    }
  }
  return std::optional<PendingRestore>(std::move(pending));
}

Result<void> cancel_pending_restore(const fs::path& data_dir) {
  const fs::path marker = data_dir / kRestoreMarkerName;
  if (!marker_present(marker)) return {};
  const MarkerLock lock(data_dir);
  if (lock.busy()) return fail(AppError::validation(std::string(kRestoreInProgressMessage)));
  if (!lock.held()) {
    return fail(AppError::database(fmt::format("Failed to withdraw restore marker: {}", lock.error())));
  }
  auto text = ai::read_text_file(marker);
  if (!text) return fail(AppError::database(fmt::format("Failed to read restore marker: {}", text.error())));
  if (!*text) return {};
  if (auto parsed = json::parse_value(**text); parsed && parsed->is_object()) {
    if (auto begun = parsed->find(std::string(kSafetyCopyMadeKey)); begun != parsed->end() && *begun == true)
      return fail(AppError::validation(std::string(kRestoreInProgressMessage)));
  }
  if (auto err = remove_if_present(marker)) {
    return fail(AppError::database(fmt::format("Failed to withdraw restore marker: {}", *err)));
  }
  paths::sync_directory(data_dir);
  return {};
}

}  // namespace quorvelline::backup
