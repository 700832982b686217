#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/backup.h"
#include "app/backup/restore.h"
#include "core/store/db.h"
#include "core/store/sql.h"
#include "core/store/swap_lock.h"
#include "tests/app/shell/app_process.h"
#include "tests/host/ai/host_process.h"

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

// The URLs in the database at `path` and its log, read from a copy so that looking changes nothing.
std::set<std::string> urls_in(const fs::path& path, const fs::path& scratch) {
  std::set<std::string> urls;
  if (!fs::exists(path)) return urls;
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(scratch.string() + suffix);
  fs::copy_file(path, scratch);
  if (fs::exists(path.string() + "-wal")) fs::copy_file(path.string() + "-wal", scratch.string() + "-wal");
  auto conn = store::open_encrypted_db(scratch);
  EXPECT_TRUE(conn) << conn.error().message;
  if (!conn) return urls;
  auto rows = conn->query_map("SELECT url FROM bookmarks WHERE url IS NOT NULL", {},
                              [](const store::Row& r) { return r.get<std::string>(0); });
  EXPECT_TRUE(rows) << rows.error().message;
  if (rows) urls.insert(rows->begin(), rows->end());
  return urls;
}

// A POST of a JSON body to the API with its token; the status, 0 without an answer.
int http_post(std::uint16_t port, const std::string& target, const std::string& token,
              const std::string& body) {
  return http_request(port, "POST", target,
                      "Content-Type: application/json\r\nX-API-Token: " + token + "\r\n", body)
      .status;
}

// The API token the app writes into its page, once it serves it; empty when it does not.
std::string api_token() {
  const HttpAnswer page = http_get(19528, "/");
  const std::string marker = "window.__QUORVELLINE_API_TOKEN__ = \"";
  const std::size_t at = page.body.find(marker);
  return page.status == 200 && at != std::string::npos ? page.body.substr(at + marker.size(), 64) : "";
}

