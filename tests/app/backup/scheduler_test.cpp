/*
 * Tests the backup scheduler in two layers: the pure `backup_due` rule is checked against a table
 * of stored timestamps, and `BackupScheduler` is driven through a fixture that supplies a
 * controllable clock (`now_`) and records every emitted event. Each `tick` gets a database state
 * and an event sink. Tests then inspect the backups directory, the config in memory (`get_config`)
 * and the config on disk (`load_config`). The last test starts the background task with a 5 ms
 * period and waits on the recorder's condition variable, so events may arrive from another thread.
 */
#include "app/backup/scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/backup/backup_fixture.h"

namespace quorvelline::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::LiveDbTest;
using testing_support::write_file;

// Midnight UTC on 2025-03-10; tests add 12h, which is why expected file names end in `_120000` and
// recorded times read `12:00:00+00:00`.
constexpr auto kDay = std::chrono::sys_days{std::chrono::year{2025} / 3 / 10};

TEST(BackupDue, Rule) {
  // Every case is judged at 2025-03-10T12:00:00Z. Due means at least the interval has elapsed:
  // 12:01 the day before is 23h59m back and not due, while 12:00 is exactly 24h back and due.
  // `20:00+08:00` is 12:00Z, so offsets are honoured, and one second later is not due.
  const Clock::time_point now = kDay + 12h;
  // Positional fields: enabled, directory, interval in hours, the keep count (7) and the last
  // backup time; only the interval and the last time vary.
  auto cfg = [](std::optional<std::string> last, std::uint32_t hours) {
    return BackupConfig{true, "/b", hours, 7, std::move(last)};
  };
  struct Case {
    const char* name;
    BackupConfig config;
    bool due;
  };
  const std::vector<Case> cases = {
      {"never", cfg(std::nullopt, 24), true},
      {"not a date", cfg("soon", 24), true},
      {"23h59m ago", cfg("2025-03-09T12:01:00Z", 24), false},
      {"24h ago", cfg("2025-03-09T12:00:00Z", 24), true},
      {"same instant, +08:00", cfg("2025-03-09T20:00:00+08:00", 24), true},
      {"same instant less 1 s, +08:00", cfg("2025-03-09T20:00:01+08:00", 24), false},
      {"future", cfg("2025-03-11T12:00:00Z", 24), false},
      {"zero interval", cfg("2025-03-10T12:00:00Z", 0), true},
  };
  // The case name is streamed so a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(backup_due(c.config, now), c.due) << c.name;
}

// Thread-safe recorder. The sink can be called from the scheduler's background thread, so every
// append happens under `mutex` and wakes any waiter.
struct Events {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<std::string, std::string>> list;
  EventSink sink() {
    // Captures `this`, so the `Events` object must outlive every sink it hands out; as a fixture
    // member it lives for the whole test.
    return [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex);
      list.emplace_back(std::string(event), std::move(payload));
      arrived.notify_all();
    };
  }
  bool wait_for_count(std::size_t n) {
    std::unique_lock lock(mutex);
    // Gives up after 20s and returns false, so an `ASSERT_TRUE` fails instead of hanging when too
    // few events come.
    return arrived.wait_for(lock, 20s, [&] { return list.size() >= n; });
  }
};

class SchedulerTest : public LiveDbTest {
 protected:
  // The config is saved before the scheduler is built. `OffOrWithoutDirectoryDoesNothing` expects
  // `get_config` to equal what was saved here.
  std::shared_ptr<BackupScheduler> make(BackupConfig initial) {
    EXPECT_TRUE(save_config(dir_, initial));
    // The clock reads `now_` atomically because the started task calls it while the test thread
    // moves `now_` forward.
    return std::make_shared<BackupScheduler>(dir_, [this] { return now_.load(); });
  }
  fs::path backups() const { return dir_ / "backups"; }
  // Counts every entry in the directory, seeded files included, and reports 0 when no backup has
  // ever created the directory.
  std::size_t backup_count() const {
    if (!fs::exists(backups())) return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(backups()), fs::directory_iterator()));
  }
  std::atomic<Clock::time_point> now_{kDay + 12h};
  Events events_;
};

