/*
 * Tests the backup module against temporary folders and a live encrypted database. It covers the
 * settings file, the naming and parsing of backup times, making a backup, and listing and pruning
 * backups. It also checks the file and folder modes a backup sets, and the clearing of leftovers
 * from a cut-short backup. The last tests show the copy is a consistent snapshot, taken while
 * other writes go on but never in the middle of a command. Times are passed in, so every file name
 * follows from the time given.
 */
#include "app/backup/backup.h"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/app/backup/backup_fixture.h"

namespace quorvelline::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::LiveDbTest;
using testing_support::read_file;
using testing_support::write_file;

// sys_days counts in UTC, so adding the time of day gives an exact UTC instant.
Clock::time_point at(std::chrono::sys_days day, std::chrono::seconds time) { return day + time; }
constexpr auto kJan31 = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31};

// --- settings file ---------------------------------------------------------------------------

class ConfigFileTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary folder, removed afterwards.
  void SetUp() override { dir_ = testing_support::make_temp_dir("qv_backup_cfg"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file() const { return dir_ / "backup_config.json"; }
  fs::path dir_;
};

// The defaults are disabled, no folder, every 24 hours, 7 kept and never run. They are written as
// JSON indented by two spaces, with no trailing newline.
TEST_F(ConfigFileTest, DefaultsAreWrittenAsSevenPrettyLines) {
  ASSERT_TRUE(save_config(dir_, BackupConfig{}));
  EXPECT_EQ(
      read_file(file()),
      "{\n  \"enabled\": false,\n  \"backupDir\": null,\n  \"intervalHours\": 24,\n  \"maxBackups\": 7,\n"
      "  \"lastBackupAt\": null\n}");
}

TEST_F(ConfigFileTest, SavedSettingsLoadBack) {
  // Zero interval and zero retention are stored as given, with no clamping.
  BackupConfig c{true, "/srv/b", 0, 0, "2025-01-31T23:59:59+08:00"};
  ASSERT_TRUE(save_config(dir_, c));
  EXPECT_EQ(load_config(dir_), c);
}

TEST_F(ConfigFileTest, FaultyFilesLoadAsDefaults) {
  struct Case {
    const char* name;
    std::string text;
    BackupConfig expected;
  };
  // Bad JSON, a wrong shape, a missing maxBackups, a value out of range for the unsigned 32-bit
  // field or a repeated key each discard the whole file and give the defaults. Unknown keys are
  // ignored, and a five-element array in field order is also read.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"not json", "{enabled", {}},
      {"no maxBackups", R"({"enabled":true,"intervalHours":1})", {}},
      {"negative hours", R"({"enabled":true,"intervalHours":-1,"maxBackups":2})", {}},
      {"hours beyond 32 bits", R"({"enabled":true,"intervalHours":4294967296,"maxBackups":2})", {}},
      {"repeated key", R"({"enabled":true,"enabled":false,"intervalHours":1,"maxBackups":2})", {}},
      {"extra keys and null dir",
       R"({"enabled":true,"backupDir":null,"intervalHours":1,"maxBackups":2,"theme":"dark"})",
       {true, std::nullopt, 1, 2, std::nullopt}},
      {"array form", R"([true,"/b",3,4,null])", {true, "/b", 3, 4, std::nullopt}},
      {"short array", R"([true,"/b",3,4])", {}},
  };
  for (const Case& c : cases) {
    write_file(file(), c.text);
    EXPECT_EQ(load_config(dir_), c.expected) << c.name;
  }
  // A missing file also gives the defaults, and loading does not create it.
  fs::remove(file());
  EXPECT_EQ(load_config(dir_), BackupConfig{});
  EXPECT_FALSE(fs::exists(file())) << "loading never writes";
}

TEST_F(ConfigFileTest, ReaderNamesTheRecord) {
  // The reader's error names the target type and, for an array of the wrong length, the count it
  // wanted.
  auto scalar = json::read_text<BackupConfig>("42");
  ASSERT_FALSE(scalar);
  EXPECT_NE(scalar.error().message.find("struct BackupConfig"), std::string::npos) << scalar.error().message;
  auto short_array = json::read_text<BackupConfig>("[true]");
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().message.find("struct BackupConfig with 5 elements"), std::string::npos)
      << short_array.error().message;
}

