/*
 * Commands of the backup page, each a thin step over the backup library and the scheduler's
 * settings. Those that need the backup directory read it from scheduler.get_config() on every
 * call: when it is unset, listing answers an empty list, while creating or deleting answers a
 * validation error. Deleting canonicalizes both the file and the directory before the containment
 * check, so links and ".." are resolved before it. The restore commands only work on the app's
 * data directory, and an empty data_dir is refused before any of them runs.
 */
#include "app/commands/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "app/backup/reveal.h"
#include "app/backup/scheduler.h"
#include "core/paths/paths.h"
#include "core/store/db_state.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"

namespace quorvelline::commands {

namespace fs = std::filesystem;
using backup::BackupConfig;
using backup::BackupInfo;
using backup::BackupResult;
using backup::BackupScheduler;
using backup::CloudDirectory;

namespace {

// Shared by create_backup_now and delete_backup, so both refuse an unset directory with the same
// text.
constexpr const char* kNoBackupDir = "Backup directory not configured";
constexpr const char* kBackupNotFound = "Backup file not found";

// Whole components: /a/backups-old is not inside /a/backups; the directory itself is.
bool within(const fs::path& file, const fs::path& dir) {
  // Only dir's components are walked, with f stepping in lockstep. Example: file /a/backups-old/x
  // against dir /a/backups fails at "backups-old" != "backups", while /a/backups/x and /a/backups
  // itself both match every component and pass.
  auto f = file.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

// The error_code overload turns any failure, such as a permission error, into false instead of
// throwing. fs::exists follows links, so a dangling link counts as absent.
bool exists_following_links(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A chooser's nullopt, the user's cancel, stays a successful nullopt; only a chosen path is turned
// into text.
Result<std::optional<std::string>> chosen(const std::optional<fs::path>& path) {
  if (!path) return std::optional<std::string>();
  return std::optional<std::string>(backup::path_text(*path));
}

constexpr const char* kNoChooser = "No file chooser is available";
constexpr const char* kNoDataDir = "Failed to get app data dir";

}  // namespace

BackupConfig get_backup_config(BackupScheduler& scheduler) { return scheduler.get_config(); }

Result<void> set_backup_config(BackupScheduler& scheduler, BackupConfig config) {
  return scheduler.save_settings(std::move(config));
}

// The config is read once, so the backup and its cleanup use the same directory and limit. The new
// backup's path is handed to cleanup_old_backups, and that step's result is discarded, so a
// cleanup failure never fails the command. If recording the time fails afterwards, the backup file
// already exists even though the command answers an error.
Result<BackupResult> create_backup_now(store::DbState& db, BackupScheduler& scheduler) {
  const BackupConfig config = scheduler.get_config();
  if (!config.backupDir) return fail(AppError::validation(kNoBackupDir));
  Result<BackupResult> made = backup::perform_backup(db, *config.backupDir, scheduler.now());
  if (!made) return made;
  (void)backup::cleanup_old_backups(*config.backupDir, config.maxBackups, fs::path(*made->backupPath));
  if (auto r = scheduler.record_backup_time(timeutil::format_rfc3339(scheduler.now())); !r)
    return fail(r.error());
  return made;
}

Result<std::vector<BackupInfo>> list_all_backups(BackupScheduler& scheduler) {
  const BackupConfig config = scheduler.get_config();
  // No directory configured is an empty list here, not an error.
  if (!config.backupDir) return std::vector<BackupInfo>{};
  return backup::list_backups(*config.backupDir);
}

Result<void> delete_backup(BackupScheduler& scheduler, const std::string& backup_path) {
  const BackupConfig config = scheduler.get_config();
  if (!config.backupDir) return fail(AppError::validation(kNoBackupDir));
  std::error_code ec;
  // fs::canonical needs the file to exist, so a missing file already ends here as "Invalid path"
  // with the OS message.
  const fs::path file = fs::canonical(backup_path, ec);
  if (ec) return fail(AppError::validation(fmt::format("Invalid path: {}", ec.message())));
  const fs::path dir = fs::canonical(*config.backupDir, ec);
  if (ec) return fail(AppError::validation(fmt::format("Invalid backup dir: {}", ec.message())));
  // Compared after canonicalization: a link inside the directory that points elsewhere resolves to
  // its target and is refused.
  if (!within(file, dir)) return fail(AppError::validation("Backup path is outside backup directory"));
  if (!exists_following_links(file)) return fail(AppError::not_found(kBackupNotFound));
  // unlink, not remove: a directory is never deleted this way.
  if (::unlink(file.c_str()) != 0) {
    // errno is read immediately after the failed unlink, before any other call can overwrite it.
    return fail(AppError::validation(fmt::format("Failed to delete backup: {}", std::strerror(errno))));
  }
  return {};
}

Result<std::optional<std::string>> select_backup_directory(const AppContext& app) {
  // A null dialogs handle means there is no window; answering an error keeps it apart from a
  // cancel, which is a successful nullopt.
  if (!app.dialogs) return fail(AppError::validation(kNoChooser));
  return chosen(app.dialogs->pick_folder(ChooserOptions{}));
}

Result<std::optional<std::string>> select_backup_file(const AppContext& app) {
  if (!app.dialogs) return fail(AppError::validation(kNoChooser));
  ChooserOptions options;
  // Restricts the picker to files with the db extension, shown under the label "SQLite Database".
  options.filters.push_back(FileFilter{"SQLite Database", {"db"}});
  return chosen(app.dialogs->pick_file(options));
}

Result<BackupInfo> get_backup_info(const std::string& backup_path) {
  if (!exists_following_links(backup_path)) return fail(AppError::not_found(kBackupNotFound));
  const fs::path path(backup_path);
  const std::string name = path.filename().native();
  // An empty name comes from a path ending in a separator; names that utf8_lossy would alter, i.e.
  // ones that are not valid UTF-8, are refused rather than reported with altered text.
  if (name.empty() || name == "." || name == ".." || text::utf8_lossy(name) != name) {
    return fail(AppError::validation("Invalid backup path"));
  }
  struct stat st {};
  // stat follows links, so size describes the target file; a failure reports the OS message as a
  // validation error.
  if (::stat(path.c_str(), &st) != 0) return fail(AppError::validation(std::strerror(errno)));
  BackupInfo info;
  info.filename = name;
  info.path = backup_path;
  info.size = static_cast<std::uint64_t>(st.st_size);
  // Creation time comes from the date in the file name; when it cannot be parsed, the current time
  // is used instead.
  info.createdAt = backup::parse_backup_datetime(name).value_or(timeutil::now_rfc3339());
  // Validity and bookmark count both come from the one probe of the file's contents.
  const backup::BackupProbe probe = backup::probe_backup_file(path);
  info.isValid = probe.is_valid;
  info.bookmarkCount = probe.bookmark_count;
  return info;
}

// Candidates are checked in a fixed order, Dropbox then OneDrive, and only existing folders are
// added. No home gives an empty list.
std::vector<CloudDirectory> detect_cloud_dirs(const std::optional<fs::path>& home) {
  std::vector<CloudDirectory> out;
  if (!home) return out;
  struct Candidate {
    const char* sub;
    const char* name;
    const char* provider;
  };
  // The folders the Linux clients of these services keep in the home directory.
  for (const Candidate& c :
       {Candidate{"Dropbox", "Dropbox", "dropbox"}, Candidate{"OneDrive", "OneDrive", "onedrive"}}) {
    const fs::path p = *home / c.sub;
    if (exists_following_links(p)) out.push_back(CloudDirectory{c.name, backup::path_text(p), c.provider});
  }
  return out;
}

std::vector<CloudDirectory> detect_cloud_dirs() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME gives no folders; there is no other way of finding the home directory.
  if (home == nullptr || *home == '\0') return {};
  return detect_cloud_dirs(fs::path(home));
}

Result<void> reveal_backup_in_folder(const std::string& backup_path, const RevealFile& reveal) {
  // The existence check comes first, so a missing file is NOT_FOUND and the reveal function is
  // never called.
  if (!exists_following_links(backup_path)) return fail(AppError::not_found(kBackupNotFound));
  return reveal(backup_path);
}

Result<void> reveal_backup_in_folder(const std::string& backup_path) {
  // The production form; the two-argument overload lets another reveal function be passed in.
  return reveal_backup_in_folder(backup_path, backup::reveal_in_file_manager);
}

Result<backup::RestoreResult> restore_from_backup(const AppContext& app, const std::string& backup_path) {
  if (app.data_dir.empty()) return fail(AppError::validation(kNoDataDir));
  // The database file is taken as kDbFileName directly inside the data directory.
  return backup::schedule_restore(app.data_dir, app.data_dir / std::string(paths::kDbFileName), backup_path);
}

Result<std::optional<backup::PendingRestore>> get_pending_restore(const AppContext& app) {
  if (app.data_dir.empty()) return fail(AppError::validation(kNoDataDir));
  return backup::read_pending_restore(app.data_dir);
}

Result<void> cancel_pending_restore(const AppContext& app) {
  if (app.data_dir.empty()) return fail(AppError::validation(kNoDataDir));
  return backup::cancel_pending_restore(app.data_dir);
}

}  // namespace quorvelline::commands
