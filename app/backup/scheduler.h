#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "app/backup/backup.h"
#include "core/model/error.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::backup {

inline constexpr std::string_view kBackupCompletedEvent = "backup-completed";
inline constexpr std::string_view kBackupFailedEvent = "backup-failed";

// Sends one event with its JSON payload to the page; callable from any thread.
using EventSink = std::function<void(std::string_view event, std::string payload_json)>;
using NowFn = std::function<Clock::time_point()>;

// Whether an automatic backup is due at `now`: never backed up, an unreadable time, or at least
// interval_hours whole hours since the last one.
bool backup_due(const BackupConfig& config, Clock::time_point now);

// Owns the backup settings while the application runs and makes the automatic backups.
class BackupScheduler {
 public:
  // Loads backup_config.json from data_dir (defaults when it cannot be read).
  explicit BackupScheduler(
      std::filesystem::path data_dir, NowFn now = [] { return Clock::now(); });
  ~BackupScheduler();
  BackupScheduler(const BackupScheduler&) = delete;
  BackupScheduler& operator=(const BackupScheduler&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  Clock::time_point now() const { return now_(); }

  BackupConfig get_config() const;
  // Saves the file first; the settings in memory change only when that worked.
  Result<void> update_config(BackupConfig config);
  // The page's save of its whole settings record: like update_config, except that lastBackupAt
  // never goes back. A page still holding the record it loaded before the latest backup sends an
  // older time (or none); taking it would move the last-backup line backwards and make the next
  // tick run an unplanned backup whose retention pass deletes one more old file.
  Result<void> save_settings(BackupConfig config);
  // Sets lastBackupAt on the settings current at this moment, so a change saved while a backup
  // ran is kept.
  Result<void> record_backup_time(const std::string& at);

  // One run of the task's work: when a backup is due, makes it (perform_backup), records its time,
  // prunes and reports it through `emit`.
  void tick(store::DbState& db, const EventSink& emit);

  // Runs tick() at once and then every `period` on a thread of its own until stop() or the
  // process ends. At most one task per scheduler.
  static void start(const std::shared_ptr<BackupScheduler>& self, std::shared_ptr<store::DbState> db,
                    EventSink emit, std::chrono::milliseconds period = std::chrono::minutes(1));
  // Ends the task after its current tick and waits for it.
  void stop();

 private:
  struct Task;

  std::filesystem::path data_dir_;
  NowFn now_;
  mutable std::shared_mutex settings_mutex_;
  BackupConfig settings_;
  // Serialises writers so that the file and the memory always end up holding the same value.
  std::mutex writer_mutex_;
  std::shared_ptr<Task> task_;
};

}  // namespace quorvelline::backup