TEST_F(ConfigFileTest, UnwritableFileIsReported) {
  fs::create_directory(file());  // a directory where the file should go
  auto r = save_config(dir_, BackupConfig{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "VALIDATION_ERROR");
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix; the rest carries the
  // system's reason.
  EXPECT_EQ(r.error().message.rfind("Failed to write config: ", 0), 0u) << r.error().message;
}

// --- names and times -------------------------------------------------------------------------

TEST(BackupNames, FileNameCarriesTheUtcSecond) {
  // The fraction is dropped, not rounded: 59.999 seconds still names second 59.
  EXPECT_EQ(backup_file_name(at(kJan31, 23h + 59min + 59s) + 999ms), "quorvelline_backup_20250131_235959.db");
}

TEST(BackupNames, ParseBackupDatetime) {
  // Only the layout after the prefix is checked: eight characters, an underscore, then six more.
  // Letters in the digit places are copied into the stamp unchecked. A repeated prefix, or no
  // prefix at all, still yields the stamp, while a misplaced underscore or a missing one does not.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"quorvelline_backup_20250131_235959.db", "2025-01-31T23:59:59Z"},
      {"quorvelline_backup_quorvelline_backup_20250131_235959.db.db", "2025-01-31T23:59:59Z"},
      {"20250131_235959", "2025-01-31T23:59:59Z"},
      {"quorvelline_backup_abcdefgh_ijklmn.db", "abcd-ef-ghTij:kl:mnZ"},
      {"quorvelline_backup_2025_0131_235959.db", std::nullopt},
      {"quorvelline_backup_2025013_1235959.db", std::nullopt},
      {"quorvelline_backup_20250131235959.db", std::nullopt},
      {"quorvelline_backup_202\xC3\xA9"
       "101_235959.db",
       std::nullopt},  // the cut after byte 4 splits é
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(parse_backup_datetime(name), expected) << name;
}

TEST(BackupNames, Rfc3339WithAnyOffset) {
  const auto utc = at(kJan31, 23h + 59min + 59s);
  // Any offset is folded into UTC: 07:59:59 at +08:00 on the following day is the same instant.
  // Fractions of a second are kept.
  EXPECT_EQ(parse_rfc3339("2025-01-31T23:59:59Z"), utc);
  EXPECT_EQ(parse_rfc3339("2025-01-31T23:59:59+00:00"), utc);
  EXPECT_EQ(parse_rfc3339("2025-02-01T07:59:59+08:00"), utc);
  EXPECT_EQ(parse_rfc3339("2025-01-31T23:59:59.5Z"), utc + 500ms);
  // Rejected: a date alone, a day the month lacks, hour 24, no offset, and text after the offset.
  for (const char* bad : {"", "yesterday", "2025-01-31", "2025-02-30T00:00:00Z", "2025-01-31T23:59:59",
                          "2025-01-31T24:00:00Z", "2025-01-31T23:59:59Zx"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

// --- backups of the live database --------------------------------------------------------------

using BackupFilesTest = LiveDbTest;

// Fixes the time the backup is stamped with, so the file name is known in advance.
Result<BackupResult> backup_at(store::DbState& db, const fs::path& dir, Clock::time_point when) {
  return perform_backup(db, dir, when);
}

TEST_F(BackupFilesTest, BackupIsAnEncryptedCopyThatOpensWithTheKey) {
  // Neither this folder nor its parent exists yet; the backup creates both.
  const fs::path dir = dir_ / "nested" / "backups";
  auto made = backup_at(live(), dir, at(kJan31, 23h + 59min + 59s));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(made->success);
  EXPECT_EQ(made->message, "Backup created: quorvelline_backup_20250131_235959.db");
  ASSERT_TRUE(made->backupPath);
  EXPECT_EQ(*made->backupPath, (dir / "quorvelline_backup_20250131_235959.db").string());

  const std::string bytes = read_file(*made->backupPath);
  ASSERT_GT(bytes.size(), 16u);
  // The copy does not start with the plain SQLite header, so it is encrypted, yet
  // probe_backup_file still opens it and counts its rows.
  EXPECT_NE(bytes.substr(0, 15), "SQLite format 3");
  const BackupProbe probe = probe_backup_file(*made->backupPath);
  EXPECT_TRUE(probe.is_valid);
  EXPECT_EQ(probe.bookmark_count, 3);  // links only

  // The JSON form begins with success and then message, in that order.
  EXPECT_EQ(json::dump_compact(to_json(*made)).rfind(R"({"success":true,"message":"Backup created: )", 0),
            0u);
}

// A backup is the whole database: private to the user, and never seen half written. The engine
// writes it under a name no listing picks up, which the next backup clears away if a crash left it.
TEST_F(BackupFilesTest, BackupFileIsPrivateAndAppearsOnlyWhole) {
  // Under umask 022 a file made with the default mode would come out 0644, so a 0600 result shows
  // the backup sets its own mode.
  const mode_t old_mask = ::umask(022);
  const fs::path left = dir_ / "quorvelline_backup_20250131_000000.db.part";
  write_file(left, "half a backup");
  auto made = backup_at(live(), dir_, at(kJan31, 2h));
  ::umask(old_mask);
  ASSERT_TRUE(made) << made.error().message;
  struct stat st {};
  ASSERT_EQ(::stat(made->backupPath->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The leftover .part from an earlier run is gone, and the new backup is the only file in the
  // folder, so no .part of its own remains.
  EXPECT_FALSE(fs::exists(left));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"quorvelline_backup_20250131_020000.db"});
}

// A backup killed while the engine wrote it leaves its partial copy and the engine's journal (or
// WAL files) of it; the next backup clears exactly those, and nothing that merely looks alike.
TEST_F(BackupFilesTest, NextBackupClearsWhatACutShortOneLeft) {
  // true marks files that must survive. A .part copy with a full stamp is removed, along with the
  // -journal, -wal and -shm files beside one, even when the copy is already gone. Finished backups
  // and their journals, longer suffixes, a stamp with letters or of the wrong length, and any
  // other prefix are kept.
  const std::vector<std::pair<std::string, bool>> files = {
      {"quorvelline_backup_20250130_101010.db.part", false},
      {"quorvelline_backup_20250130_101010.db.part-journal", false},
      {"quorvelline_backup_20250130_111111.db.part-wal", false},
      {"quorvelline_backup_20250130_111111.db.part-shm", false},
      {"quorvelline_backup_20250130_121212.db.part-journal", false},  // its copy already gone
      {"quorvelline_backup_20250130_101010.db", true},                // a backup
      {"quorvelline_backup_20250130_101010.db-journal", true},
      {"quorvelline_backup_20250130_101010.db.part-journal.bak", true},
      {"quorvelline_backup_2025013_101010.db.part-journal", true},
      {"quorvelline_backup_20250130_1010xx.db.part", true},
      {"quorvelline_backup_20250130_101010.db.partial", true},
      {"other.db.part-journal", true},
      {"notes.part", true},
  };
  for (const auto& [name, kept] : files) write_file(dir_ / name, "x");
  auto made = backup_at(live(), dir_, at(kJan31, 3h));
  ASSERT_TRUE(made) << made.error().message;
  for (const auto& [name, kept] : files) {
    EXPECT_EQ(fs::exists(dir_ / name), kept) << name;
  }
  EXPECT_TRUE(fs::exists(*made->backupPath));
}

// Two backups in the same second name the same file. The second fails instead of replacing the
// first, which stays byte for byte.
TEST_F(BackupFilesTest, SameSecondTwiceFailsAndKeepsTheFirst) {
  const auto when = at(kJan31, 1h);
  auto first = backup_at(live(), dir_, when);
  ASSERT_TRUE(first);
  const std::string before = read_file(*first->backupPath);
  auto second = backup_at(live(), dir_, when);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, "DATABASE_ERROR");
  EXPECT_EQ(second.error().message.rfind("Backup failed: ", 0), 0u);
  EXPECT_NE(second.error().message.find("output file already exists"), std::string::npos)
      << second.error().message;
  EXPECT_EQ(read_file(*first->backupPath), before);
}

// A regular file where the folder should be makes both backing up and listing fail, each with its
// own message prefix.
TEST_F(BackupFilesTest, DirectoryThatIsAFile) {
  write_file(dir_ / "plain", "x");
  auto made = backup_at(live(), dir_ / "plain", at(kJan31, 1h));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().code, "VALIDATION_ERROR");
  EXPECT_EQ(made.error().message.rfind("Failed to create backup dir: ", 0), 0u);
  auto listed = list_backups(dir_ / "plain");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message.rfind("Failed to read backup dir: ", 0), 0u);
}

TEST_F(BackupFilesTest, ListingPicksBackupNamesNewestFirst) {
  // A missing folder lists as empty, not as an error.
  EXPECT_TRUE(list_backups(dir_ / "missing")->empty());
  ASSERT_TRUE(backup_at(live(), dir_, at(kJan31, 1h)));
  ASSERT_TRUE(backup_at(live(), dir_, at(kJan31 + std::chrono::days(1), 1h)));
  // Of these four stray files, only quorvelline_backup_junk.db shows up in the listing.
  write_file(dir_ / "quorvelline_backup_junk.db", "not a database at all, just some bytes");
  write_file(dir_ / "other.db", "x");
  write_file(dir_ / "quorvelline_backup_20250101_000000.db.bak", "x");
  write_file(dir_ / "quorvelline_backup_\xFF_000000.db", "x");

  auto listed = list_backups(dir_);
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> names;
  for (const BackupInfo& b : *listed) names.push_back(b.filename);
  // The unparsable one counts as made now.
  EXPECT_EQ(names,
            (std::vector<std::string>{"quorvelline_backup_junk.db", "quorvelline_backup_20250201_010000.db",
                                      "quorvelline_backup_20250131_010000.db"}));
  // It is reported valid even though its bytes are not a database, with no bookmark count. Its
  // size, 38, is the length of the text written.
  const BackupInfo& junk = (*listed)[0];
  EXPECT_TRUE(junk.isValid);
  EXPECT_EQ(junk.bookmarkCount, std::nullopt);
  EXPECT_EQ(junk.size, 38u);
  const BackupInfo& real = (*listed)[1];
  // createdAt comes from the stamp in the name and is written in UTC with Z.
  EXPECT_EQ(real.createdAt, "2025-02-01T01:00:00Z");
  EXPECT_EQ(real.bookmarkCount, 3);
  EXPECT_EQ(real.path, (dir_ / real.filename).string());
  // to_json keeps field order and writes a missing bookmark count as null.
  EXPECT_EQ(json::dump_compact(to_json(junk)), nlohmann::ordered_json({{"filename", junk.filename},
                                                                       {"path", junk.path},
                                                                       {"size", 38},
                                                                       {"createdAt", junk.createdAt},
                                                                       {"bookmarkCount", nullptr},
                                                                       {"isValid", true}})
                                                   .dump());
}

// Nine backups on consecutive days. Keeping 7 deletes the two oldest by the stamp in their names.
TEST_F(BackupFilesTest, RetentionKeepsTheNewest) {
  for (int day = 1; day <= 9; ++day) {
    write_file(dir_ / backup_file_name(at(std::chrono::sys_days{std::chrono::year{2025} / 1 / day}, 0s)),
               "x");
  }
  auto deleted = cleanup_old_backups(dir_, 7);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 2u);
  EXPECT_FALSE(fs::exists(dir_ / "quorvelline_backup_20250101_000000.db"));
  EXPECT_FALSE(fs::exists(dir_ / "quorvelline_backup_20250102_000000.db"));
  EXPECT_TRUE(fs::exists(dir_ / "quorvelline_backup_20250103_000000.db"));
  // A second run has nothing left to delete, and a missing folder deletes nothing without an
  // error.
  EXPECT_EQ(*cleanup_old_backups(dir_, 7), 0u);
  EXPECT_EQ(*cleanup_old_backups(dir_ / "missing", 0), 0u);
}

