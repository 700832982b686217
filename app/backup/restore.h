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

namespace quorvelline::backup {

inline constexpr std::string_view kRestoreMarkerName = "pending_restore.json";
inline constexpr std::string_view kRestoreScheduledMessage =
    "Restore scheduled. Please restart the application.";

struct RestoreResult {
  bool success = true;
  std::string message;
  std::optional<std::int32_t> restoredCount;
};
nlohmann::ordered_json to_json(const RestoreResult& result);

// <db>.pre_restore_backup, <db>-wal, <db>-shm of a database path "....db".
std::filesystem::path safety_copy_path(const std::filesystem::path& db_path);
std::filesystem::path wal_path(const std::filesystem::path& db_path);
std::filesystem::path shm_path(const std::filesystem::path& db_path);

// Checks that the backup opens under the database passphrase and holds a bookmarks table, then
// writes the marker into data_dir. The live database and the previous safety copy are refused as
// sources. Does not touch the live database.
Result<RestoreResult> schedule_restore(const std::filesystem::path& data_dir,
                                       const std::filesystem::path& db_path, const std::string& backup_path);

// Points inside a restore where a process may end, for tests that end it there.
enum class RestoreStep {
  SafetyCopyMade,  // the safety copy is complete, the database not yet replaced
  Swapped,         // the backup is in place, the marker not yet removed
};
using RestoreStepHook = std::function<void(RestoreStep)>;

// Carries out a scheduled restore: true when the backup was put in place, false when none was
// pending. Keeps the replaced database as the safety copy. A restore that an earlier start began
// and did not finish is finished, its safety copy left as it is. Call before anything in this
// process opens the database.
Result<bool> execute_pending_restore(const std::filesystem::path& data_dir,
                                     const std::filesystem::path& db_path,
                                     const RestoreStepHook& at_step = {});

}  // namespace quorvelline::backup
