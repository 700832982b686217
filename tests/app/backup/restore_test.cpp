#include "app/backup/restore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/backup.h"
#include "core/json/writer.h"
#include "core/store/swap_lock.h"
#include "tests/app/backup/backup_fixture.h"

namespace quorvelline::backup {
namespace {

namespace fs = std::filesystem;
using testing_support::LiveDbTest;
using testing_support::read_file;
using testing_support::write_file;

// Each test gets a data directory holding a database file (any bytes: the start-up half copies
// files and never needs to read them) and one real backup of the suite's live database.
class RestoreTest : public LiveDbTest {
 protected:
  void SetUp() override {
    LiveDbTest::SetUp();
    data_ = dir_ / "data";
    fs::create_directories(data_);
    db_path_ = data_ / "quorvelline.db";
    if (backup_bytes_ == nullptr) {
      auto made = perform_backup(live(), *suite_dir_ / "backups");
      ASSERT_TRUE(made) << made.error().message;
      backup_bytes_ = new std::string(read_file(*made->backupPath));
    }
    backup_ = dir_ / "chosen.db";
    write_file(backup_, *backup_bytes_);
  }
  static void TearDownTestSuite() {
    delete backup_bytes_;
    backup_bytes_ = nullptr;
    LiveDbTest::TearDownTestSuite();
  }

  fs::path marker() const { return data_ / "pending_restore.json"; }
  void write_marker(const nlohmann::json& value) { write_file(marker(), value.dump()); }

  // The pending restore carried out by a start that ends (as a power cut or a kill would end it) once
  // it reaches `at`.
  void restore_ending_at(RestoreStep at) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)execute_pending_restore(data_, db_path_, [at](RestoreStep s) {
        if (s == at) ::_exit(0);
      });
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restore did not reach the step";
  }

  static inline std::string* backup_bytes_ = nullptr;
  fs::path data_;
  fs::path db_path_;
  fs::path backup_;
};

TEST_F(RestoreTest, ScheduleWritesTheMarkerWithTheCountOfAllRows) {
  auto r = schedule_restore(data_, db_path_, backup_.string());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(
      json::dump_compact(to_json(*r)),
      R"({"success":true,"message":"Restore scheduled. Please restart the application.","restoredCount":5})");
  const std::string text = read_file(marker());
  const std::string head =
      R"({"backup_path":")" + backup_.string() + R"(","bookmark_count":5,"created_at":")";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_EQ(text.back(), '}');
}

TEST_F(RestoreTest, ScheduleRefusals) {
  write_file(dir_ / "junk.db", "just bytes, no database here");
  write_file(db_path_, "live");
  ::setenv("QUORVELLINE_DB_PASSPHRASE", "another_passphrase_of_29_char", 1);
  {
    auto other = store::open_encrypted_db(dir_ / "other_key.db");
    ASSERT_TRUE(other);
    ASSERT_TRUE(store::init_db(*other));
  }
  ::unsetenv("QUORVELLINE_DB_PASSPHRASE");

  struct Case {
    fs::path path;
    AppError expected;
  };
  const std::vector<Case> cases = {
      {dir_ / "missing.db", AppError::not_found("Backup file not found")},
      {dir_ / "junk.db", AppError::validation("Backup does not contain valid bookmarks table")},
      {dir_ / "other_key.db", AppError::validation("Backup does not contain valid bookmarks table")},
      {db_path_, AppError::validation("Cannot restore the database in use onto itself")},
  };
  for (const Case& c : cases) {
    auto r = schedule_restore(data_, db_path_, c.path.string());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.expected) << c.path;
    EXPECT_FALSE(fs::exists(marker())) << c.path;
  }
}

TEST_F(RestoreTest, NoMarkerTouchesNothing) {
  write_file(db_path_, "live");
  EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(false));
  EXPECT_EQ(read_file(db_path_), "live");
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 1);
}

