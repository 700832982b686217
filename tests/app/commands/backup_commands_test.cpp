/*
 * Drives the backup commands through a dispatcher the way the page does, then checks their JSON
 * answers and the files they leave in a temporary data directory. Each test gets a fresh
 * directory, a BackupScheduler over it and a FakeDialogs that records every chooser request and
 * replays one preset answer. The harness's shared state is copied and these objects are swapped
 * into it before the dispatcher is built. Settings reach the scheduler and backup_config.json,
 * backups come from create_backup_now, and a scheduled restore lives in pending_restore.json until
 * the pending-restore commands read or remove it. The chooser, cloud-folder and reveal functions
 * are also called directly with their own inputs.
 */
#include "app/commands/backup.h"

#include <stdlib.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/scheduler.h"
#include "tests/app/backup/backup_fixture.h"
#include "tests/app/commands/command_harness.h"

namespace quorvelline::commands {
namespace {

namespace fs = std::filesystem;
using backup::BackupConfig;
using backup::testing_support::read_file;
using backup::testing_support::write_file;
using nlohmann::json;
using testing_support::err;
using testing_support::str;

// Stands in for the file choosers. Each of the three picks appends its kind and options to calls
// and returns whatever answer holds, so a test sets answer before running a command and inspects
// calls afterwards.
class FakeDialogs : public Dialogs {
 public:
  // Returned unchanged by every pick. When it is empty, the chooser commands answer null, as
  // Choosers shows.
  std::optional<fs::path> answer;
  // Kind tag ("folder", "file" or "save") paired with the options passed, kept in call order.
  std::vector<std::pair<std::string, ChooserOptions>> calls;
  std::optional<fs::path> pick_folder(const ChooserOptions& o) override { return record("folder", o); }
  std::optional<fs::path> pick_file(const ChooserOptions& o) override { return record("file", o); }
  std::optional<fs::path> save_file(const ChooserOptions& o) override { return record("save", o); }

 private:
  std::optional<fs::path> record(const char* kind, const ChooserOptions& o) {
    calls.emplace_back(kind, o);
    return answer;
  }
};

// A dispatcher over the shared keyed database, a scheduler on a fresh data directory and a fake
// chooser.
class BackupCommandsTest : public testing_support::CommandsTest {
 protected:
  // A fresh temporary data directory per test keeps backups, config files and restore markers from
  // leaking between tests.
  void SetUp() override {
    data_ = backup::testing_support::make_temp_dir("qv_backup_cmd");
    backups_ = data_ / "backups";
    scheduler_ = std::make_shared<backup::BackupScheduler>(data_);
    dialogs_ = std::make_shared<FakeDialogs>();
    auto app = std::make_shared<AppContext>();
    app->data_dir = data_;
    app->dialogs = dialogs_;
    ManagedState state = full_state();
    state.app = app;
    state.scheduler = scheduler_;
    // The state is complete before this point because the dispatcher receives it at construction.
    // The spawn hook hands any background task to the harness runtime.
    d_ = std::make_unique<Dispatcher>(state,
                                      [this](std::function<void()> t) { runtime_.spawn(std::move(t)); });
  }
  // Removes everything the test wrote under the data directory, symlinks included.
  void TearDown() override { fs::remove_all(data_); }

  // Dispatches by command name with JSON args, as the page would, and returns the ok flag together
  // with the answer's JSON text.
  Answer run(std::string_view name, const json& args = json::object()) { return call(*d_, name, args); }
  // Bypasses set_backup_config and writes through the scheduler, which also saves
  // backup_config.json (the next test reads that file back). A refused update fails the test.
  void configure(BackupConfig c) { ASSERT_TRUE(scheduler_->update_config(std::move(c))); }

