// A browser may keep one native host running while the desktop app restarts and puts a restored
// backup in place of the store. The real host, driven through pipes, must go on with the file at the
// store path: what it saves afterwards is in the restored store, not in the replaced file.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/restore.h"
#include "core/store/db.h"
#include "core/store/sql.h"
#include "core/store/swap_lock.h"
#include "host/host_store.h"
#include "tests/app/backup/backup_fixture.h"
#include "tests/host/ai/host_process.h"
#include "tests/host/native_host/loopback_listener.h"

namespace quorvelline::backup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::write_file;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kReopened = "is not the file the host has open; opening it again";

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The URLs stored in the file at `path`, read through a connection of their own.
std::vector<std::string> urls_in(const fs::path& path) {
  auto db = store::open_encrypted_db(path);
  EXPECT_TRUE(db) << db.error().message;
  if (!db) return {};
  auto urls = db->query_map("SELECT url FROM bookmarks WHERE url IS NOT NULL ORDER BY url", {},
                            [](const store::Row& r) { return r.get<std::string>(0); });
  EXPECT_TRUE(urls) << urls.error().message;
  return urls ? *urls : std::vector<std::string>{};
}

// A store file made as a backup is: its own rows, nothing of the live store.
void make_store(const fs::path& path, const std::string& url) {
  auto db = store::open_encrypted_db(path);
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(store::init_db(*db));
  ASSERT_TRUE(
      db->execute("INSERT INTO bookmarks (id, title, url, sort_order, created_at, updated_at, space_id) "
                  "SELECT 'kept', 'Kept', ?1, 0, 'c', 'u', id FROM spaces WHERE is_default = 1",
                  {url}));
  ASSERT_TRUE(db->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
}

class HostAcrossStoreChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    fresh_home();
  }
  void TearDown() override { remove_home(); }

  void fresh_home() {
    remove_home();
    home_ = make_temp_dir("qv_restore_host");
    data_ = home_ / "share" / "com.quorvelline.app";
    db_path_ = data_ / "quorvelline.db";
  }
  void remove_home() {
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
  }

  std::unique_ptr<host::ai::testing::HostProcess> start_host() {
    return std::make_unique<host::ai::testing::HostProcess>(
        home_ / "host-stderr.txt",
        std::map<std::string, std::string>{
            {"HOME", home_.string()},
            {"XDG_DATA_HOME", (home_ / "share").string()},
            {"PATH", "/usr/bin:/bin"},
            {"QUORVELLINE_LOG", "info"},
            // No desktop app on this machine hears of the saves.
            {"QUORVELLINE_NOTIFY_PORTS", std::to_string(host::testing::closed_port())}});
  }
  static json save(host::ai::testing::HostProcess& host, const std::string& url) {
    return host.ask({{"action", "saveBookmark"}, {"url", url}, {"title", url}});
  }
  static json check(host::ai::testing::HostProcess& host, const std::string& url) {
    return host.ask({{"action", "checkUrl"}, {"url", url}})["exists"];
  }
  static std::string save_request(const std::string& url) {
    return host::ai::testing::frame(json{{"action", "saveBookmark"}, {"url", url}, {"title", url}}.dump());
  }

  // The URLs of the store and of the safety copy as a user would open it: the file and its log.
  std::set<std::string> stored_anywhere() {
    std::set<std::string> stored;
    for (std::string& url : urls_in(db_path_)) stored.insert(std::move(url));
    if (!fs::exists(safety_copy_path(db_path_))) return stored;
    const fs::path kept = home_ / "kept.db";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(kept.string() + suffix);
    fs::copy_file(safety_copy_path(db_path_), kept);
    if (fs::exists(safety_copy_path(db_path_).string() + "-wal"))
      fs::copy_file(safety_copy_path(db_path_).string() + "-wal", kept.string() + "-wal");
    for (std::string& url : urls_in(kept)) stored.insert(std::move(url));
    return stored;
  }

  fs::path home_, data_, db_path_;
};