TEST_F(SchedulerTest, DueTickBacksUpRecordsAndAnnounces) {
  auto s = make({true, backups().string(), 24, 7, std::nullopt});
  // No last time is stored, so the first tick is due; the file name is built from the clock as
  // `YYYYMMDD_HHMMSS`.
  s->tick(live(), events_.sink());
  ASSERT_EQ(events_.list.size(), 1u);
  EXPECT_EQ(events_.list[0].first, "backup-completed");
  const auto payload = nlohmann::json::parse(events_.list[0].second);
  EXPECT_EQ(payload["message"], "Backup created: quorvelline_backup_20250310_120000.db");
  EXPECT_EQ(payload["backupPath"], (backups() / "quorvelline_backup_20250310_120000.db").string());
  EXPECT_EQ(s->get_config().lastBackupAt, "2025-03-10T12:00:00+00:00");
  EXPECT_EQ(load_config(dir_).lastBackupAt, "2025-03-10T12:00:00+00:00");

  // Not due again until 24 whole hours have passed.
  now_ = kDay + 12h + 23h + 59min;
  // Only 23h59m later, so nothing new is emitted.
  s->tick(live(), events_.sink());
  EXPECT_EQ(events_.list.size(), 1u);
  // Exactly 24h after the first backup is due, and it writes a second, differently named file.
  now_ = kDay + 12h + 24h;
  s->tick(live(), events_.sink());
  EXPECT_EQ(events_.list.size(), 2u);
  EXPECT_EQ(backup_count(), 2u);
}

TEST_F(SchedulerTest, OffOrWithoutDirectoryDoesNothing) {
  // One config is disabled and the other has no directory. Both have interval 0, which would
  // otherwise be due on every tick, so nothing happening is down to those two fields alone.
  for (const BackupConfig& c : {BackupConfig{false, backups().string(), 0, 7, std::nullopt},
                                BackupConfig{true, std::nullopt, 0, 7, std::nullopt}}) {
    auto s = make(c);
    s->tick(live(), events_.sink());
    EXPECT_TRUE(events_.list.empty());
    EXPECT_EQ(s->get_config(), c);
  }
  EXPECT_EQ(backup_count(), 0u);
}

TEST_F(SchedulerTest, PrunesToMaxBackupsKeepingTheNewOne) {
  fs::create_directories(backups());
  // Five older backups, one per day from March 1 to 5, each at midnight because `sys_days`
  // converts to 00:00:00.
  for (int day = 1; day <= 5; ++day) {
    write_file(backups() / backup_file_name(std::chrono::sys_days{std::chrono::year{2025} / 3 / day}), "x");
  }
  auto s = make({true, backups().string(), 24, 3, std::nullopt});
  s->tick(live(), events_.sink());
  // Six files exist after the tick, and with a keep count of 3 the three oldest (March 1 to 3) go
  // while the new one survives.
  EXPECT_EQ(backup_count(), 3u);
  EXPECT_TRUE(fs::exists(backups() / "quorvelline_backup_20250310_120000.db"));
  EXPECT_TRUE(fs::exists(backups() / "quorvelline_backup_20250305_000000.db"));
  EXPECT_TRUE(fs::exists(backups() / "quorvelline_backup_20250304_000000.db"));
}

TEST_F(SchedulerTest, FailedBackupIsAnnouncedAndStaysDue) {
  // The backup directory names a regular file, so creating it fails on every tick.
  write_file(dir_ / "a_file", "x");
  auto s = make({true, (dir_ / "a_file").string(), 24, 7, std::nullopt});
  s->tick(live(), events_.sink());
  // Because a failure records no last time, the second tick tries again and fails again, giving
  // two events.
  s->tick(live(), events_.sink());
  ASSERT_EQ(events_.list.size(), 2u);
  EXPECT_EQ(events_.list[0].first, "backup-failed");
  const auto payload = nlohmann::json::parse(events_.list[0].second);
  // The failure payload carries only the `error` key.
  ASSERT_EQ(payload.size(), 1u);
  EXPECT_EQ(payload["error"].get<std::string>().rfind("Failed to create backup dir: ", 0), 0u);
  EXPECT_EQ(s->get_config().lastBackupAt, std::nullopt);
}

