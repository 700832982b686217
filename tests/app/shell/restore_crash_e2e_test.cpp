// Crash safety of a restore: the app is killed (SIGKILL) at random moments while it puts a
// scheduled backup in place at start-up, and started again. Whatever moment the kill hits, the
// database passes its integrity check, a safety copy once made keeps the data from before the
// restore, and a later start finishes the restore.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/backup/restore.h"
#include "core/store/db.h"
#include "core/store/sql.h"
#include "tests/app/shell/app_process.h"

namespace quorvelline::testing {
namespace {

// A keyed database with `rows` links titled "<tag> <n>", large enough that copying it takes a while.
void make_db(const fs::path& path, const std::string& tag, int rows) {
  auto conn = store::open_encrypted_db(path);
  ASSERT_TRUE(conn) << conn.error().message;
  ASSERT_TRUE(store::init_db(*conn));
  auto space = conn->query_value<std::string>("SELECT id FROM spaces WHERE is_default = 1");
  ASSERT_TRUE(space);
  auto tx = conn->transaction(store::TxBehavior::Immediate);
  ASSERT_TRUE(tx);
  const std::string padding(200, 'p');
  for (int i = 0; i < rows; ++i) {
    ASSERT_TRUE(
        conn->execute("INSERT INTO bookmarks (id, title, url, description, created_at, updated_at, space_id) "
                      "VALUES (?1, ?2, ?3, ?4, '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', ?5)",
                      {tag + std::to_string(i), tag + " " + std::to_string(i),
                       "https://example.com/" + std::to_string(i), padding, *space}));
  }
  ASSERT_TRUE(tx->commit());
}

struct Contents {
  std::string integrity;
  std::int64_t before = -1;  // rows of the database from before the restore
  std::int64_t chosen = -1;  // rows of the chosen backup
};

// Reads a database from a copy of it and its log, so that looking changes nothing.
Contents contents_of(const fs::path& db, const fs::path& scratch) {
  Contents c;
  fs::remove(scratch);
  fs::remove(scratch.string() + "-wal");
  fs::remove(scratch.string() + "-shm");
  fs::copy_file(db, scratch);
  if (fs::exists(db.string() + "-wal")) fs::copy_file(db.string() + "-wal", scratch.string() + "-wal");
  auto conn = store::open_encrypted_db(scratch);
  if (!conn) return c;
  c.integrity = conn->query_value<std::string>("PRAGMA integrity_check").value_or("unreadable");
  c.before = conn->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks WHERE title LIKE 'before %'")
                 .value_or(-1);
  c.chosen = conn->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks WHERE title LIKE 'chosen %'")
                 .value_or(-1);
  return c;
}

class RestoreCrashE2eTest : public AppProcessTest {
 protected:
  fs::path db_path() const { return data_dir() / "quorvelline.db"; }
  fs::path marker() const { return data_dir() / "pending_restore.json"; }
};

TEST_F(RestoreCrashE2eTest, KillsDuringARestoreNeverLoseTheSafetyCopy) {
  constexpr int kBefore = 30'000;
  constexpr int kChosen = 20'000;
  constexpr int kKills = 6;
  fs::create_directories(data_dir());
  make_db(db_path(), "before", kBefore);
  const fs::path chosen = root_ / "chosen.db";
  make_db(chosen, "chosen", kChosen);
  ASSERT_TRUE(backup::schedule_restore(data_dir(), db_path(), chosen.string()));

  std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
  const fs::path incoming = db_path().string() + ".restore_tmp";
  const fs::path safety = backup::safety_copy_path(db_path());
  int kills = 0, inside = 0;
  for (int round = 0; round < kKills && fs::exists(marker()); ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    ChildProcess& app = start_app();
    // The restore is the first thing the app does with its files: once the backup's copy appears
    // beside the database, the kill comes at a random moment of what follows.
    ASSERT_TRUE(
        wait_until([&] { return fs::exists(incoming) || !fs::exists(marker()) || !app.running(); }, 60s));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
    app.stop();
    ++kills;
    if (fs::exists(marker())) ++inside;

    const std::string progress = fs::exists(marker()) ? read_file(marker()) : "";
    const Contents now = contents_of(db_path(), root_ / "look.db");
    EXPECT_EQ(now.integrity, "ok");
    // The database is the one from before or the chosen one, never a mixture.
    EXPECT_TRUE((now.before == kBefore && now.chosen == 0) || (now.before == 0 && now.chosen == kChosen))
        << now.before << " " << now.chosen << " " << progress;
    if (progress.find("\"safety_copy_made\":true") != std::string::npos || !fs::exists(marker())) {
      const Contents kept = contents_of(safety, root_ / "look.db");
      EXPECT_EQ(kept.integrity, "ok");
      EXPECT_EQ(kept.before, kBefore) << progress;
    }
  }

  // A start that nobody stops finishes the restore.
  ChildProcess& app = start_app();
  ASSERT_TRUE(wait_until([&] { return app.out_has("Backup scheduler started\n") || !app.running(); }))
      << app.err();
  app.stop();
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(incoming));
  const Contents restored = contents_of(db_path(), root_ / "look.db");
  EXPECT_EQ(restored.integrity, "ok");
  EXPECT_EQ(restored.chosen, kChosen);
  EXPECT_EQ(restored.before, 0);
  const Contents kept = contents_of(safety, root_ / "look.db");
  EXPECT_EQ(kept.before, kBefore);
  EXPECT_EQ(kept.chosen, 0);
  RecordProperty("kills", kills);
  RecordProperty("kills_inside_the_restore", inside);
  std::printf("restore crash safety: %d kills, %d of them before the restore was done; safety copy kept\n",
              kills, inside);
}

}  // namespace
}  // namespace quorvelline::testing