TEST_F(HostAcrossStoreChanges, SavesAfterTheFileIsReplacedLandInTheFileAtTheStorePath) {
  struct Change {
    const char* name;
    std::function<void(const fs::path& backup)> apply;
    // URLs the store at the path holds after the host's next save ("https://after.example/").
    std::vector<std::string> urls;
  };
  std::unique_ptr<store::Connection> app;  // the desktop app's connection after its start
  const std::vector<Change> changes = {
      {"a restore carried out at the app's start",
       [&](const fs::path& backup) {
         auto scheduled = schedule_restore(data_, db_path_, backup.string());
         ASSERT_TRUE(scheduled) << scheduled.error().message;
         auto restored = execute_pending_restore(data_, db_path_);
         ASSERT_TRUE(restored) << restored.error().message;
         ASSERT_TRUE(*restored);
         // The app then opens the restored file and writes; its commit stays in the log, which the
         // host's closing of the replaced file must leave alone.
         auto db = store::open_encrypted_db(db_path_);
         ASSERT_TRUE(db) << db.error().message;
         ASSERT_TRUE(store::init_db(*db));
         ASSERT_TRUE(db->execute(
             "INSERT INTO bookmarks (id, title, url, sort_order, created_at, updated_at, space_id) "
             "SELECT 'app', 'App', 'https://app.example/', 1, 'c', 'u', id FROM spaces WHERE is_default = "
             "1"));
         app = std::make_unique<store::Connection>(std::move(*db));
       },
       {"https://after.example/", "https://app.example/", "https://backup.example/"}},
      {"the store and its log files deleted",
       [&](const fs::path&) {
         for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db_path_.string() + suffix);
       },
       {"https://after.example/"}},
      {"the data directory deleted",
       [&](const fs::path&) { fs::remove_all(data_); },
       {"https://after.example/"}},
  };

  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    fresh_home();
    const fs::path backup = home_ / "quorvelline_backup_20250101_000000.db";
    make_store(backup, "https://backup.example/");

    auto host = start_host();
    ASSERT_EQ(save(*host, "https://before.example/")["success"], true);
    ASSERT_EQ(check(*host, "https://before.example/"), true);

    change.apply(backup);
    if (::testing::Test::HasFatalFailure()) return;

    const json saved = save(*host, "https://after.example/");
    EXPECT_EQ(saved["success"], true) << saved.dump();
    EXPECT_EQ(check(*host, "https://after.example/"), true);
    EXPECT_EQ(check(*host, "https://before.example/"), false);
    EXPECT_EQ(host->ask({{"action", "ping"}})["message"], "pong");
    EXPECT_EQ(host->finish(), 0);

    // Read while the app's connection still holds its commit in the log.
    EXPECT_EQ(urls_in(db_path_), change.urls);
    app.reset();
    const std::string err = read_file(home_ / "host-stderr.txt");
    EXPECT_EQ(occurrences(err, kReopened), 1u) << "one reopening for one change\n" << err;
  }
}

TEST_F(HostAcrossStoreChanges, AFileThatCannotBeOpenedIsAnErrorUntilAStoreIsBack) {
  auto host = start_host();
  ASSERT_EQ(save(*host, "https://before.example/")["success"], true);

  // Not a store: each request that needs one answers with the failure and stores nothing anywhere.
  const fs::path good = home_ / "good.db";
  make_store(good, "https://good.example/");
  const fs::path junk = home_ / "junk";
  write_file(junk, std::string(8192, 'x'));
  ASSERT_EQ(::rename(junk.c_str(), db_path_.c_str()), 0);
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(db_path_.string() + suffix);
  for (int i = 0; i < 2; ++i) {
    const json refused = save(*host, "https://lost.example/");
    EXPECT_EQ(refused["success"], false) << refused.dump();
    EXPECT_EQ(refused.value("message", "").rfind("Failed to initialize database: ", 0), 0u) << refused.dump();
  }
  // Requests that need no store are answered as ever.
  EXPECT_EQ(host->ask({{"action", "ping"}})["message"], "pong");
  EXPECT_EQ(host->ask({{"action", "getAiTagsConfig"}})["success"], true);

  ASSERT_EQ(::rename(good.c_str(), db_path_.c_str()), 0);
  EXPECT_EQ(save(*host, "https://after.example/")["success"], true);
  EXPECT_EQ(host->finish(), 0);
  EXPECT_EQ(urls_in(db_path_), (std::vector<std::string>{"https://after.example/", "https://good.example/"}));
}

