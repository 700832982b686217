#include "app/backup/backup.h"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ai/config_file.h"
#include "core/json/writer.h"
#include "core/log/logging.h"
#include "core/paths/paths.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/store/sql.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"

namespace quorvelline::json {

const RecordTable<backup::BackupConfig>& RecordTraits<backup::BackupConfig>::table() {
  using backup::BackupConfig;
  static const RecordTable<BackupConfig> t{
      "BackupConfig",
      {member("enabled", &BackupConfig::enabled), member("backupDir", &BackupConfig::backupDir),
       member("intervalHours", &BackupConfig::intervalHours), member("maxBackups", &BackupConfig::maxBackups),
       member("lastBackupAt", &BackupConfig::lastBackupAt)}};
  return t;
}

}  // namespace quorvelline::json

namespace quorvelline::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartialSuffix = ".part";

template <class T>
nlohmann::ordered_json list_json(const std::vector<T>& list) {
  auto out = nlohmann::ordered_json::array();
  for (const T& item : list) out.push_back(to_json(item));
  return out;
}

auto backup_log() { return log::logger("quorvelline_app_lib::backup"); }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// A cut after `n` bytes must not fall inside a multi-byte character.
bool cut_ok(std::string_view s, std::size_t n) {
  return n >= s.size() || (static_cast<unsigned char>(s[n]) & 0xC0) != 0x80;
}

// What a backup cut short leaves behind: the copy under its partial name (a backup's name with
// kPartialSuffix) and the engine's companion files of that copy. Nothing else has such a name.
bool is_backup_leftover(std::string_view name) {
  for (std::string_view companion : {"-journal", "-wal", "-shm"}) {
    if (ends_with(name, companion)) {
      name.remove_suffix(companion.size());
      break;
    }
  }
  if (!starts_with(name, kBackupPrefix) || !ends_with(name, kPartialSuffix)) return false;
  name.remove_prefix(kBackupPrefix.size());
  name.remove_suffix(kPartialSuffix.size());
  if (!ends_with(name, kBackupExtension)) return false;
  name.remove_suffix(kBackupExtension.size());
  // The time in the name: 20250131_235959.
  if (name.size() != 15 || name[8] != '_') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != 8 && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

AppError backup_failed(std::string_view why) {
  return AppError::database(fmt::format("Backup failed: {}", why));
}

// Watches the engine's VACUUM INTO on the backup's own connection: gives the writer's lock back
// once the copy's snapshot is fixed, then calls the caller's progress hook.
struct CopyWatch {
  sqlite3* conn;
  std::optional<store::DbGuard> held;
  const CopyProgress* progress;
  bool snapshot_taken = false;
};

int watch_copy(void* arg) noexcept {
  auto& watch = *static_cast<CopyWatch*>(arg);
  if (!watch.snapshot_taken) {
    // VACUUM INTO attaches its output and then begins the one read transaction it copies from.
    if (sqlite3_db_name(watch.conn, 2) == nullptr || sqlite3_txn_state(watch.conn, "main") != SQLITE_TXN_READ)
      return 0;
    watch.snapshot_taken = true;
    watch.held.reset();
  }
  if (*watch.progress) {
    try {
      (*watch.progress)();
    } catch (...) {
      return 1;  // interrupts the copy
    }
  }
  return 0;
}

// The engine writes the copy (keyed like the live file, since the output takes the connection's
// key) from a read-only connection of its own, so neither the writer nor a reader of the requests
// is tied up for the seconds a large library takes. The writer's lock is held from before the copy
// begins until its read transaction has: the snapshot then falls between two commands of this
// process and holds every commit made before the backup was asked for, and each write after it
// goes on beside the copy, the file being in WAL mode.
Result<void> copy_from_snapshot(store::DbState& db, const std::string& target, const CopyProgress& progress) {
  auto source = db.open_private_reader();
  if (!source) return fail(backup_failed(source.error().message));
  auto guard = db.lock();
  if (!guard) return fail(guard.error());
  CopyWatch watch{source->handle(), std::move(*guard), &progress};
  sqlite3_progress_handler(source->handle(), 1, watch_copy, &watch);
  auto done = source->execute("VACUUM INTO ?1", {target});
  sqlite3_progress_handler(source->handle(), 0, nullptr, nullptr);
  watch.held.reset();
  if (!done) return fail(backup_failed(done.error().message));
  return {};
}

int digits(std::string_view s, std::size_t& i, std::size_t n) {
  if (i + n > s.size()) return -1;
  int v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    char c = s[i + k];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  i += n;
  return v;
}

}  // namespace

