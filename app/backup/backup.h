#pragma once

// Backup settings, backup files and retention. Everything here runs on the calling thread; nothing
// here knows about windows or commands.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json/record.h"
#include "core/model/error.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::backup {

using Clock = std::chrono::system_clock;

inline constexpr std::string_view kConfigFileName = "backup_config.json";
inline constexpr std::string_view kBackupPrefix = "quorvelline_backup_";
inline constexpr std::string_view kBackupExtension = ".db";

struct BackupConfig {
  bool enabled = false;
  std::optional<std::string> backupDir;
  std::uint32_t intervalHours = 24;
  std::uint32_t maxBackups = 7;
  std::optional<std::string> lastBackupAt;

  bool operator==(const BackupConfig&) const = default;
};

struct BackupInfo {
  std::string filename;
  std::string path;
  std::uint64_t size = 0;
  std::string createdAt;
  std::optional<std::int32_t> bookmarkCount;
  bool isValid = false;
};

struct BackupResult {
  bool success = true;
  std::string message;
  std::optional<std::string> backupPath;
  std::uint64_t durationMs = 0;
};

struct CloudDirectory {
  std::string name;
  std::string path;
  std::string provider;
};

// Records as JSON objects, keys in their fixed order, every key written (absent values as null).
nlohmann::ordered_json to_json(const BackupConfig& config);
nlohmann::ordered_json to_json(const BackupInfo& info);
nlohmann::ordered_json to_json(const BackupResult& result);
nlohmann::ordered_json to_json(const CloudDirectory& dir);
nlohmann::ordered_json to_json(const std::vector<BackupInfo>& list);
nlohmann::ordered_json to_json(const std::vector<CloudDirectory>& list);

// The settings file: <data_dir>/backup_config.json. Loading never fails: a missing, unreadable or
// malformed file gives the defaults, and nothing is rewritten.
BackupConfig load_config(const std::filesystem::path& data_dir);
// Pretty JSON, two-space indentation, no final line feed; written to a temporary file in the same
// directory and renamed over the old one, so a crash never leaves half a file.
Result<void> save_config(const std::filesystem::path& data_dir, const BackupConfig& config);

// "quorvelline_backup_YYYYmmdd_HHMMSS.db" of the UTC time.
std::string backup_file_name(Clock::time_point at);

// Called now and then on the copying thread while the engine writes a backup, once the copy's
// snapshot is fixed and the database lock given back. Tests use it to hold a copy in the middle.
using CopyProgress = std::function<void()>;

// One compacted copy of the database, written by the engine into backup_dir, encrypted under the
// same key. Whatever is missing of backup_dir is created, private to the user; folders that exist
// keep their mode. The copy is read through a read-only connection of its own, from one snapshot
// taken under the database lock: it holds everything committed before the backup began and shows
// no command of this process half done, while writes go on as it is written. Backups of one
// process run one at a time.
Result<BackupResult> perform_backup(store::DbState& db, const std::filesystem::path& backup_dir,
                                    Clock::time_point now = Clock::now(), const CopyProgress& progress = {});

// The backups in the directory, newest first; a missing directory lists as empty.
Result<std::vector<BackupInfo>> list_backups(const std::filesystem::path& backup_dir);

// Opens the file under the database passphrase and counts its links: {isValid, bookmarkCount}.
struct BackupProbe {
  bool is_valid = false;
  std::optional<std::int32_t> bookmark_count;
};
BackupProbe probe_backup_file(const std::filesystem::path& file);

// Deletes all but the `keep` newest backups; answers how many files went. Failed deletions are
// skipped silently. `protect` (the backup just made) is never deleted, whatever its place.
Result<std::uint32_t> cleanup_old_backups(const std::filesystem::path& backup_dir, std::uint32_t keep,
                                          const std::optional<std::filesystem::path>& protect = std::nullopt);

// "2025-01-31T23:59:59Z" from "quorvelline_backup_20250131_235959.db"; none for other shapes.
std::optional<std::string> parse_backup_datetime(std::string_view file_name);

// RFC 3339 text with any offset; none when it does not parse.
std::optional<Clock::time_point> parse_rfc3339(std::string_view text);

// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace quorvelline::backup

namespace quorvelline::json {
template <>
struct RecordTraits<backup::BackupConfig> {
  static const RecordTable<backup::BackupConfig>& table();
};
}  // namespace quorvelline::json