  fs::path data_;
  // Default backup folder inside the data directory. Tests create it only when they need it on
  // disk.
  fs::path backups_;
  std::shared_ptr<backup::BackupScheduler> scheduler_;
  std::shared_ptr<FakeDialogs> dialogs_;
  std::unique_ptr<Dispatcher> d_;
};

TEST_F(BackupCommandsTest, SettingsRoundTrip) {
  // Defaults: automatic backups off, no folder, every 24 hours, keep 7, never backed up.
  EXPECT_EQ(
      run("get_backup_config"),
      (Answer{
          true,
          R"({"enabled":false,"backupDir":null,"intervalHours":24,"maxBackups":7,"lastBackupAt":null})"}));
  // A zero interval and a zero keep count are accepted; only the malformed records in the next
  // test are refused.
  const json next = {{"enabled", true}, {"backupDir", "/x"}, {"intervalHours", 0}, {"maxBackups", 0}};
  EXPECT_EQ(run("set_backup_config", {{"config", next}}), (Answer{true, "null"}));
  EXPECT_EQ(run("get_backup_config").json,
            R"({"enabled":true,"backupDir":"/x","intervalHours":0,"maxBackups":0,"lastBackupAt":null})");
  // load_config reads the file from disk, so this shows the set was saved as well as held in
  // memory.
  EXPECT_EQ(backup::load_config(data_), (BackupConfig{true, "/x", 0, 0, std::nullopt}));
}

TEST_F(BackupCommandsTest, MalformedSettingsAreRejectedBeforeAnythingChanges) {
  configure({true, "/kept", 5, 5, std::nullopt});
  const std::string before = read_file(data_ / "backup_config.json");
  // One record has a negative interval and the other leaves out fields. Both fail argument
  // parsing, so the scheduler is never reached.
  for (const json& bad : {json{{"enabled", true}, {"intervalHours", -1}, {"maxBackups", 1}},
                          json{{"enabled", true}, {"intervalHours", 1}}}) {
    const Answer a = run("set_backup_config", {{"config", bad}});
    EXPECT_FALSE(a.ok);
    // rfind(prefix, 0) == 0 means the answer's text begins with that quoted prefix; the parse
    // detail follows it.
    EXPECT_EQ(a.json.rfind("\"invalid args `config` for command `set_backup_config`", 0), 0u) << a.json;
  }
  // A byte-identical file and the kept folder show that nothing was written.
  EXPECT_EQ(read_file(data_ / "backup_config.json"), before);
  EXPECT_EQ(scheduler_->get_config().backupDir, "/kept");
}

TEST_F(BackupCommandsTest, WithoutADirectory) {
  // Creating and deleting need a configured folder and fail validation without one; listing
  // instead returns an empty array.
  EXPECT_EQ(run("create_backup_now"),
            (Answer{false, err("VALIDATION_ERROR", "Backup directory not configured")}));
  EXPECT_EQ(run("delete_backup", {{"backupPath", "/tmp"}}),
            (Answer{false, err("VALIDATION_ERROR", "Backup directory not configured")}));
  EXPECT_EQ(run("list_all_backups"), (Answer{true, "[]"}));
}

TEST_F(BackupCommandsTest, ManualBackupWorksWithAutomaticBackupsOffAndPrunes) {
  fs::create_directories(backups_);
  // Three older files with timestamped names. With a keep count of 3, the new backup makes four,
  // so retention removes the oldest stamp.
  for (const char* old : {"20240101_000000", "20240102_000000", "20240103_000000"}) {
    write_file(backups_ / (std::string("quorvelline_backup_") + old + ".db"), "x");
  }
  // The first field turns automatic backups off; a manual backup still runs.
  configure({false, backups_.string(), 24, 3, std::nullopt});
  const Answer a = run("create_backup_now");
  ASSERT_TRUE(a.ok) << a.json;
  const json result = json::parse(a.json);
  EXPECT_EQ(result["success"], true);
  const fs::path made = result["backupPath"].get<std::string>();
  EXPECT_EQ(result["message"], "Backup created: " + made.filename().string());
  // The backup is not written as a plain SQLite file: its bytes do not begin with the SQLite
  // header.
  EXPECT_EQ(read_file(made).rfind("SQLite format 3", 0), std::string::npos);

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(backups_)) left.push_back(e.path().filename().string());
  // Sorting makes the comparison independent of directory iteration order. The first stamp is
  // gone; the other two and the new file remain.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"quorvelline_backup_20240102_000000.db",
                                      "quorvelline_backup_20240103_000000.db", made.filename().string()}));
  // The manual backup sets lastBackupAt in memory and on disk alike.
  ASSERT_TRUE(scheduler_->get_config().lastBackupAt);
  EXPECT_EQ(backup::load_config(data_).lastBackupAt, scheduler_->get_config().lastBackupAt);

  // Newest first, so index 0 is the backup just made. The placeholder files are listed too, which
  // makes three.
  const json listed = json::parse(run("list_all_backups").json);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["filename"], made.filename().string());
  EXPECT_EQ(listed[0]["bookmarkCount"], 0);
}