nlohmann::ordered_json to_json(const BackupConfig& config) {
  nlohmann::ordered_json out;
  json::write_record(config, out);
  return out;
}

nlohmann::ordered_json to_json(const BackupInfo& info) {
  nlohmann::ordered_json out;
  out["filename"] = info.filename;
  out["path"] = info.path;
  out["size"] = info.size;
  out["createdAt"] = info.createdAt;
  out["bookmarkCount"] = info.bookmarkCount ? nlohmann::ordered_json(*info.bookmarkCount) : nullptr;
  out["isValid"] = info.isValid;
  return out;
}

nlohmann::ordered_json to_json(const BackupResult& result) {
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["message"] = result.message;
  out["backupPath"] = result.backupPath ? nlohmann::ordered_json(*result.backupPath) : nullptr;
  out["durationMs"] = result.durationMs;
  return out;
}

nlohmann::ordered_json to_json(const CloudDirectory& dir) {
  nlohmann::ordered_json out;
  out["name"] = dir.name;
  out["path"] = dir.path;
  out["provider"] = dir.provider;
  return out;
}

nlohmann::ordered_json to_json(const std::vector<BackupInfo>& list) { return list_json(list); }
nlohmann::ordered_json to_json(const std::vector<CloudDirectory>& list) { return list_json(list); }

std::string path_text(const fs::path& path) { return text::utf8_lossy(path.native()); }

BackupConfig load_config(const fs::path& data_dir) {
  auto text = ai::read_text_file(data_dir / kConfigFileName);
  if (!text || !*text) return BackupConfig{};
  auto config = json::read_text<BackupConfig>(**text);
  if (!config) return BackupConfig{};
  return *config;
}

Result<void> save_config(const fs::path& data_dir, const BackupConfig& config) {
  std::string text;
  try {
    text = json::dump_pretty(to_json(config));
  } catch (const std::exception& e) {
    return fail(AppError::validation(fmt::format("Failed to serialize config: {}", e.what())));
  }
  auto written = ai::write_file_atomically(data_dir / kConfigFileName, text);
  if (!written)
    return fail(AppError::validation(fmt::format("Failed to write config: {}", written.error().message)));
  return {};
}

std::string backup_file_name(Clock::time_point at) {
  const std::time_t t = Clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return fmt::format("{}{}{}", kBackupPrefix, buf, kBackupExtension);
}