TEST_F(RestoreTest, PendingRestorePutsTheBackupInPlaceAndKeepsTheOldFile) {
  write_file(db_path_, "old database");
  write_file(wal_path(db_path_), "");
  write_file(shm_path(db_path_), "stale shm");
  ASSERT_TRUE(schedule_restore(data_, db_path_, backup_.string()));

  EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
  EXPECT_EQ(read_file(db_path_), *backup_bytes_);
  EXPECT_FALSE(fs::exists(wal_path(db_path_)));
  EXPECT_FALSE(fs::exists(shm_path(db_path_)));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(read_file(safety_copy_path(db_path_)), "old database");
  EXPECT_EQ(safety_copy_path(db_path_).filename(), "quorvelline.db.pre_restore_backup");
  EXPECT_FALSE(fs::exists(db_path_.string() + ".restore_tmp"));
  // The next start finds nothing to do.
  EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(false));
}

TEST_F(RestoreTest, SafetyCopyHoldsCommitsStillInTheLog) {
  // Another process keeps the database open, its last commits still in the write-ahead log.
  auto other = store::open_encrypted_db(db_path_);
  ASSERT_TRUE(other);
  ASSERT_TRUE(store::init_db(*other));
  ASSERT_TRUE(other->execute("PRAGMA wal_autocheckpoint = 0"));
  testing_support::add_rows(*other, 4, 0, "late");
  ASSERT_GT(fs::file_size(wal_path(db_path_)), 0u);

  write_marker({{"backup_path", backup_.string()}});
  EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
  EXPECT_EQ(read_file(db_path_), *backup_bytes_);

  const fs::path kept = dir_ / "kept.db";
  fs::copy_file(safety_copy_path(db_path_), kept);
  if (fs::exists(safety_copy_path(db_path_).string() + "-wal")) {
    fs::copy_file(safety_copy_path(db_path_).string() + "-wal", kept.string() + "-wal");
  }
  auto conn = store::open_encrypted_db(kept);
  ASSERT_TRUE(conn);
  EXPECT_EQ(conn->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks"), Result<std::int64_t>(4));
}

// A process that ends inside the restore (power cut, kill) leaves the marker; the next start
// finishes the restore and the safety copy still holds the database from before it.
TEST_F(RestoreTest, ARestoreEndedHalfwayIsFinishedAtTheNextStartKeepingTheSafetyCopy) {
  for (RestoreStep at : {RestoreStep::SafetyCopyMade, RestoreStep::Swapped}) {
    SCOPED_TRACE(static_cast<int>(at));
    write_file(db_path_, "old database");
    write_file(backup_, *backup_bytes_);
    ASSERT_TRUE(schedule_restore(data_, db_path_, backup_.string()));
    ASSERT_NO_FATAL_FAILURE(restore_ending_at(at));
    ASSERT_TRUE(fs::exists(marker()));
    // What the first start copied is all the second needs.
    fs::remove(backup_);

    EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
    EXPECT_TRUE(read_file(db_path_) == *backup_bytes_) << "the database is not the backup";
    const std::string safety = read_file(safety_copy_path(db_path_));
    EXPECT_TRUE(safety == "old database") << "the safety copy holds " << safety.size() << " other bytes";
    EXPECT_FALSE(fs::exists(marker()));
    EXPECT_FALSE(fs::exists(db_path_.string() + ".restore_tmp"));
    EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(false));
    fs::remove(safety_copy_path(db_path_));
  }
}

// A start that ended before the swap left the database in place, and a host may have saved into it
// until the next start: that start copies it aside again. Once the swap had dropped the logs, the
// copy made before is the one that holds what they held, and it is kept.
TEST_F(RestoreTest, WhatWasSavedAfterAStartEndedBeforeTheSwapIsInTheSafetyCopy) {
  struct Case {
    RestoreStep at;
    std::string safety;
  };
  for (const Case& c : {Case{RestoreStep::SafetyCopyMade, "old database, saved later"},
                        Case{RestoreStep::LogsDropped, "old database"}}) {
    SCOPED_TRACE(static_cast<int>(c.at));
    write_file(db_path_, "old database");
    write_file(backup_, *backup_bytes_);
    ASSERT_TRUE(schedule_restore(data_, db_path_, backup_.string()));
    ASSERT_NO_FATAL_FAILURE(restore_ending_at(c.at));
    write_file(db_path_, "old database, saved later");

    EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
    EXPECT_TRUE(read_file(db_path_) == *backup_bytes_) << "the database is not the backup";
    EXPECT_EQ(read_file(safety_copy_path(db_path_)), c.safety);
    EXPECT_FALSE(fs::exists(marker()));
    fs::remove(safety_copy_path(db_path_));
  }
}

