#pragma once

// The backup page's commands: settings, manual backups, the backup list, the two choosers, cloud
// folders, showing a backup in the file manager, and scheduling a restore.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/backup/backup.h"
#include "app/backup/restore.h"
#include "app/commands/state.h"
#include "core/model/error.h"

namespace quorvelline::store {
class DbState;
}
namespace quorvelline::backup {
class BackupScheduler;
}

namespace quorvelline::commands {

// Shows a file selected in the desktop's file manager without waiting for it.
using RevealFile = std::function<Result<void>(const std::filesystem::path&)>;

backup::BackupConfig get_backup_config(backup::BackupScheduler& scheduler);
Result<void> set_backup_config(backup::BackupScheduler& scheduler, backup::BackupConfig config);
Result<backup::BackupResult> create_backup_now(store::DbState& db, backup::BackupScheduler& scheduler);
Result<std::vector<backup::BackupInfo>> list_all_backups(backup::BackupScheduler& scheduler);
Result<void> delete_backup(backup::BackupScheduler& scheduler, const std::string& backup_path);

// The choosers answer nullopt on cancel. Without a window there is nothing to choose with: that is
// an error, so that it is not mistaken for the user's cancel.
Result<std::optional<std::string>> select_backup_directory(const AppContext& app);
Result<std::optional<std::string>> select_backup_file(const AppContext& app);

Result<backup::BackupInfo> get_backup_info(const std::string& backup_path);
// Dropbox and OneDrive folders in the home directory that exist.
std::vector<backup::CloudDirectory> detect_cloud_dirs(const std::optional<std::filesystem::path>& home);
std::vector<backup::CloudDirectory> detect_cloud_dirs();
Result<void> reveal_backup_in_folder(const std::string& backup_path, const RevealFile& reveal);
Result<void> reveal_backup_in_folder(const std::string& backup_path);

// Checks the backup and leaves the marker for the next start.
Result<backup::RestoreResult> restore_from_backup(const AppContext& app, const std::string& backup_path);
// The restore the next start carries out, or nullopt.
Result<std::optional<backup::PendingRestore>> get_pending_restore(const AppContext& app);
// Withdraws it: the next start keeps the current data.
Result<void> cancel_pending_restore(const AppContext& app);

}  // namespace quorvelline::commands
