/*
 * Keeps the backup settings in memory, mirrored in a file, and runs automatic backups on a
 * background thread. Readers take a shared lock on the settings. Every writer holds writer_mutex_
 * for the whole step: it saves the file first and replaces the memory copy only when that worked.
 * tick() checks whether a backup is due, makes it, records its time, prunes old files and emits an
 * event. start() loops tick() on a detached thread that shares a Task with stop(), so the stop
 * flag and the "finished" handshake outlive either side.
 */
#include "app/backup/scheduler.h"

#include <condition_variable>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/log/logging.h"
#include "core/store/db_state.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"

namespace quorvelline::backup {

namespace {

auto scheduler_log() { return log::logger("quorvelline_app_lib::backup::scheduler"); }

}  // namespace

// Guarded by mutex; stopping asks the loop to end, and finished tells stop() that it has.
struct BackupScheduler::Task {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  bool finished = false;
};

bool backup_due(const BackupConfig& config, Clock::time_point now) {
  if (!config.lastBackupAt) return true;
  auto last = parse_rfc3339(*config.lastBackupAt);
  if (!last) return true;
  // duration_cast truncates, so with intervalHours 24 a last backup 23h59m ago counts 23 hours and
  // is not yet due.
  const auto hours = std::chrono::duration_cast<std::chrono::hours>(now - *last).count();
  return hours >= static_cast<std::int64_t>(config.intervalHours);
}

BackupScheduler::BackupScheduler(std::filesystem::path data_dir, NowFn now)
    : data_dir_(std::move(data_dir)), now_(std::move(now)), settings_(load_config(data_dir_)) {}

BackupScheduler::~BackupScheduler() = default;

BackupConfig BackupScheduler::get_config() const {
  std::shared_lock lock(settings_mutex_);
  return settings_;
}

Result<void> BackupScheduler::update_config(BackupConfig config) {
  std::lock_guard writer(writer_mutex_);
  if (auto saved = save_config(data_dir_, config); !saved) return saved;
  std::unique_lock lock(settings_mutex_);
  settings_ = std::move(config);
  return {};
}

Result<void> BackupScheduler::save_settings(BackupConfig config) {
  std::lock_guard writer(writer_mutex_);
  // Holding writer_mutex_ keeps any other writer from changing the stored time between this read
  // and the save.
  const std::optional<std::string> stored = get_config().lastBackupAt;
  const auto stored_at = stored ? parse_rfc3339(*stored) : std::nullopt;
  const auto given_at = config.lastBackupAt ? parse_rfc3339(*config.lastBackupAt) : std::nullopt;
  // Stored 10:00 with given 09:00 or no time keeps 10:00, and given 11:00 is taken; an unreadable
  // stored time lets the given one through.
  if (stored_at && (!given_at || *given_at <= *stored_at)) config.lastBackupAt = stored;
  if (auto saved = save_config(data_dir_, config); !saved) return saved;
  std::unique_lock lock(settings_mutex_);
  settings_ = std::move(config);
  return {};
}

Result<void> BackupScheduler::record_backup_time(const std::string& at) {
  std::lock_guard writer(writer_mutex_);
  BackupConfig next = get_config();
  next.lastBackupAt = at;
  if (auto saved = save_config(data_dir_, next); !saved) return saved;
  std::unique_lock lock(settings_mutex_);
  settings_ = std::move(next);
  return {};
}

void BackupScheduler::tick(store::DbState& db, const EventSink& emit) {
  const BackupConfig config = get_config();
  if (!config.enabled || !config.backupDir) return;
  if (!backup_due(config, now())) return;
  scheduler_log()->debug("An automatic backup is due (every {} hours, the last at {})", config.intervalHours,
                         text::debug_opt(config.lastBackupAt));

  // A poisoned lock skips the tick with a log line and no event. Asked without taking the lock, which
  // the backup takes itself once a write on its way is done.
  if (db.poisoned()) {
    scheduler_log()->error("Failed to lock database for backup: the database can no longer be used");
    return;
  }
  Result<BackupResult> made = perform_backup(db, *config.backupDir, now());

  if (made) {
    // If saving fails, settings_ keeps the old time, so the next tick finds a backup due again.
    if (auto r = record_backup_time(timeutil::format_rfc3339(now())); !r) {
      scheduler_log()->error("Failed to update backup config: {}", r.error().to_string());
    }
    auto pruned =
        cleanup_old_backups(*config.backupDir, config.maxBackups, std::filesystem::path(*made->backupPath));
    // A pruning failure is only logged; the backup is still reported as completed.
    if (!pruned) scheduler_log()->error("Failed to cleanup old backups: {}", pruned.error().to_string());
    // An empty sink means no events are sent.
    if (emit) emit(kBackupCompletedEvent, json::dump_compact(to_json(*made)));
    scheduler_log()->info("Auto backup completed: {}", text::debug_opt(made->backupPath));
  } else {
    scheduler_log()->error("Auto backup failed: {}", made.error().to_string());
    // The failure payload carries only the error message, as {"error": ...}.
    nlohmann::ordered_json payload;
    payload["error"] = made.error().message;
    if (emit) emit(kBackupFailedEvent, json::dump_compact(payload));
  }
}

void BackupScheduler::start(const std::shared_ptr<BackupScheduler>& self, std::shared_ptr<store::DbState> db,
                            EventSink emit, std::chrono::milliseconds period) {
  auto task = std::make_shared<Task>();
  self->task_ = task;
  // The thread holds the scheduler and the DbState by shared_ptr, so both stay alive while it
  // runs.
  std::thread([self, db = std::move(db), emit = std::move(emit), task, period] {
    std::unique_lock lock(task->mutex);
    while (!task->stopping) {
      // The mutex is released during tick so stop() can set stopping. The wait predicate then
      // returns at once, and the loop ends after the current tick.
      lock.unlock();
      try {
        self->tick(*db, emit);
      } catch (const std::exception& e) {
        scheduler_log()->error("Auto backup failed: {}", e.what());
      }
      lock.lock();
      task->wake.wait_for(lock, period, [&] { return task->stopping; });
    }
    task->finished = true;
    task->wake.notify_all();
  }).detach();
}

void BackupScheduler::stop() {
  auto task = task_;
  // Without a started task there is nothing to stop.
  if (!task) return;
  std::unique_lock lock(task->mutex);
  task->stopping = true;
  task->wake.notify_all();
  task->wake.wait(lock, [&] { return task->finished; });
}

}  // namespace quorvelline::backup