TEST_F(RestoreTest, AScheduledRestoreReadsAsTheNextStartWouldAndCanBeWithdrawn) {
  write_file(db_path_, "live");
  EXPECT_EQ(read_pending_restore(data_), Result<std::optional<PendingRestore>>(std::nullopt));
  EXPECT_TRUE(cancel_pending_restore(data_));  // nothing pending is no error

  ASSERT_TRUE(schedule_restore(data_, db_path_, backup_.string()));
  auto pending = read_pending_restore(data_);
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->backupPath, backup_.string());
  EXPECT_EQ((*pending)->bookmarkCount, 5);
  ASSERT_TRUE((*pending)->createdAt);
  EXPECT_EQ(json::dump_compact(to_json(**pending)),
            R"({"backupPath":")" + backup_.string() + R"(","bookmarkCount":5,"createdAt":")" +
                *(*pending)->createdAt + R"(","postponedReason":null,"postponedDetail":null})");

  ASSERT_TRUE(cancel_pending_restore(data_));
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(read_pending_restore(data_), Result<std::optional<PendingRestore>>(std::nullopt));
  EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(false));
  EXPECT_EQ(read_file(db_path_), "live");

  // Markers written otherwise read as the start takes them: only a text path makes a restore.
  struct Case {
    const char* name;
    std::string marker;
    std::optional<PendingRestore> read;
  };
  const std::vector<Case> cases = {
      {"path only", R"({"backup_path":"/b.db"})", PendingRestore{"/b.db", std::nullopt, std::nullopt}},
      {"count out of range", R"({"backup_path":"/b.db","bookmark_count":4294967296,"created_at":7})",
       PendingRestore{"/b.db", std::nullopt, std::nullopt}},
      {"count far out of range", R"({"backup_path":"/b.db","bookmark_count":18446744073709551615})",
       PendingRestore{"/b.db", std::nullopt, std::nullopt}},
      {"negative count", R"({"backup_path":"/b.db","bookmark_count":-2})",
       PendingRestore{"/b.db", -2, std::nullopt}},
      {"postponed by a start",
       R"({"backup_path":"/b.db","postponed":{"reason":"store_busy","detail":"another process held it"}})",
       PendingRestore{"/b.db", std::nullopt, std::nullopt, "store_busy", "another process held it"}},
      {"postponed, no detail", R"({"backup_path":"/b.db","postponed":{"reason":"store_busy"}})",
       PendingRestore{"/b.db", std::nullopt, std::nullopt, "store_busy", ""}},
      {"not json", "{backup", std::nullopt},
      {"number path", R"({"backup_path":7})", std::nullopt},
      {"array", R"(["/b.db"])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(marker(), c.marker);
    EXPECT_EQ(read_pending_restore(data_), Result<std::optional<PendingRestore>>(c.read));
    EXPECT_TRUE(cancel_pending_restore(data_));
    EXPECT_FALSE(fs::exists(marker()));
  }
}

// While a start carries out the restore, the marker can be neither withdrawn (the database is
// being replaced) nor replaced (the restore removes the marker when it ends, a new one with it).
TEST_F(RestoreTest, TheMarkerStaysAsItIsWhileARestoreIsCarriedOut) {
  const fs::path other = dir_ / "other.db";
  write_file(other, *backup_bytes_);
  for (RestoreStep at : {RestoreStep::SafetyCopyMade, RestoreStep::Swapped}) {
    SCOPED_TRACE(static_cast<int>(at));
    write_file(db_path_, "old database");
    ASSERT_TRUE(schedule_restore(data_, db_path_, backup_.string()));
    std::vector<Result<void>> withdrawn;
    std::vector<Result<RestoreResult>> scheduled;
    auto r = execute_pending_restore(data_, db_path_, [&](RestoreStep s) {
      if (s != at) return;
      withdrawn.push_back(cancel_pending_restore(data_));
      scheduled.push_back(schedule_restore(data_, db_path_, other.string()));
    });
    EXPECT_EQ(r, Result<bool>(true));
    ASSERT_EQ(withdrawn.size(), 1u);
    ASSERT_FALSE(withdrawn[0]);
    EXPECT_EQ(withdrawn[0].error(), AppError::validation("A restore is in progress"));
    ASSERT_EQ(scheduled.size(), 1u);
    ASSERT_FALSE(scheduled[0]);
    EXPECT_EQ(scheduled[0].error(), AppError::validation("A restore is in progress"));
    EXPECT_TRUE(read_file(db_path_) == *backup_bytes_);
    EXPECT_FALSE(fs::exists(marker()));
  }
}

