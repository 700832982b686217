#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/backup/backup.h"
#include "app/backup/restore.h"
#include "core/store/db.h"
#include "core/store/sql.h"
#include "core/store/swap_lock.h"
#include "tests/app/shell/app_process.h"

namespace quorvelline::testing {
namespace {

// A keyed database with `n` folders in its default space.
void make_db(const fs::path& path, int n) {
  auto conn = store::open_encrypted_db(path);
  ASSERT_TRUE(conn) << conn.error().message;
  ASSERT_TRUE(store::init_db(*conn));
  auto space = conn->query_value<std::string>("SELECT id FROM spaces WHERE is_default = 1");
  ASSERT_TRUE(space);
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(
        conn->execute("INSERT INTO bookmarks (id, title, is_folder, created_at, updated_at, space_id) "
                      "VALUES (?1, 'f', 1, '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', ?2)",
                      {"f" + std::to_string(i), *space}));
  }
}

std::int64_t count_rows(const fs::path& path) {
  auto conn = store::open_encrypted_db(path);
  if (!conn) return -1;
  return conn->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks").value_or(-1);
}

class BackupE2eTest : public AppProcessTest {
 protected:
  fs::path db_path() const { return data_dir() / "quorvelline.db"; }
  static constexpr const char* kStarted = "Backup scheduler started\n";
};

TEST_F(BackupE2eTest, ARestoreScheduledInOneRunIsInPlaceAtTheNextStart) {
  fs::create_directories(data_dir());
  make_db(db_path(), 2);
  const fs::path chosen = root_ / "chosen.db";
  make_db(chosen, 5);
  ASSERT_TRUE(backup::schedule_restore(data_dir(), db_path(), chosen.string()));

  ChildProcess& app = start_app();
  ASSERT_TRUE(wait_until([&] { return app.out_has(kStarted) || !app.running(); })) << app.err();
  EXPECT_EQ(app.out().rfind("Database restored from pending backup\nDatabase initialized at: ", 0), 0u)
      << app.out();
  EXPECT_FALSE(fs::exists(data_dir() / "pending_restore.json"));
  app.stop();

  EXPECT_EQ(count_rows(db_path()), 5);
  EXPECT_EQ(count_rows(data_dir() / "quorvelline.db.pre_restore_backup"), 2);
}

TEST_F(BackupE2eTest, AFailedRestoreIsLoggedAndTheAppOpensItsDatabase) {
  fs::create_directories(data_dir());
  make_db(db_path(), 2);
  const fs::path chosen = root_ / "chosen.db";
  make_db(chosen, 5);
  ASSERT_TRUE(backup::schedule_restore(data_dir(), db_path(), chosen.string()));
  fs::remove(chosen);

  ChildProcess& app = start_app();
  ASSERT_TRUE(wait_until([&] { return app.out_has(kStarted) || !app.running(); })) << app.err();
  EXPECT_NE(app.err().find("Failed to execute pending restore: [NOT_FOUND] Backup file no longer exists"),
            std::string::npos)
      << app.err();
  EXPECT_EQ(app.out().find("restored"), std::string::npos);
  app.stop();
  EXPECT_EQ(count_rows(db_path()), 2);
}

// A start that cannot have the store for its restore (a host stopped while it holds it, or a lock
// file that cannot be used) does not carry it out half: the app opens its database as it is within
// its bound, the restore stays pending with the reason, and a later start carries it out.
TEST_F(BackupE2eTest, ARestoreThatCannotHaveTheStoreIsLeftForALaterStart) {
  struct Case {
    const char* name;
    std::function<void()> hold, release;
    const char* reason;
  };
  std::optional<store::SwapLock> stopped_host;
  const std::vector<Case> cases = {
      {"a host stopped while it holds the store",
       [&] {
         stopped_host.emplace(db_path(), store::SwapLock::Mode::Shared, 0ms);
         ASSERT_TRUE(stopped_host->held()) << stopped_host->error();
       },
       [&] { stopped_host.reset(); }, "store_busy"},
      {"a directory where the lock file goes",
       [&] {
         fs::remove(store::swap_lock_path(db_path()));
         fs::create_directory(store::swap_lock_path(db_path()));
       },
       [&] { fs::remove(store::swap_lock_path(db_path())); }, "store_lock_unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    fs::create_directories(data_dir());
    make_db(db_path(), 2);
    const fs::path chosen = root_ / "chosen.db";
    fs::remove(chosen);
    make_db(chosen, 5);
    ASSERT_TRUE(backup::schedule_restore(data_dir(), db_path(), chosen.string()));
    c.hold();
    if (HasFatalFailure()) return;

    ChildProcess& app = start_app();
    HttpAnswer page;
    ASSERT_TRUE(wait_until([&] { return (page = http_get(19528, "/")).status != 0 || !app.running(); }, 60s))
        << app.err();
    EXPECT_EQ(page.status, 200) << app.err();
    EXPECT_NE(app.err().find("Failed to execute pending restore: [DATABASE_ERROR] Restore postponed to the "
                             "next start"),
              std::string::npos)
        << app.err();
    EXPECT_EQ(app.out().find("restored"), std::string::npos) << app.out();
    app.stop();
    EXPECT_EQ(count_rows(db_path()), 2);
    EXPECT_FALSE(fs::exists(db_path().string() + ".restore_tmp"));
    EXPECT_FALSE(fs::exists(backup::safety_copy_path(db_path())));
    auto pending = backup::read_pending_restore(data_dir());
    ASSERT_TRUE(pending && *pending);
    EXPECT_EQ((*pending)->postponedReason, c.reason);

    c.release();
    ChildProcess& next = start_app();
    ASSERT_TRUE(wait_until([&] { return next.out_has(kStarted) || !next.running(); })) << next.err();
    EXPECT_EQ(next.out().rfind("Database restored from pending backup\n", 0), 0u) << next.out();
    next.stop();
    EXPECT_EQ(count_rows(db_path()), 5);
  }
}

TEST_F(BackupE2eTest, AutomaticBackupsStartWithTheApp) {
  fs::create_directories(data_dir());
  const fs::path backups = root_ / "backups";
  ASSERT_TRUE(backup::save_config(data_dir(), {true, backups.string(), 24, 7, std::nullopt}));

  ChildProcess& app = start_app();
  ASSERT_TRUE(wait_until([&] {
    return (fs::exists(backups) && !fs::is_empty(backups) && backup::load_config(data_dir()).lastBackupAt) ||
           !app.running();
  })) << app.err();
  ASSERT_TRUE(app.running()) << app.err();
  auto listed = backup::list_backups(backups);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].isValid);
  EXPECT_EQ((*listed)[0].bookmarkCount, 0);
}

}  // namespace
}  // namespace quorvelline::testing