TEST_F(BackupFilesTest, RetentionNeverDeletesTheBackupJustMade) {
  // A stray file dated in the future ranks above the new backup.
  write_file(dir_ / "quorvelline_backup_29990101_000000.db", "x");
  auto made = backup_at(live(), dir_, at(kJan31, 2h));
  ASSERT_TRUE(made);
  // With one to keep, the future file takes that place, but the path given as the third argument
  // is spared, so nothing is deleted.
  EXPECT_EQ(*cleanup_old_backups(dir_, 1, fs::path(*made->backupPath)), 0u);
  EXPECT_TRUE(fs::exists(*made->backupPath));
  // With none to keep, only the future file goes, and the protected one stays.
  EXPECT_EQ(*cleanup_old_backups(dir_, 0, fs::path(*made->backupPath)), 1u);
  EXPECT_TRUE(fs::exists(*made->backupPath));
  // Without that protection, keeping none deletes the new backup too.
  EXPECT_EQ(*cleanup_old_backups(dir_, 0), 1u);
  EXPECT_FALSE(fs::exists(*made->backupPath));
}

// Folders the backup makes are the user's alone, parents included; a folder that was there (a
// cloud folder the user chose) keeps its mode.
TEST_F(BackupFilesTest, MadeFoldersArePrivateAndChosenOnesKeepTheirMode) {
  // The folders the backup creates get 0700 despite umask 022, while the existing folder keeps its
  // 0755.
  const mode_t old_mask = ::umask(022);
  const fs::path chosen = dir_ / "Dropbox";
  fs::create_directory(chosen);
  ::chmod(chosen.c_str(), 0755);
  auto made = backup_at(live(), chosen / "Quorvelline" / "backups", at(kJan31, 4h));
  ::umask(old_mask);
  ASSERT_TRUE(made) << made.error().message;
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(chosen), 0755u);
  EXPECT_EQ(mode(chosen / "Quorvelline"), 0700u);
  EXPECT_EQ(mode(chosen / "Quorvelline" / "backups"), 0700u);

  write_file(dir_ / "plain", "x");
  // A regular file on the path blocks creating the folders below it.
  auto blocked = backup_at(live(), dir_ / "plain" / "backups", at(kJan31, 4h));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message.rfind("Failed to create backup dir: ", 0), 0u) << blocked.error().message;
}