// Saves through whatever app answers on the API port, until stopped; keeps the URLs it sent and
// those it acknowledged. A save whose answer an app's end cut may be stored all the same.
class ApiSaver {
 public:
  ApiSaver()
      : thread_([this] {
          std::string token;
          for (int i = 0; !stop_; ++i) {
            if (token.empty()) token = api_token();
            const std::string url = "https://api.example/" + std::to_string(i);
            if (!token.empty()) {
              std::lock_guard lock(mutex_);
              sent_.insert(url);
            }
            const int status =
                token.empty()
                    ? 0
                    : http_post(19528, "/api/bookmarks", token,
                                nlohmann::json{{"title", url}, {"url", url}, {"isFolder", false}}.dump());
            if (status == 401) token.clear();
            if (status / 100 == 2) {
              std::lock_guard lock(mutex_);
              saved_.insert(url);
            }
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  ~ApiSaver() { stop(); }
  std::set<std::string> stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return saved_;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return saved_.size();
  }
  // Every URL sent, acknowledged or not.
  std::set<std::string> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::set<std::string> saved_, sent_;
  std::thread thread_;
};

class BackupE2eTest : public AppProcessTest {
 protected:
  fs::path db_path() const { return data_dir() / "quorvelline.db"; }
  fs::path incoming() const { return db_path().string() + ".restore_tmp"; }
  static constexpr const char* kStarted = "Backup scheduler started\n";

  // Every URL in the store in place and in the safety copy.
  std::set<std::string> stored_anywhere() {
    std::set<std::string> all = urls_in(db_path(), root_ / "look.db");
    for (const std::string& url : urls_in(backup::safety_copy_path(db_path()), root_ / "look.db"))
      all.insert(url);
    return all;
  }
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

// Two starts while a restore waits for the store (a host request holds it), without a session bus:
// the second hands over and ends at once, opening nothing and leaving the restore alone. Every save
// acknowledged meanwhile, by the API or by a host, is in the restored store or the safety copy, and
// the next start opens the restored store.
TEST_F(BackupE2eTest, ASecondStartDuringARestoreHandsOverAndNoSaveIsLost) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  fs::create_directories(data_dir());
  make_db(db_path(), 2);
  const fs::path chosen = root_ / "chosen.db";
  make_db(chosen, 5);
  ASSERT_TRUE(backup::schedule_restore(data_dir(), db_path(), chosen.string()));

  // A host saving flat out, and a request of another one holding the store for a few seconds.
  std::atomic<bool> hosts_stop{false};
  std::mutex host_mutex;
  std::set<std::string> host_saved;
  std::thread host_saver;
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } join_host{hosts_stop, host_saver};
  host_saver = std::thread([&] {
    host::ai::testing::HostProcess host(root_ / "host.err",
                                        {{"HOME", (root_ / "home").string()},
                                         {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
                                         {"PATH", "/usr/bin:/bin"}});
    for (int i = 0; !hosts_stop; ++i) {
      const std::string url = "https://host.example/" + std::to_string(i);
      const nlohmann::json answer = host.ask({{"action", "saveBookmark"}, {"url", url}, {"title", url}});
      if (answer.value("success", false)) {
        std::lock_guard lock(host_mutex);
        host_saved.insert(url);
      }
    }
  });
  std::optional<store::SwapLock> held(std::in_place, db_path(), store::SwapLock::Mode::Shared, 0ms);
  ASSERT_TRUE(held->held()) << held->error();
  ApiSaver api;

  ChildProcess& first = start_app();
  ASSERT_TRUE(wait_until([&] { return fs::exists(incoming()) || !first.running(); }, 30s)) << first.err();
  ChildProcess& second = start_app();
  EXPECT_EQ(second.exit_code(5s), 0) << second.err();
  second.stop();
  EXPECT_EQ(second.out(), "");
  EXPECT_TRUE(fs::exists(data_dir() / "pending_restore.json"));
  held.reset();

  ASSERT_TRUE(wait_until([&] { return first.out_has(kStarted) || !first.running(); })) << first.err();
  EXPECT_EQ(first.out().rfind("Database restored from pending backup\n", 0), 0u) << first.out();
  ASSERT_TRUE(wait_until([&] { return api.count() >= 10; }, 30s));
  first.stop();
  hosts_stop = true;
  host_saver.join();
  const std::set<std::string> api_saved = api.stop();
  std::lock_guard host_lock(host_mutex);

  ChildProcess& next = start_app();
  ASSERT_TRUE(wait_until([&] { return next.out_has(kStarted) || !next.running(); })) << next.err();
  EXPECT_EQ(next.out().find("restored"), std::string::npos) << next.out();
  next.stop();
  EXPECT_FALSE(fs::exists(data_dir() / "pending_restore.json"));
  EXPECT_FALSE(fs::exists(incoming()));
  const std::set<std::string> stored = stored_anywhere();
  std::size_t lost = 0;
  for (const std::set<std::string>* saved :
       {&api_saved, static_cast<const std::set<std::string>*>(&host_saved)}) {
    for (const std::string& url : *saved) lost += stored.count(url) == 0;
  }
  EXPECT_EQ(lost, 0u) << "of " << api_saved.size() << " saves by the API and " << host_saved.size()
                      << " by a host";
  EXPECT_GE(api_saved.size(), 10u);
  EXPECT_GT(host_saved.size(), 0u);
  std::printf("saves acknowledged: %zu by the API, %zu by a host; none lost\n", api_saved.size(),
              host_saved.size());
  // Only what the API sent after the restore is in the restored store, beside the backup's rows: every
  // save it acknowledged, and perhaps the one whose answer the app's end cut.
  const std::set<std::string> api_sent = api.sent();
  std::set<std::string> api_stored;
  for (const std::string& url : urls_in(db_path(), root_ / "look.db")) {
    if (url.rfind("https://api.example/", 0) == 0) api_stored.insert(url);
  }
  std::size_t unsent = 0, missing = 0;
  for (const std::string& url : api_stored) unsent += api_sent.count(url) == 0;
  for (const std::string& url : api_saved) missing += api_stored.count(url) == 0;
  EXPECT_EQ(unsent, 0u) << "stored in the restored store but never sent";
  EXPECT_EQ(missing, 0u) << "acknowledged but not in the restored store";
  auto conn = store::open_encrypted_db(db_path());
  ASSERT_TRUE(conn);
  const auto api_rows = conn->query_value<std::int64_t>(
      "SELECT COUNT(*) FROM bookmarks WHERE url LIKE 'https://api.example/%'");
  ASSERT_TRUE(api_rows);
  EXPECT_EQ(*api_rows, static_cast<std::int64_t>(api_stored.size())) << "a save stored twice";
  EXPECT_LE(api_saved.size(), api_stored.size());
  EXPECT_LE(api_stored.size(), api_sent.size());
  EXPECT_EQ(conn->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks WHERE is_folder = 1"),
            Result<std::int64_t>(5));
}

// The lock file deleted under a running app (a clean-up tool taking it for a stale one) while a restore
// waits for the next start: a later start, without a session bus to meet on, hands over to the
// running app instead of becoming a second one that would carry out the restore under it. Every save
// the running app acknowledges stays in the store it writes, and the restore stays for the next start.
TEST_F(BackupE2eTest, AStartAfterTheLockFileWasDeletedHandsOverAndRestoresNothingUnderTheRunningApp) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  fs::create_directories(data_dir());
  make_db(db_path(), 2);
  const fs::path chosen = root_ / "chosen.db";
  make_db(chosen, 5);
  ApiSaver api;
  ChildProcess& first = start_app({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return first.out_has(kStarted) || !first.running(); })) << first.err();
  ASSERT_TRUE(wait_until([&] { return api.count() >= 10; }, 30s));