// A start that ended inside the restore may have replaced the database already: the next start
// finishes it, and until then it cannot be withdrawn.
TEST_F(RestoreTest, ARestoreBegunCannotBeWithdrawn) {
  write_file(db_path_, "old database");
  ASSERT_TRUE(schedule_restore(data_, db_path_, backup_.string()));
  ASSERT_NO_FATAL_FAILURE(restore_ending_at(RestoreStep::Swapped));

  const Result<void> withdrawn = cancel_pending_restore(data_);
  ASSERT_FALSE(withdrawn);
  EXPECT_EQ(withdrawn.error(), AppError::validation("A restore is in progress"));
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
  EXPECT_TRUE(read_file(db_path_) == *backup_bytes_);
  EXPECT_FALSE(fs::exists(marker()));
}

// Another program keeping the marker's lock past the start's bound: a swap that a start left
// unfinished is finished all the same (opening the store about to be replaced would take saves the
// next start drops); a restore not yet begun is left for a later start, the database untouched.
TEST_F(RestoreTest, AStartThatCannotHaveTheMarkersLockFinishesOnlyASwapLeftUnfinished) {
  struct Case {
    const char* name;
    std::optional<RestoreStep> ended_at;  // the earlier start ended there; none: never started
    Result<bool> result;
    bool restored;
  };
  const std::vector<Case> cases = {
      {"swap unfinished", RestoreStep::LogsDropped, true, true},
      {"safety copy made", RestoreStep::SafetyCopyMade,
       fail(AppError::database("Restore postponed to the next start: its marker is held by another process")),
       false},
      {"never started", std::nullopt,
       fail(AppError::database("Restore postponed to the next start: its marker is held by another process")),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(db_path_, "old database");
    ASSERT_TRUE(schedule_restore(data_, db_path_, backup_.string()));
    if (c.ended_at) {
      ASSERT_NO_FATAL_FAILURE(restore_ending_at(*c.ended_at));
    }
    const std::string marker_before = read_file(marker());

    const int held = ::open((data_ / "pending_restore.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(execute_pending_restore(data_, db_path_), c.result);
    ::close(held);

    if (c.restored) {
      EXPECT_TRUE(read_file(db_path_) == *backup_bytes_) << "the database is not the backup";
      EXPECT_EQ(read_file(safety_copy_path(db_path_)), "old database");
      EXPECT_FALSE(fs::exists(marker()));
      EXPECT_EQ(store::swap_unfinished(db_path_), Result<bool>(false));
    } else {
      EXPECT_EQ(read_file(db_path_), "old database");
      EXPECT_EQ(read_file(marker()), marker_before);
      // The next start, with the lock, carries it out.
      EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
      EXPECT_TRUE(read_file(db_path_) == *backup_bytes_) << "the database is not the backup";
    }
    EXPECT_FALSE(fs::exists(db_path_.string() + ".restore_tmp"));
    fs::remove(safety_copy_path(db_path_));
  }
}

// A backup's copy beside the database that no marker names (the marker was removed, is a
// directory, or is no marker at all) is removed by the next start, so it neither stays for good
// nor keeps hosts from saving; a marker that is not one stays, and says so at every start.
TEST_F(RestoreTest, ACopyOfABackupThatNoMarkerNamesIsRemoved) {
  struct Case {
    const char* name;
    std::function<void()> make_marker;
    std::string error_start;  // empty: no error
    bool marker_stays;
  };
  const std::vector<Case> cases = {
      {"no marker", [] {}, "", false},
      {"a directory", [&] { fs::create_directory(marker()); }, "Failed to read restore marker: ", true},
      {"not json", [&] { write_file(marker(), R"({"swap_begun":tr)"); }, "Invalid restore marker: ", true},
      {"no path", [&] { write_file(marker(), R"({"safety_copy_made":true,"swap_begun":true})"); },
       "Invalid backup path in marker", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(db_path_, "live");
    write_file(db_path_.string() + ".restore_tmp", *backup_bytes_);
    c.make_marker();
    const Result<bool> r = execute_pending_restore(data_, db_path_);
    if (c.error_start.empty()) {
      EXPECT_EQ(r, Result<bool>(false));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message.rfind(c.error_start, 0), 0u) << r.error().message;
    }
    EXPECT_FALSE(fs::exists(db_path_.string() + ".restore_tmp"));
    EXPECT_EQ(fs::exists(marker()), c.marker_stays);
    EXPECT_EQ(read_file(db_path_), "live");
    EXPECT_EQ(store::swap_unfinished(db_path_), Result<bool>(false));
    fs::remove_all(marker());
  }
}

TEST_F(RestoreTest, FreshInstallationTakesTheBackup) {
  write_marker({{"backup_path", backup_.string()}});
  EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
  EXPECT_EQ(read_file(db_path_), *backup_bytes_);
  EXPECT_FALSE(fs::exists(safety_copy_path(db_path_)));
}

TEST_F(RestoreTest, SecondSchedulingWins) {
  const fs::path first = dir_ / "first.db";
  write_file(first, *backup_bytes_);
  ASSERT_TRUE(schedule_restore(data_, db_path_, first.string()));
  ASSERT_TRUE(schedule_restore(data_, db_path_, backup_.string()));
  fs::remove(first);  // would fail the restore if it were still the chosen one
  EXPECT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
}

TEST_F(RestoreTest, BrokenMarkers) {
  write_file(db_path_, "live");
  struct Case {
    const char* name;
    std::string marker;
    std::string code;
    std::string message_start;
    bool marker_stays;
  };
  const std::vector<Case> cases = {
      {"not json", "{backup", "DATABASE_ERROR", "Invalid restore marker: ", true},
      {"no path", R"({"bookmark_count":1})", "VALIDATION_ERROR", "Invalid backup path in marker", true},
      {"number path", R"({"backup_path":7})", "VALIDATION_ERROR", "Invalid backup path in marker", true},
      {"array", R"(["x"])", "VALIDATION_ERROR", "Invalid backup path in marker", true},
      {"backup gone", R"({"backup_path":"/nonexistent/b.db"})", "NOT_FOUND", "Backup file no longer exists",
       false},
      {"the database itself", nlohmann::json({{"backup_path", db_path_.string()}}).dump(), "VALIDATION_ERROR",
       "Cannot restore the database in use onto itself", false},
  };
  for (const Case& c : cases) {
    write_file(marker(), c.marker);
    auto r = execute_pending_restore(data_, db_path_);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message.rfind(c.message_start, 0), 0u) << c.name << ": " << r.error().message;
    EXPECT_EQ(fs::exists(marker()), c.marker_stays) << c.name;
    EXPECT_EQ(read_file(db_path_), "live") << c.name;
    fs::remove(marker());
  }
}

TEST_F(RestoreTest, FailedSafetyCopyLeavesEverythingAsItWas) {
  write_file(db_path_, "live");
  fs::create_directory(safety_copy_path(db_path_));  // cannot be written as a file
  write_marker({{"backup_path", backup_.string()}});
  auto r = execute_pending_restore(data_, db_path_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "DATABASE_ERROR");
  EXPECT_EQ(r.error().message.rfind("Failed to create safety backup: ", 0), 0u) << r.error().message;
  EXPECT_EQ(read_file(db_path_), "live");
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(db_path_.string() + ".restore_tmp"));
}

TEST_F(RestoreTest, UnreadableBackupFailsBeforeTouchingTheDatabase) {
  write_file(db_path_, "live");
  write_marker({{"backup_path", dir_.string()}});  // a directory: exists, cannot be copied
  auto r = execute_pending_restore(data_, db_path_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "DATABASE_ERROR");
  EXPECT_EQ(r.error().message.rfind("Restore failed: ", 0), 0u) << r.error().message;
  EXPECT_EQ(read_file(db_path_), "live");
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(RestoreTest, RestoredFileOpensWithTheKey) {
  write_marker({{"backup_path", backup_.string()}});
  ASSERT_EQ(execute_pending_restore(data_, db_path_), Result<bool>(true));
  auto conn = store::open_encrypted_db(db_path_);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(store::init_db(*conn));
  EXPECT_EQ(conn->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks"), Result<std::int64_t>(5));
}

}  // namespace
}  // namespace quorvelline::backup