TEST_F(BackupCommandsTest, DeleteStaysInsideTheBackupDirectory) {
  fs::create_directories(backups_);
  // backups-old shares its name prefix with backups, so only a real path comparison keeps it
  // outside. The two links point in opposite directions across the boundary.
  fs::create_directories(data_ / "backups-old");
  write_file(backups_ / "a.db", "a");
  write_file(backups_ / "b.db", "b");
  write_file(data_ / "backups-old" / "c.db", "c");
  write_file(data_ / "outside.db", "o");
  fs::create_symlink(backups_ / "b.db", data_ / "link-in.db");
  fs::create_symlink(data_ / "outside.db", backups_ / "link-out.db");
  configure({false, backups_.string(), 24, 7, std::nullopt});

  auto del = [&](const fs::path& p) { return run("delete_backup", {{"backupPath", p.string()}}); };
  const Answer missing = del(backups_ / "missing.db");
  // A file that does not exist fails to resolve, so the message starts with "Invalid path: "
  // rather than the containment error.
  EXPECT_EQ(json::parse(missing.json)["message"].get<std::string>().rfind("Invalid path: ", 0), 0u);
  EXPECT_EQ(del(data_ / "backups-old" / "c.db"),
            (Answer{false, err("VALIDATION_ERROR", "Backup path is outside backup directory")}));
  // The link sits inside the folder but resolves to outside.db, so it is refused and its target
  // survives.
  EXPECT_EQ(del(backups_ / "link-out.db"),
            (Answer{false, err("VALIDATION_ERROR", "Backup path is outside backup directory")}));
  // The folder itself passes the containment check, but deleting it fails and the folder stays.
  const Answer itself = del(backups_);
  EXPECT_EQ(json::parse(itself.json)["message"].get<std::string>().rfind("Failed to delete backup: ", 0), 0u)
      << itself.json;
  EXPECT_TRUE(fs::is_directory(backups_));

  EXPECT_EQ(del(backups_ / "a.db"), (Answer{true, "null"}));
  EXPECT_FALSE(fs::exists(backups_ / "a.db"));
  // A link outside the folder resolves to b.db inside it, so the delete goes ahead and removes
  // b.db.
  EXPECT_EQ(del(data_ / "link-in.db"), (Answer{true, "null"}));
  EXPECT_FALSE(fs::exists(backups_ / "b.db"));
  EXPECT_TRUE(fs::exists(data_ / "outside.db"));

  // With the configured folder missing on disk, the error names the backup dir.
  configure({false, (data_ / "gone").string(), 24, 7, std::nullopt});
  const Answer bad_dir = del(data_ / "outside.db");
  EXPECT_EQ(json::parse(bad_dir.json)["message"].get<std::string>().rfind("Invalid backup dir: ", 0), 0u);
}

TEST_F(BackupCommandsTest, Choosers) {
  // A set answer comes back as a JSON string, and an empty one as null. Folder picks carry no
  // filters; file picks allow only .db files.
  dialogs_->answer = fs::path("/home/u/Backups");
  EXPECT_EQ(run("select_backup_directory"), (Answer{true, str("/home/u/Backups")}));
  dialogs_->answer.reset();
  EXPECT_EQ(run("select_backup_file"), (Answer{true, "null"}));
  ASSERT_EQ(dialogs_->calls.size(), 2u);
  EXPECT_EQ(dialogs_->calls[0].first, "folder");
  EXPECT_TRUE(dialogs_->calls[0].second.filters.empty());
  EXPECT_EQ(dialogs_->calls[1].first, "file");
  ASSERT_EQ(dialogs_->calls[1].second.filters.size(), 1u);
  EXPECT_EQ(dialogs_->calls[1].second.filters[0].name, "SQLite Database");
  EXPECT_EQ(dialogs_->calls[1].second.filters[0].extensions, std::vector<std::string>{"db"});

  // An AppContext with no dialogs set yields a validation error instead of a chooser call.
  AppContext headless;
  EXPECT_EQ(select_backup_directory(headless),
            Result<std::optional<std::string>>(fail(AppError::validation("No file chooser is available"))));
}