// A restore folds the log into the store and drops the log files; when it then cannot rename the
// backup over the store, the store stays with new logs. A host that had the old log open must not
// write into it: what it saves afterwards is in the file at the store path, for every reader.
TEST_F(HostAcrossStoreChanges, ASaveAfterTheStoresLogsWereDroppedIsInTheFileAtThePath) {
  auto host = start_host();
  ASSERT_EQ(save(*host, "https://before.example/")["success"], true);
  {
    auto db = store::open_encrypted_db(db_path_);
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(db_path_.string() + suffix);

  EXPECT_EQ(save(*host, "https://after.example/")["success"], true);
  // Read while the host still runs: its old log would only be folded in when it closes.
  EXPECT_EQ(urls_in(db_path_),
            (std::vector<std::string>{"https://after.example/", "https://before.example/"}));
  EXPECT_EQ(host->finish(), 0);
  EXPECT_EQ(occurrences(read_file(home_ / "host-stderr.txt"), kReopened), 1u);
}

// Busy hosts save in loops while the app's start carries out a restore. A save the host
// acknowledged is never lost: it is in the restored store (saved after the swap) or in the
// safety copy of the replaced one (saved before it). The restore is held a while after its
// safety copy, so saves are sure to arrive between that copy and the swap.
TEST_F(HostAcrossStoreChanges, EverySaveAcknowledgedAcrossARestoreIsInTheRestoredStoreOrTheSafetyCopy) {
  using Clock = std::chrono::steady_clock;
  constexpr int kHosts = 4;
  // Saves each host acknowledges after the swap before the loops stop.
  constexpr int kSavesAfterSwap = 5;
  const fs::path backup = home_ / "quorvelline_backup_20250101_000000.db";
  make_store(backup, "https://backup.example/");

  std::vector<std::unique_ptr<host::ai::testing::HostProcess>> hosts;
  for (int h = 0; h < kHosts; ++h) {
    hosts.push_back(start_host());
    ASSERT_EQ(save(*hosts.back(), "https://start-" + std::to_string(h) + ".example/")["success"], true);
  }
  ASSERT_TRUE(schedule_restore(data_, db_path_, backup.string()));

  struct Acknowledged {
    std::string url;
    Clock::time_point sent, answered;
  };
  std::vector<std::vector<Acknowledged>> acknowledged(kHosts);
  std::atomic<int> busy_hosts{0};
  std::atomic<bool> stop{false};
  std::atomic<Clock::time_point> swapped{Clock::time_point::max()};
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::vector<std::thread> loops;
  for (int h = 0; h < kHosts; ++h) {
    loops.emplace_back([&, h] {
      bool counted = false;
      int after_swap = 0;
      for (int i = 0; !stop && Clock::now() < deadline; ++i) {
        const std::string url = "https://host-" + std::to_string(h) + ".example/" + std::to_string(i);
        const auto sent = Clock::now();
        const json answer = save(*hosts[h], url);
        const auto answered = Clock::now();
        if (answer.is_null()) break;  // the host ended; its failure is reported below
        if (answer["success"] != true) continue;
        acknowledged[h].push_back({url, sent, answered});
        if (!counted && acknowledged[h].size() >= 3) {
          counted = true;
          ++busy_hosts;
        }
        if (sent > swapped.load() && ++after_swap >= kSavesAfterSwap) break;
      }
    });
  }
  while (busy_hosts < kHosts && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto restored = execute_pending_restore(data_, db_path_, [&](RestoreStep step) {
    if (step == RestoreStep::SafetyCopyMade) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (step == RestoreStep::Swapped) swapped = Clock::now();
  });
  // Without a swap the loops would wait for it until the deadline.
  if (!restored || !*restored) stop = true;
  for (auto& loop : loops) loop.join();
  for (auto& host : hosts) EXPECT_EQ(host->finish(), 0);
  ASSERT_TRUE(restored) << restored.error().message;
  ASSERT_TRUE(*restored);

  // The safety copy as a user would open it: the file and its log.
  const fs::path kept = home_ / "kept.db";
  fs::copy_file(safety_copy_path(db_path_), kept);
  if (fs::exists(safety_copy_path(db_path_).string() + "-wal"))
    fs::copy_file(safety_copy_path(db_path_).string() + "-wal", kept.string() + "-wal");
  std::set<std::string> stored;
  for (const fs::path& file : {db_path_, kept})
    for (std::string& url : urls_in(file)) stored.insert(std::move(url));

  int straddling = 0;
  std::vector<std::string> lost;
  for (int h = 0; h < kHosts; ++h) {
    EXPECT_GE(std::count_if(acknowledged[h].begin(), acknowledged[h].end(),
                            [&](const Acknowledged& a) { return a.sent > swapped.load(); }),
              kSavesAfterSwap)
        << "host " << h << " did not go on saving after the restore";
    for (const Acknowledged& a : acknowledged[h]) {
      if (a.sent < swapped.load() && a.answered > swapped.load()) ++straddling;
      if (!stored.count(a.url)) lost.push_back(a.url);
    }
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " acknowledged saves are in neither file, the first "
                            << lost.front();
  // Saves sent while the restore held the file and answered after its swap: the case at stake.
  EXPECT_GT(straddling, 0);
}

// The app's start ends (a kill, a power cut) after the marker says the swap began and the logs are
// dropped, before the backup's copy is renamed over the store. Until a start finishes the swap, no
// host acknowledges a save: not the one that had the store open (also with a save waiting for the
// restore at that moment), not one started afterwards. The next start finishes the swap, and the
// hosts then save into the restored store.
TEST_F(HostAcrossStoreChanges, NoSaveIsAcknowledgedWhileACrashedRestoresSwapIsUnfinished) {
  const fs::path backup = home_ / "quorvelline_backup_20250101_000000.db";
  make_store(backup, "https://backup.example/");
  auto before = start_host();
  std::vector<std::string> acknowledged;
  std::vector<json> refused;
  auto note = [&](const json& answer, const std::string& url) {
    ASSERT_FALSE(answer.is_null()) << "no answer for " << url;
    if (answer["success"] == true)
      acknowledged.push_back(url);
    else
      refused.push_back(answer);
  };
  note(save(*before, "https://before.example/0"), "https://before.example/0");
  ASSERT_TRUE(schedule_restore(data_, db_path_, backup.string()));

  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t start = ::fork();
  ASSERT_GE(start, 0);
  if (start == 0) {
    (void)execute_pending_restore(data_, db_path_, [&](RestoreStep step) {
      char c = 0;
      if (step == RestoreStep::SafetyCopyMade) {
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);
      }
      if (step == RestoreStep::LogsDropped) ::_exit(0);
    });
    ::_exit(1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // A save that waits for the restore at the moment it ends.
  ASSERT_TRUE(before->send(save_request("https://before.example/waiting")));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(start, &status, 0), start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restore did not reach the step";
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  note(before->read_reply(), "https://before.example/waiting");

  auto after = start_host();
  for (int i = 1; i <= 3; ++i) {
    note(save(*before, "https://before.example/" + std::to_string(i)),
         "https://before.example/" + std::to_string(i));
    note(save(*after, "https://after.example/" + std::to_string(i)),
         "https://after.example/" + std::to_string(i));
  }
  EXPECT_EQ(acknowledged, std::vector<std::string>{"https://before.example/0"});
  ASSERT_EQ(refused.size(), 7u);
  for (const json& answer : refused)
    EXPECT_EQ(answer["message"], host::kSwapUnfinishedMessage) << answer.dump();

  // The next start finishes the swap even while a host stopped inside a request holds the store: in
  // this state no host writes into it, and the file at the path must not be opened as it is.
  std::optional<store::SwapLock> stopped;
  stopped.emplace(db_path_, store::SwapLock::Mode::Shared, std::chrono::milliseconds(0));
  ASSERT_TRUE(stopped->held()) << stopped->error();
  auto finished = execute_pending_restore(data_, db_path_);
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_TRUE(*finished);
  stopped.reset();
  note(save(*before, "https://before.example/next"), "https://before.example/next");
  note(save(*after, "https://after.example/next"), "https://after.example/next");
  EXPECT_EQ(before->finish(), 0);
  EXPECT_EQ(after->finish(), 0);

  EXPECT_EQ(urls_in(db_path_),
            (std::vector<std::string>{"https://after.example/next", "https://backup.example/",
                                      "https://before.example/next"}));
  const std::set<std::string> stored = stored_anywhere();
  for (const std::string& url : acknowledged)
    EXPECT_TRUE(stored.count(url)) << url << " was acknowledged and lost";
}

// A host stopped while it holds the store (as a debugger or a stalled disk would stop it) keeps no
// one waiting past their bound: the restore gives up and stays pending, untouched, and a save
// held up behind the waiting restore is answered and kept.
TEST_F(HostAcrossStoreChanges, AStoppedHolderOfTheStoreHoldsUpNeitherTheRestoreNorOtherSaves) {
  const fs::path backup = home_ / "quorvelline_backup_20250101_000000.db";
  make_store(backup, "https://backup.example/");
  auto host = start_host();
  ASSERT_EQ(save(*host, "https://before.example/")["success"], true);
  ASSERT_TRUE(schedule_restore(data_, db_path_, backup.string()));

  std::optional<store::SwapLock> stopped;
  stopped.emplace(db_path_, store::SwapLock::Mode::Shared, std::chrono::milliseconds(0));
  ASSERT_TRUE(stopped->held()) << stopped->error();

  const auto began = Clock::now();
  Result<bool> restored = false;
  std::thread start([&] { restored = execute_pending_restore(data_, db_path_); });
  // Sent while the restore waits at the store.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto sent = Clock::now();
  const json saved = save(*host, "https://during.example/");
  const auto answered = Clock::now();
  start.join();
  EXPECT_LT(answered - sent, std::chrono::seconds(30));
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(30));
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message,
            "Restore postponed to the next start: the store was in use by another program for too long");
  EXPECT_EQ(saved["success"], true) << saved.dump();

  // Nothing of the restore was done; the next start does it all.
  auto pending = read_pending_restore(data_);
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->postponedReason, "store_busy");
  EXPECT_FALSE(fs::exists(store::incoming_copy_path(db_path_)));
  EXPECT_FALSE(fs::exists(safety_copy_path(db_path_)));
  EXPECT_EQ(urls_in(db_path_),
            (std::vector<std::string>{"https://before.example/", "https://during.example/"}));

  stopped.reset();
  auto later = execute_pending_restore(data_, db_path_);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_TRUE(*later);
  EXPECT_EQ(save(*host, "https://after.example/")["success"], true);
  EXPECT_EQ(host->finish(), 0);
  EXPECT_EQ(urls_in(db_path_),
            (std::vector<std::string>{"https://after.example/", "https://backup.example/"}));
  for (const char* url : {"https://before.example/", "https://during.example/"})
    EXPECT_TRUE(stored_anywhere().count(url)) << url;
}

// A restore that keeps the store longer than a host waits (a large safety copy on a slow disk):
// the host says the library is busy and stores nothing; once the restore is done it saves again.
TEST_F(HostAcrossStoreChanges, ASaveHeldUpLongerThanItsBoundSaysTheLibraryIsBusy) {
  auto host = start_host();
  ASSERT_EQ(save(*host, "https://before.example/")["success"], true);
  std::optional<store::SwapLock> restore;
  restore.emplace(db_path_, store::SwapLock::Mode::Exclusive, std::chrono::milliseconds(0));
  ASSERT_TRUE(restore->held()) << restore->error();

  const auto sent = Clock::now();
  const json busy = save(*host, "https://during.example/");
  const auto waited = Clock::now() - sent;
  EXPECT_EQ(busy, (json{{"success", false}, {"message", host::kStoreBusyMessage}}));
  EXPECT_GE(waited, store::kHostLockWait);
  EXPECT_LT(waited, std::chrono::seconds(30));

  restore.reset();
  EXPECT_EQ(save(*host, "https://after.example/")["success"], true);
  EXPECT_EQ(host->finish(), 0);
  EXPECT_EQ(urls_in(db_path_),
            (std::vector<std::string>{"https://after.example/", "https://before.example/"}));
}

// A lock file that cannot be used (here a directory in its place): the hosts write nothing, and
// the restore does not swap but stays pending with the reason; with the lock file back both go on.
TEST_F(HostAcrossStoreChanges, WithoutAUsableLockFileNoHostWritesAndNoRestoreSwaps) {
  const fs::path backup = home_ / "quorvelline_backup_20250101_000000.db";
  make_store(backup, "https://backup.example/");
  auto running = start_host();
  ASSERT_EQ(save(*running, "https://before.example/")["success"], true);
  fs::remove(store::swap_lock_path(db_path_));
  fs::create_directory(store::swap_lock_path(db_path_));
  auto started = start_host();
  for (auto* host : {running.get(), started.get()}) {
    const json refused = save(*host, "https://lost.example/");
    EXPECT_EQ(refused["success"], false) << refused.dump();
    EXPECT_EQ(refused["message"], "Failed to lock the bookmark library: Is a directory") << refused.dump();
  }

  ASSERT_TRUE(schedule_restore(data_, db_path_, backup.string()));
  auto restored = execute_pending_restore(data_, db_path_);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message,
            "Restore postponed to the next start: the store's lock cannot be used: Is a directory");
  auto pending = read_pending_restore(data_);
  ASSERT_TRUE(pending && *pending);
  EXPECT_EQ((*pending)->postponedReason, "store_lock_unavailable");
  EXPECT_EQ((*pending)->postponedDetail, "Is a directory");
  EXPECT_FALSE(fs::exists(store::incoming_copy_path(db_path_)));
  EXPECT_EQ(urls_in(db_path_), std::vector<std::string>{"https://before.example/"});

  fs::remove(store::swap_lock_path(db_path_));
  auto later = execute_pending_restore(data_, db_path_);
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_TRUE(*later);
  EXPECT_EQ(save(*running, "https://after.example/0")["success"], true);
  EXPECT_EQ(save(*started, "https://after.example/1")["success"], true);
  EXPECT_EQ(running->finish(), 0);
  EXPECT_EQ(started->finish(), 0);
  EXPECT_EQ(urls_in(db_path_), (std::vector<std::string>{"https://after.example/0", "https://after.example/1",
                                                         "https://backup.example/"}));
}

