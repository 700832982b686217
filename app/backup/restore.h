#pragma once

// Restoring a backup happens in two halves: while the application runs, a marker file names the
// chosen backup; at the next start, before the database is opened, the backup is put in place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/model/error.h"
#include "core/store/swap_lock.h"

namespace quorvelline::backup {

inline constexpr std::string_view kRestoreMarkerName = store::kRestoreMarkerName;
inline constexpr std::string_view kRestoreScheduledMessage =
    "Restore scheduled. Please restart the application.";
// Held by whoever writes, withdraws or carries out the marker, in any process.
inline constexpr std::string_view kRestoreLockName = "pending_restore.lock";
inline constexpr std::string_view kRestoreInProgressMessage = "A restore is in progress";

struct RestoreResult {
  bool success = true;
  std::string message;
  std::optional<std::int32_t> restoredCount;
};
nlohmann::ordered_json to_json(const RestoreResult& result);

// Why a start did not carry a pending restore out (it is tried again at the next start).
inline constexpr std::string_view kPostponedStoreBusy = "store_busy";
inline constexpr std::string_view kPostponedLockUnavailable = "store_lock_unavailable";

// A restore waiting for the next start, as its marker names it.
struct PendingRestore {
  std::string backupPath;
  std::optional<std::int32_t> bookmarkCount;
  std::optional<std::string> createdAt;
  // Set when a start already tried and postponed it: one of the reasons above, and the system's
  // text.
  std::optional<std::string> postponedReason;
  std::optional<std::string> postponedDetail;
  bool operator==(const PendingRestore&) const = default;
};
nlohmann::ordered_json to_json(const PendingRestore& pending);

// <db>.pre_restore_backup, <db>-wal, <db>-shm of a database path "....db".
std::filesystem::path safety_copy_path(const std::filesystem::path& db_path);
std::filesystem::path wal_path(const std::filesystem::path& db_path);
std::filesystem::path shm_path(const std::filesystem::path& db_path);

// Checks that the backup opens under the database passphrase and holds a bookmarks table, then
// writes the marker into data_dir. The live database and the previous safety copy are refused as
// sources. Does not touch the live database.
Result<RestoreResult> schedule_restore(const std::filesystem::path& data_dir,
                                       const std::filesystem::path& db_path, const std::string& backup_path);

// The restore the next start will carry out: nullopt without a marker, or with one that names no
// backup (the start refuses it and restores nothing).
Result<std::optional<PendingRestore>> read_pending_restore(const std::filesystem::path& data_dir);

// Withdraws the scheduled restore, so the next start keeps the current data; nothing pending is
// not an error. Refused while a restore is being carried out, and once one has begun: the
// database may already be the backup, and the next start finishes it.
Result<void> cancel_pending_restore(const std::filesystem::path& data_dir);

// Points inside a restore where a process may end, for tests that end it there.
enum class RestoreStep {
  SafetyCopyMade,  // the safety copy is complete, the database not yet replaced
  LogsDropped,     // the logs beside the database are gone, the backup not yet in place
  Swapped,         // the backup is in place, the marker not yet removed
};
using RestoreStepHook = std::function<void(RestoreStep)>;

// Carries out a scheduled restore: true when the backup was put in place, false when none was
// pending. Keeps the replaced database as the safety copy. A restore that an earlier start began
// and did not finish is finished; its safety copy is made again while the database is still the
// one it copied (a host may have saved into it since). Call before anything in this
// process opens the database; a host process that uses the store meanwhile is waited for, and
// waits in turn, while the database is copied aside and replaced. A host request that keeps the
// store longer than the restore waits, or a lock file that cannot be used, postpones the restore
// to a later start (an error; the marker records why and the database is left as it was).
Result<bool> execute_pending_restore(const std::filesystem::path& data_dir,
                                     const std::filesystem::path& db_path,
                                     const RestoreStepHook& at_step = {});

}  // namespace quorvelline::backup