Result<BackupResult> perform_backup(store::DbState& db, const fs::path& backup_dir, Clock::time_point now,
                                    const CopyProgress& progress) {
  const auto started = std::chrono::steady_clock::now();
  // A manual and an automatic backup never copy at once: the clearing of leftovers below must
  // never meet another backup's copy in the making, and two copies would only slow each other.
  static std::mutex one_backup_at_a_time;
  std::lock_guard one_at_a_time(one_backup_at_a_time);
  // Nothing is made for a database that can no longer be used.
  if (auto usable = db.lock(); !usable) return fail(usable.error());

  // New folders are 0700: the names of the backups are the user's business. Folders that exist keep
  // their mode (a chosen cloud folder among them).
  if (auto ec = paths::create_data_dir(backup_dir))
    return fail(AppError::validation(fmt::format("Failed to create backup dir: {}", ec.message())));

  std::error_code ec;
  const std::string name = backup_file_name(now);
  const std::string full = path_text(backup_dir / name);
  auto failed = [](std::string_view why) { return fail(backup_failed(why)); };
  // The engine's own refusal, before it copies anything.
  if (fs::exists(fs::symlink_status(backup_dir / name, ec))) return failed("output file already exists");

  // Written under a name no listing picks up and renamed when whole, so that a crash or a full
  // disk never leaves something that lists, and restores, as a backup. What an interrupted backup
  // left (its copy and the engine's journal of it) is cleared first.
  for (const auto& entry : fs::directory_iterator(backup_dir, ec)) {
    if (is_backup_leftover(entry.path().filename().native())) (void)::unlink(entry.path().c_str());
  }
  const fs::path partial = backup_dir / (name + std::string(kPartialSuffix));
  backup_log()->debug("Backing up the database into {}", path_text(partial));
  // Private like the database; the engine writes into an empty file it finds.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failed(std::strerror(errno));
  ::close(fd);
  if (auto copied = copy_from_snapshot(db, path_text(partial), progress); !copied) {
    (void)::unlink(partial.c_str());
    return fail(copied.error());
  }
  if (const int out = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC); out >= 0) {
    (void)::fsync(out);
    ::close(out);
  }
  const fs::path whole = backup_dir / name;
  int err = 0;
  if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, whole.c_str(), RENAME_NOREPLACE) != 0) err = errno;
  // Some file systems (network and FUSE mounts among the cloud folders) lack the no-replace flag.
  if (err == EINVAL || err == ENOSYS) {
    if (fs::exists(fs::symlink_status(whole, ec))) {
      err = EEXIST;
    } else {
      err = ::rename(partial.c_str(), whole.c_str()) == 0 ? 0 : errno;
    }
  }
  if (err != 0) {
    (void)::unlink(partial.c_str());
    return failed(err == EEXIST ? "output file already exists" : std::strerror(err));
  }
  if (const int dir = ::open(backup_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }

  const auto elapsed = std::chrono::steady_clock::now() - started;
  BackupResult result;
  result.success = true;
  result.message = fmt::format("Backup created: {}", name);
  result.backupPath = full;
  result.durationMs =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  backup_log()->debug("Backup written: {} ({} bytes, {} ms)", full, fs::file_size(whole, ec),
                      result.durationMs);
  return result;
}

BackupProbe probe_backup_file(const fs::path& file) {
  BackupProbe probe;
  auto conn = store::open_encrypted_db(file);
  if (!conn) return probe;
  probe.is_valid = true;
  auto count = conn->query_value<std::int32_t>("SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0");
  if (count) probe.bookmark_count = *count;
  return probe;
}

Result<std::vector<BackupInfo>> list_backups(const fs::path& backup_dir) {
  std::vector<BackupInfo> out;
  struct stat dir_st {};
  if (::stat(backup_dir.c_str(), &dir_st) != 0) return out;
  std::error_code ec;
  fs::directory_iterator it(backup_dir, ec);
  if (ec) return fail(AppError::validation(fmt::format("Failed to read backup dir: {}", ec.message())));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(AppError::validation(ec.message()));
    const std::string name = it->path().filename().native();
    if (text::utf8_lossy(name) != name) continue;
    if (!starts_with(name, kBackupPrefix) || !ends_with(name, kBackupExtension)) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) return fail(AppError::validation(std::strerror(errno)));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    BackupInfo info;
    info.filename = name;
    info.path = path_text(backup_dir / name);
    info.size = size;
    info.createdAt = parse_backup_datetime(name).value_or(timeutil::now_rfc3339());
    const BackupProbe probe = probe_backup_file(it->path());
    info.isValid = probe.is_valid;
    info.bookmarkCount = probe.bookmark_count;
    out.push_back(std::move(info));
  }
  if (ec) return fail(AppError::validation(ec.message()));
  std::stable_sort(out.begin(), out.end(),
                   [](const BackupInfo& a, const BackupInfo& b) { return a.createdAt > b.createdAt; });
  return out;
}