// The other program holds the write lock longer than the engine's usual wait, as a start that
// builds an index on a large library does: the save waits it out and is stored.
TEST_F(HostAcrossStoreChanges, ASaveWaitsOutTheOtherProgramsOneTimeIndexBuild) {
  auto host = start_host();
  ASSERT_EQ(save(*host, "https://before.example/")["success"], true);
  auto other = store::open_encrypted_db(db_path_);
  ASSERT_TRUE(other) << other.error().message;
  constexpr auto kBuild = std::chrono::seconds(8);
  std::atomic<bool> holding{false};
  std::thread build([&] {
    auto tx = other->transaction(store::TxBehavior::Exclusive);
    ASSERT_TRUE(tx) << tx.error().message;
    holding = true;
    std::this_thread::sleep_for(kBuild);
    ASSERT_TRUE(tx->commit());
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto sent = Clock::now();
  const json saved = save(*host, "https://during.example/");
  const auto waited = Clock::now() - sent;
  build.join();
  EXPECT_EQ(saved["success"], true) << saved.dump();
  EXPECT_GE(waited, kBuild - std::chrono::milliseconds(500));
  EXPECT_EQ(host->finish(), 0);
  EXPECT_EQ(urls_in(db_path_),
            (std::vector<std::string>{"https://before.example/", "https://during.example/"}));
}

}  // namespace
}  // namespace quorvelline::backup