// --- the copy's snapshot, beside the writes -----------------------------------------------------

// A live database of its own per test: these add rows.
class BackupSnapshotTest : public ::testing::Test {
 protected:
  // After set-up the database holds bookmarks early0 to early3. Each test gets its own copy
  // because these tests add rows.
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("qv_backup_snapshot");
    auto conn = store::open_encrypted_db(dir_ / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    testing_support::add_rows(*conn, 3, 1, "early");
    db_ = std::make_unique<store::DbState>(std::move(*conn));
  }
  void TearDown() override {
    db_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Writes one row whose id is the tag followed by 0, under the database's own lock, as a command
  // of this process would.
  void add(const std::string& tag) {
    auto r = db_->with([&](store::Connection& c) { testing_support::add_rows(c, 1, 0, tag); });
    ASSERT_TRUE(r) << r.error().message;
  }
  // Opens the file as a separate encrypted connection and lists bookmark ids in id order. Failures
  // are reported and give an empty list.
  static std::vector<std::string> ids(const std::string& file) {
    auto conn = store::open_encrypted_db(file);
    EXPECT_TRUE(conn) << conn.error().message;
    if (!conn) return {};
    auto v = conn->query_map("SELECT id FROM bookmarks ORDER BY id", {},
                             [](const store::Row& r) { return r.get<std::string>(0); });
    EXPECT_TRUE(v) << v.error().message;
    return v ? *v : std::vector<std::string>{};
  }
  fs::path dir_;
  std::unique_ptr<store::DbState> db_;
};

// A large library takes seconds to copy; a write asked for meanwhile goes through at once, and the
// copy holds what was committed before the backup began and nothing written during it.
TEST_F(BackupSnapshotTest, WritesGoOnWhileTheCopyIsWritten) {
  add("before");
  std::future<void> write;
  bool written_during_copy = false;
  // The callback is the copy's progress hook. On its first call it starts one write on another
  // thread and waits up to 10 s for it.
  auto made = perform_backup(*db_, dir_ / "backups", at(kJan31, 1h), [&] {
    // Later progress calls return at once, so only one write is ever started.
    if (write.valid()) return;
    write = std::async(std::launch::async, [&] { add("during"); });
    // The copy waits here; a write that needs the copy to end first cannot come back.
    written_during_copy = write.wait_for(10s) == std::future_status::ready;
  });
  // If the hook never ran, no write was started, and the rest of the test would show nothing.
  ASSERT_TRUE(write.valid()) << "the copy never reported progress";
  write.get();
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(written_during_copy) << "the write waited for the whole copy";
  // The copy holds rows committed before it began but not the one written during it, while the
  // live database has both.
  EXPECT_EQ(ids(*made->backupPath),
            (std::vector<std::string>{"before0", "early0", "early1", "early2", "early3"}));
  EXPECT_EQ(ids((dir_ / "quorvelline.db").string()),
            (std::vector<std::string>{"before0", "during0", "early0", "early1", "early2", "early3"}));
}

// Commands of this process write in several statements under one hold of the lock; a backup asked
// for in between waits for the command and copies it whole.
TEST_F(BackupSnapshotTest, ACopyNeverShowsACommandHalfDone) {
  // holding signals that the command holds the lock and has written its first row. copying signals
  // that the backup has reported progress.
  std::promise<void> holding, copying;
  std::thread command([&] {
    auto guard = db_->lock();
    ASSERT_TRUE(guard);
    testing_support::add_rows(**guard, 1, 0, "first");
    holding.set_value();
    // A copy that began meanwhile would be under way by now.
    (void)copying.get_future().wait_for(1500ms);
    testing_support::add_rows(**guard, 1, 0, "second");
  });
  holding.get_future().wait();
  bool reported = false;
  auto made = perform_backup(*db_, dir_ / "backups", at(kJan31, 1h), [&] {
    // exchange makes sure set_value runs only once, since a second call on the promise would
    // throw.
    if (!std::exchange(reported, true)) copying.set_value();
  });
  command.join();
  ASSERT_TRUE(made) << made.error().message;
  // Both of the command's rows are in the copy, so the backup waited for the lock and took the
  // state after the whole command.
  EXPECT_EQ(ids(*made->backupPath),
            (std::vector<std::string>{"early0", "early1", "early2", "early3", "first0", "second0"}));
}

}  // namespace
}  // namespace quorvelline::backup