TEST_F(BackupCommandsTest, BackupInfoOfAnyFile) {
  // Works on any existing file, not only backups. A missing file is NOT_FOUND.
  EXPECT_EQ(run("get_backup_info", {{"backupPath", (data_ / "none.db").string()}}),
            (Answer{false, err("NOT_FOUND", "Backup file not found")}));
  write_file(data_ / "notes.txt", "hello");
  const json info =
      json::parse(run("get_backup_info", {{"backupPath", (data_ / "notes.txt").string()}}).json);
  EXPECT_EQ(info["filename"], "notes.txt");
  EXPECT_EQ(info["path"], (data_ / "notes.txt").string());
  // size is in bytes: "hello" gives 5. bookmarkCount is null for this file, and isValid is still
  // true.
  EXPECT_EQ(info["size"], 5);
  EXPECT_TRUE(backup::parse_rfc3339(info["createdAt"].get<std::string>()));
  EXPECT_EQ(info["bookmarkCount"], nullptr);
  EXPECT_EQ(info["isValid"], true);

  // For a file named with the backup pattern, the stamp in the name becomes createdAt as a UTC
  // time with a Z suffix.
  write_file(data_ / "quorvelline_backup_20250131_235959.db", "");
  const json named = json::parse(
      run("get_backup_info", {{"backupPath", (data_ / "quorvelline_backup_20250131_235959.db").string()}})
          .json);
  EXPECT_EQ(named["createdAt"], "2025-01-31T23:59:59Z");
}

TEST_F(BackupCommandsTest, CloudFolders) {
  // Looks under the given directory for known cloud folder names. A plain file with such a name
  // also counts, and no directory at all finds nothing.
  EXPECT_TRUE(detect_cloud_dirs(data_).empty());
  fs::create_directory(data_ / "Dropbox");
  const auto found = detect_cloud_dirs(data_);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Dropbox");
  EXPECT_EQ(found[0].provider, "dropbox");
  EXPECT_EQ(found[0].path, (data_ / "Dropbox").string());
  write_file(data_ / "OneDrive", "a file counts too");
  EXPECT_EQ(backup::to_json(detect_cloud_dirs(data_)).size(), 2u);
  EXPECT_TRUE(detect_cloud_dirs(std::nullopt).empty());
}

TEST_F(BackupCommandsTest, RevealAsksTheFileManagerForExistingFilesOnly) {
  std::vector<fs::path> shown;
  // The revealer is injected so that no file manager is launched. The final shown list proves it
  // ran only for the file that exists.
  auto revealer = [&](const fs::path& p) -> Result<void> {
    shown.push_back(p);
    return {};
  };
  const Result<void> missing = reveal_backup_in_folder((data_ / "none.db").string(), revealer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::not_found("Backup file not found"));
  write_file(data_ / "b.db", "b");
  EXPECT_TRUE(reveal_backup_in_folder((data_ / "b.db").string(), revealer));
  EXPECT_EQ(shown, std::vector<fs::path>{data_ / "b.db"});
  // The dispatched command gives the same not-found answer as the direct call.
  EXPECT_EQ(run("reveal_backup_in_folder", {{"backupPath", (data_ / "none.db").string()}}),
            (Answer{false, err("NOT_FOUND", "Backup file not found")}));
}

TEST_F(BackupCommandsTest, RestoreLeavesAMarkerForTheNextStart) {
  configure({false, backups_.string(), 24, 7, std::nullopt});
  const json made = json::parse(run("create_backup_now").json);
  // The restore is only scheduled: a marker file is left for the next start, and restoredCount is
  // 0.
  const Answer a = run("restore_from_backup", {{"backupPath", made["backupPath"]}});
  EXPECT_EQ(
      a,
      (Answer{
          true,
          R"({"success":true,"message":"Restore scheduled. Please restart the application.","restoredCount":0})"}));
  EXPECT_TRUE(fs::exists(data_ / "pending_restore.json"));

  const Answer missing = run("restore_from_backup", {{"backupPath", (data_ / "none.db").string()}});
  EXPECT_EQ(missing, (Answer{false, err("NOT_FOUND", "Backup file not found")}));
}