  ASSERT_TRUE(fs::remove(data_dir() / "instance.lock"));
  ASSERT_TRUE(backup::schedule_restore(data_dir(), db_path(), chosen.string()));
  ChildProcess& second = start_app({"--minimized"});
  EXPECT_EQ(second.exit_code(20s), 0) << second.err();
  second.stop();
  EXPECT_EQ(second.out(), "");
  EXPECT_TRUE(first.running()) << first.err();
  EXPECT_TRUE(fs::is_socket(data_dir() / "instance.sock"));
  EXPECT_TRUE(fs::exists(data_dir() / "pending_restore.json"));

  const std::size_t before = api.count();
  EXPECT_TRUE(wait_until([&] { return api.count() >= before + 10; }, 30s));
  first.stop();
  const std::set<std::string> saved = api.stop();
  const std::set<std::string> stored = urls_in(db_path(), root_ / "look.db");
  std::size_t lost = 0;
  for (const std::string& url : saved) lost += stored.count(url) == 0;
  EXPECT_EQ(lost, 0u) << "of " << saved.size() << " saves acknowledged by the API";
  EXPECT_GE(count_rows(db_path()), static_cast<std::int64_t>(2 + saved.size()));

  // The restore the user chose is carried out by the next start, the only app then.
  ChildProcess& next = start_app({"--minimized"});
  ASSERT_TRUE(wait_until([&] { return next.out_has(kStarted) || !next.running(); })) << next.err();
  EXPECT_EQ(next.out().rfind("Database restored from pending backup\n", 0), 0u) << next.out();
  next.stop();
  EXPECT_EQ(count_rows(db_path()), 5);
}

// A start that finds a swap a crash left unfinished, while another program keeps the restore's
// marker locked past the start's bound, finishes the swap before it opens the store: nothing the app
// acknowledges is dropped by the next start, and nothing is left pending for the Data page.
TEST_F(BackupE2eTest, ASwapLeftUnfinishedIsFinishedEvenWhileAnotherProgramHoldsItsMarker) {
  fs::create_directories(data_dir());
  make_db(db_path(), 2);
  const fs::path chosen = root_ / "chosen.db";
  make_db(chosen, 5);
  ASSERT_TRUE(backup::schedule_restore(data_dir(), db_path(), chosen.string()));
  // An earlier start ended (a kill, a power cut) once the store's logs were dropped.
  const pid_t crashed = ::fork();
  ASSERT_GE(crashed, 0);
  if (crashed == 0) {
    (void)backup::execute_pending_restore(data_dir(), db_path(), [](backup::RestoreStep s) {
      if (s == backup::RestoreStep::LogsDropped) ::_exit(0);
    });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(crashed, &status, 0), crashed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(store::swap_unfinished(db_path()), Result<bool>(true));

  const int marker_lock =
      ::open((data_dir() / "pending_restore.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(marker_lock, LOCK_EX), 0);
  ChildProcess& app = start_app();
  ASSERT_TRUE(wait_until([&] { return app.out_has(kStarted) || !app.running(); }, 90s)) << app.err();
  EXPECT_EQ(app.out().rfind("Database restored from pending backup\n", 0), 0u) << app.out();
  const std::string token = api_token();
  ASSERT_FALSE(token.empty());
  int created = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string url = "https://api.example/" + std::to_string(i);
    created += http_post(19528, "/api/bookmarks", token,
                         nlohmann::json{{"title", url}, {"url", url}, {"isFolder", false}}.dump()) == 201;
  }
  EXPECT_EQ(created, 20);
  // Nothing is pending: the Data page shows no restore.
  EXPECT_EQ(backup::read_pending_restore(data_dir()),
            Result<std::optional<backup::PendingRestore>>(std::nullopt));
  app.stop();
  ::close(marker_lock);

  ChildProcess& next = start_app();
  ASSERT_TRUE(wait_until([&] { return next.out_has(kStarted) || !next.running(); })) << next.err();
  next.stop();
  EXPECT_EQ(count_rows(db_path()), 5 + 20);
  EXPECT_EQ(urls_in(db_path(), root_ / "look.db").size(), 20u);
  EXPECT_FALSE(fs::exists(incoming()));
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