TEST_F(SchedulerTest, UnsavableSettingsKeepTheBackupDue) {
  auto s = make({true, backups().string(), 24, 7, std::nullopt});
  // A directory now sits where the config file was, so saving the backup time fails while the
  // backup itself still succeeds.
  fs::remove(dir_ / "backup_config.json");
  fs::create_directory(dir_ / "backup_config.json");
  s->tick(live(), events_.sink());
  EXPECT_EQ(s->get_config().lastBackupAt, std::nullopt);
  // One second later still counts as due because nothing was recorded. The step also gives the
  // second file a different name, so `backup_count` reaches 2.
  now_ = kDay + 12h + 1s;
  s->tick(live(), events_.sink());
  EXPECT_EQ(events_.list.size(), 2u);
  EXPECT_EQ(events_.list[1].first, "backup-completed");
  EXPECT_EQ(backup_count(), 2u);
}

TEST_F(SchedulerTest, UpdateConfigWritesTheFileBeforeMemory) {
  // Starts from a default-constructed config.
  auto s = make({});
  const BackupConfig next{true, "/b", 1, 2, std::nullopt};
  ASSERT_TRUE(s->update_config(next));
  EXPECT_EQ(s->get_config(), next);
  EXPECT_EQ(load_config(dir_), next);

  fs::remove(dir_ / "backup_config.json");
  // With the file path blocked by a directory, the update fails and memory keeps `next`, which
  // shows memory changes only after the write succeeds.
  fs::create_directory(dir_ / "backup_config.json");
  auto r = s->update_config(BackupConfig{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Failed to write config: ", 0), 0u);
  EXPECT_EQ(s->get_config(), next);
}

TEST_F(SchedulerTest, RecordingTheBackupTimeKeepsOtherChanges) {
  auto s = make({true, backups().string(), 24, 7, std::nullopt});
  ASSERT_TRUE(s->update_config({true, "/elsewhere", 6, 2, std::nullopt}));
  // Only `lastBackupAt` changes; the directory, interval and keep count from the earlier update
  // are kept.
  ASSERT_TRUE(s->record_backup_time("2025-03-10T12:00:00+00:00"));
  EXPECT_EQ(s->get_config(), (BackupConfig{true, "/elsewhere", 6, 2, "2025-03-10T12:00:00+00:00"}));
}

TEST_F(SchedulerTest, PoisonedLockSkipsTheTickQuietly) {
  auto conn = store::open_encrypted_db(dir_ / "poisoned.db");
  ASSERT_TRUE(conn);
  store::DbState poisoned(std::move(*conn));
  // The lambda throws inside `with`, which poisons the state and lets the exception escape to the
  // caller.
  EXPECT_THROW(poisoned.with([](store::Connection&) -> Result<void> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // Interval 0 would make the tick due, so the empty event list comes only from the poisoned lock.
  auto s = make({true, backups().string(), 0, 7, std::nullopt});
  s->tick(poisoned, events_.sink());
  EXPECT_TRUE(events_.list.empty());
  EXPECT_EQ(s->get_config().lastBackupAt, std::nullopt);
}

TEST_F(SchedulerTest, StartedTaskChecksAtOnceAndThenEveryPeriod) {
  auto s = make({true, backups().string(), 24, 100, std::nullopt});
  // The first event arrives without moving the clock, so `start` checks once at once; the keep
  // count of 100 rules out pruning.
  BackupScheduler::start(s, *db_, events_.sink(), 5ms);
  ASSERT_TRUE(events_.wait_for_count(1));
  // The ticks in between find nothing due; a day later one is.
  now_ = now_.load() + 24h;
  ASSERT_TRUE(events_.wait_for_count(2));
  s->stop();
  // The list is read under the recorder's lock because the sink may run on the scheduler's thread;
  // the count must still be exactly 2 after `stop`.
  std::lock_guard lock(events_.mutex);
  EXPECT_EQ(events_.list.size(), 2u);
  for (const auto& [event, payload] : events_.list) EXPECT_EQ(event, "backup-completed") << payload;
}

}  // namespace
}  // namespace quorvelline::backup