TEST_F(BackupCommandsTest, AScheduledRestoreIsReadAndWithdrawnUntilTheNextStart) {
  configure({false, backups_.string(), 24, 7, std::nullopt});
  // With nothing pending, get answers null and cancel still succeeds.
  EXPECT_EQ(run("get_pending_restore"), (Answer{true, "null"}));
  EXPECT_EQ(run("cancel_pending_restore"), (Answer{true, "null"}));

  const json made = json::parse(run("create_backup_now").json);
  ASSERT_TRUE(run("restore_from_backup", {{"backupPath", made["backupPath"]}}).ok);
  const json pending = json::parse(run("get_pending_restore").json);
  ASSERT_TRUE(pending.is_object()) << pending;
  EXPECT_EQ(pending["backupPath"], made["backupPath"]);
  EXPECT_EQ(pending["bookmarkCount"], 0);
  EXPECT_TRUE(pending["createdAt"].is_string());
  EXPECT_EQ(pending["postponedReason"], nullptr);
  EXPECT_EQ(pending["postponedDetail"], nullptr);
  // Exactly these five members; the marker's own keys do not leak into the answer.
  EXPECT_EQ(pending.size(), 5u);

  EXPECT_EQ(run("cancel_pending_restore"), (Answer{true, "null"}));
  EXPECT_EQ(run("get_pending_restore"), (Answer{true, "null"}));
  EXPECT_FALSE(fs::exists(data_ / "pending_restore.json"));

  // A restore a start began and did not finish is not withdrawn: that start's successor ends it.
  write_file(data_ / "pending_restore.json",
             json({{"backup_path", made["backupPath"]}, {"safety_copy_made", true}}).dump());
  EXPECT_EQ(run("cancel_pending_restore"),
            (Answer{false, err("VALIDATION_ERROR", "A restore is in progress")}));
  EXPECT_TRUE(fs::exists(data_ / "pending_restore.json"));
}

// The page sends its whole settings record with lastBackupAt as it last loaded it. A record loaded
// before the latest backup must neither move that time back nor make the scheduler back up again
// (whose retention pass would delete one more old file); a later time is taken as sent.
TEST_F(BackupCommandsTest, SavingAStaleRecordKeepsTheLatestBackupTime) {
  using namespace std::chrono_literals;
  // The injected clock makes the manual backup's time exactly kMade.
  const auto noon = std::chrono::sys_days{std::chrono::year{2025} / 3 / 10} + 12h;
  constexpr const char* kMade = "2025-03-10T12:00:00+00:00";
  struct Case {
    const char* name;
    json sent;
    const char* kept;
  };
  // Any sent time not strictly later than kMade is replaced by it. That covers older, null,
  // unreadable, and the same instant at another offset (20:00 at +08:00 is 12:00 UTC). A later
  // time is stored as sent.
  const std::vector<Case> cases = {
      {"older", "2025-03-09T08:00:00+00:00", kMade},
      {"null", nullptr, kMade},
      {"unreadable", "soon", kMade},
      {"same instant elsewhere", "2025-03-10T20:00:00+08:00", kMade},
      {"later", "2025-03-10T13:00:00+00:00", "2025-03-10T13:00:00+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory and scheduler, so backups and config are not shared across
    // cases.
    const fs::path data = backup::testing_support::make_temp_dir("qv_backup_stale");
    const fs::path backups = data / "backups";
    auto scheduler = std::make_shared<backup::BackupScheduler>(data, [&] { return noon; });
    ManagedState state = full_state();
    auto app = std::make_shared<AppContext>();
    app->data_dir = data;
    state.app = app;
    state.scheduler = scheduler;
    Dispatcher d(state, [this](std::function<void()> t) { runtime_.spawn(std::move(t)); });
    // Enabled, with a last backup earlier than the fixed noon.
    ASSERT_TRUE(scheduler->update_config({true, backups.string(), 24, 7, "2025-03-09T08:00:00+00:00"}));

    // The page has loaded its record; then a manual backup moves the time on.
    json record = json::parse(call(d, "get_backup_config").json);
    ASSERT_TRUE(call(d, "create_backup_now").ok);
    ASSERT_EQ(scheduler->get_config().lastBackupAt, kMade);

    // A real change to maxBackups shows that the rest of the record is still saved.
    record["maxBackups"] = 5;
    record["lastBackupAt"] = c.sent;
    ASSERT_EQ(call(d, "set_backup_config", {{"config", record}}), (Answer{true, "null"}));
    const BackupConfig want{true, backups.string(), 24, 5, c.kept};
    EXPECT_EQ(scheduler->get_config().lastBackupAt, want.lastBackupAt);
    EXPECT_EQ(scheduler->get_config(), want);
    EXPECT_EQ(backup::load_config(data), want);

    std::vector<std::string> events;
    // The tick runs at the same fixed noon. Because lastBackupAt is noon or later and the interval
    // is 24 hours, no backup is due: no event fires and only the manual backup file exists.
    scheduler->tick(**db_, [&](std::string_view event, std::string) { events.emplace_back(event); });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
    fs::remove_all(data);
  }
}

}  // namespace
}  // namespace quorvelline::commands
