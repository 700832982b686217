// A backup of a large library while the app keeps writing: 100,000 and 1,000,000 bookmarks under
// 10,010 folders, every other bookmark with 1-4 tags, the read indexes built as the app builds them.
// The database is held the way the app holds it (one writer behind its lock, three readers); a
// writer thread changes one bookmark every 20 ms for as long as the backups run, and each write's
// wait, from asking for the lock to its commit, is timed.
//
//   - backup: one backup; its time, the file's size, the writes that went through meanwhile and
//     the longest wait of one of them;
//   - back_to_back: two backups one after the other, as a manual backup right behind an automatic
//     one, with the same figures over both.
//
//   build/release/bench/backup_bench [--benchmark_filter=...]
//
// The libraries are made on the first run (minutes for the larger one) and kept in QV_BENCH_DATA
// (by default build/<preset>/bench-data beside this program); the backups are written into a
// directory beside them and deleted after each run.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/backup/backup.h"
#include "bench/bench_fill.h"
#include "core/store/db.h"
#include "core/store/db_state.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvelline;
using bench::check;
using Steady = std::chrono::steady_clock;

constexpr int kReaders = 3;

fs::path data_root() {
  if (const char* env = std::getenv("QV_BENCH_DATA"); env != nullptr && *env != '\0') return env;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-data";
}

struct Library {
  fs::path dir;
  std::shared_ptr<store::DbState> db;
  std::vector<std::string> ids;  // bookmarks the writer changes in turn
};

Library& library(int bookmarks) {
  static std::map<int, std::unique_ptr<Library>> open;
  auto& slot = open[bookmarks];
  if (slot) return *slot;
  slot = std::make_unique<Library>();
  slot->dir = data_root() / fmt::format("backup-{}", bookmarks);
  bench::keep_library(slot->dir, {.bookmarks = bookmarks,
                                  .distinct_times = true,
                                  .leaf_folders = 99,
                                  .half_tagged = true,
                                  .analyze = false});
  auto conn = check(store::open_encrypted_db(slot->dir / "quorvelline.db"), "open");
  check(store::init_db(conn), "init");
  store::create_read_indexes(conn);
  slot->ids = check(conn.query_map("SELECT id FROM bookmarks WHERE is_folder = 0 LIMIT 1000", {},
                                   [](const store::Row& r) { return r.get<std::string>(0); }),
                    "ids");
  slot->db = std::make_shared<store::DbState>(std::move(conn));
  slot->db->open_readers(slot->dir / "quorvelline.db", kReaders);
  slot->db->wait_for_readers();
  return *slot;
}

Result<backup::BackupResult> run_backup(store::DbState& db, const fs::path& dir,
                                        backup::Clock::time_point when) {
  return backup::perform_backup(db, dir, when);
}

// Writes one bookmark every 20 ms until told to stop; keeps the longest wait.
class Writer {
 public:
  explicit Writer(Library& lib)
      : thread_([this, &lib] {
          std::size_t next = 0;
          while (!stop_.load()) {
            const auto asked = Steady::now();
            auto r = lib.db->with([&](store::Connection& c) {
              return c.execute(
                  "UPDATE bookmarks SET updated_at = ?1 WHERE id = ?2",
                  {fmt::format("2026-01-01T00:00:{:02}Z", next % 60), lib.ids[next % lib.ids.size()]});
            });
            const auto waited = Steady::now() - asked;
            if (!r) std::fprintf(stderr, "write: %s\n", r.error().message.c_str());
            ++next;
            longest_ = std::max(longest_, waited);
            ++writes_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~Writer() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double longest_ms() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  int writes() const { return writes_; }

 private:
  std::atomic<bool> stop_{false};
  Steady::duration longest_{};
  int writes_ = 0;
  std::thread thread_;
};

void backups(benchmark::State& state, int count) {
  Library& lib = library(static_cast<int>(state.range(0)));
  const fs::path out = lib.dir.parent_path() / fmt::format("backup-out-{}", state.range(0));
  auto when = backup::Clock::now();
  double seconds = 0, longest = 0, writes = 0, megabytes = 0;
  for (auto _ : state) {
    fs::remove_all(out);
    Writer writer(lib);
    // Let the writer get going, so a write is waiting when the copy starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto started = Steady::now();
    for (int i = 0; i < count; ++i) {
      when += std::chrono::seconds(1);
      auto made = run_backup(*lib.db, out, when);
      if (!made)
        state.SkipWithError(made.error().message.c_str());
      else
        megabytes = static_cast<double>(fs::file_size(*made->backupPath)) / 1e6;
    }
    seconds = std::chrono::duration<double>(Steady::now() - started).count();
    writer.finish();
    longest = writer.longest_ms();
    writes = writer.writes();
    state.SetIterationTime(seconds);
  }
  fs::remove_all(out);
  state.counters["backup_s"] = seconds;
  state.counters["longest_write_wait_ms"] = longest;
  state.counters["writes"] = writes;
  state.counters["file_MB"] = megabytes;
}

void BM_backup(benchmark::State& state) { backups(state, 1); }
void BM_back_to_back(benchmark::State& state) { backups(state, 2); }

BENCHMARK(BM_backup)->Arg(100000)->Arg(1000000)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_back_to_back)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