Result<std::uint32_t> cleanup_old_backups(const fs::path& backup_dir, std::uint32_t keep,
                                          const std::optional<fs::path>& protect) {
  auto listed = list_backups(backup_dir);
  if (!listed) return fail(listed.error());
  if (keep >= listed->size()) return 0U;
  std::uint32_t deleted = 0;
  for (std::size_t i = keep; i < listed->size(); ++i) {
    const fs::path victim = (*listed)[i].path;
    std::error_code ec;
    if (protect && fs::equivalent(victim, *protect, ec)) continue;
    if (fs::remove(victim, ec) && !ec) {
      ++deleted;
      backup_log()->debug("Removed the backup {}, beyond the {} to keep", path_text(victim), keep);
    }
  }
  return deleted;
}

std::optional<std::string> parse_backup_datetime(std::string_view name) {
  while (starts_with(name, kBackupPrefix)) name.remove_prefix(kBackupPrefix.size());
  while (ends_with(name, kBackupExtension)) name.remove_suffix(kBackupExtension.size());
  const auto sep = name.find('_');
  if (sep == std::string_view::npos || name.find('_', sep + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view date = name.substr(0, sep);
  const std::string_view time = name.substr(sep + 1);
  if (date.size() != 8 || time.size() != 6) return std::nullopt;
  for (std::size_t cut : {4, 6}) {
    if (!cut_ok(date, cut)) return std::nullopt;
  }
  for (std::size_t cut : {2, 4}) {
    if (!cut_ok(time, cut)) return std::nullopt;
  }
  return fmt::format("{}-{}-{}T{}:{}:{}Z", date.substr(0, 4), date.substr(4, 2), date.substr(6, 2),
                     time.substr(0, 2), time.substr(2, 2), time.substr(4, 2));
}

std::optional<Clock::time_point> parse_rfc3339(std::string_view s) {
  std::size_t i = 0;
  const int year = digits(s, i, 4);
  if (year < 0 || i >= s.size() || s[i++] != '-') return std::nullopt;
  const int month = digits(s, i, 2);
  if (month < 1 || month > 12 || i >= s.size() || s[i++] != '-') return std::nullopt;
  const int day = digits(s, i, 2);
  if (day < 1 || i >= s.size() || (s[i] != 'T' && s[i] != 't' && s[i] != ' ')) return std::nullopt;
  ++i;
  const int hour = digits(s, i, 2);
  if (hour < 0 || hour > 23 || i >= s.size() || s[i++] != ':') return std::nullopt;
  const int minute = digits(s, i, 2);
  if (minute < 0 || minute > 59 || i >= s.size() || s[i++] != ':') return std::nullopt;
  const int second = digits(s, i, 2);
  if (second < 0 || second > 60) return std::nullopt;
  std::chrono::nanoseconds frac{0};
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    std::int64_t ns = 0;
    int scale = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (scale < 9) {
        ns = ns * 10 + (s[i] - '0');
        ++scale;
      }
      ++i;
    }
    if (i == start) return std::nullopt;
    while (scale++ < 9) ns *= 10;
    frac = std::chrono::nanoseconds(ns);
  }
  if (i >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    const int sign = s[i++] == '-' ? -1 : 1;
    const int oh = digits(s, i, 2);
    if (oh < 0 || oh > 23 || i >= s.size() || s[i++] != ':') return std::nullopt;
    const int om = digits(s, i, 2);
    if (om < 0 || om > 59) return std::nullopt;
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{year},
                                        std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  auto tp = std::chrono::sys_days{ymd} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
            std::chrono::seconds{second} + frac - std::chrono::minutes{offset_minutes};
  return std::chrono::time_point_cast<Clock::duration>(tp);
}

}  // namespace quorvelline::backup
