// Store operations on a keyed database of 10,000 and 100,000 bookmarks in nested folders with tags:
// creating one bookmark with three tags, listing every bookmark with its tags, the children of a
// large folder, the folder paths of 50 bookmarks, and as baselines of the same run a bare
// SELECT * FROM bookmarks over the same rows (stepped and read) and the same rows read into records.
// Prints each list's time against both. The database is bench/bench_fill's.
//
//   build/release/bench/store_bench [--benchmark_filter=...]

#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_fill.h"
#include "bench/bench_sql.h"
#include "core/memory/heap.h"
#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/order_paths.h"
#include "core/store/spaces.h"
#include "core/store/tags.h"

namespace {

using namespace quorvelline;
using namespace quorvelline::store;
using bench::check;
using bench::fetch_row;

struct Fixture {
  bench::TempDir dir{"qv-store-bench"};
  Connection db;
  std::string space;
  bench::Filled filled;
};

// Every row created at one instant; a tenth of the bookmarks in one folder.
std::unique_ptr<Fixture> build(int bookmarks) {
  auto f = std::make_unique<Fixture>();
  f->db = bench::open_bench_db(f->dir);
  f->space = check(get_default_space(f->db), "default space").id;
  f->filled = bench::fill(f->db, f->space, {.bookmarks = bookmarks, .crowd_first_folder = true});
  return f;
}

std::map<int, std::unique_ptr<Fixture>> built;

Fixture& fixture(int bookmarks) {
  auto& slot = built[bookmarks];
  if (!slot) slot = build(bookmarks);
  return *slot;
}

void BM_BareSelectAll(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(f.db.handle(), "SELECT * FROM bookmarks", -1, &st, nullptr);
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      bytes += fetch_row(st);
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(st);
  state.counters["rows"] = static_cast<double>(rows);
}

// The same rows read into records, without tags: the least any listing of them costs.
void BM_SelectAllAsRecords(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list = check(f.db.query_map("SELECT * FROM bookmarks", {}, BookmarkRowMapper{}), "select");
    rows = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListAllWithTags(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::size_t rows = 0, tags = 0;
  for (auto _ : state) {
    auto list = check(get_all_bookmarks(f.db, f.space, true), "list");
    rows = list.size();
    tags = 0;
    for (const auto& b : list) tags += b.tags.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["tags"] = static_cast<double>(tags);
}

void BM_LargeFolderChildren(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::size_t rows = 0;
  for (auto _ : state) {
    auto list =
        check(f.db.query_map(
                  "SELECT * FROM bookmarks WHERE parent_id = ?1 AND space_id = ?2 ORDER BY sort_order ASC",
                  {f.filled.large_folder, f.space}, BookmarkRowMapper{}),
              "children");
    check(attach_tags(f.db, list), "tags");
    rows = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_PathsOf50(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto paths = check(get_bookmark_paths_batch(f.db, f.filled.deep_bookmarks), "paths");
    benchmark::DoNotOptimize(paths);
  }
  state.counters["ids"] = static_cast<double>(f.filled.deep_bookmarks.size());
}

void BM_CreateWithThreeTags(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, bench::kTagPool - 1);
  int n = 0;
  for (auto _ : state) {
    model::CreateBookmarkRequest req;
    req.title = fmt::format("Created page {}", n);
    req.url = fmt::format("https://created.example.com/{}", n++);
    req.parent_id = f.filled.large_folder;
    req.tags = std::vector<std::string>{f.filled.tag_names[pick(rng)], f.filled.tag_names[pick(rng)],
                                        "fresh-" + std::to_string(n)};
    benchmark::DoNotOptimize(check(create_bookmark(f.db, std::move(req), f.space), "create"));
  }
}

#define SIZES ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BareSelectAll) SIZES;
BENCHMARK(BM_SelectAllAsRecords) SIZES;
BENCHMARK(BM_ListAllWithTags) SIZES;
BENCHMARK(BM_LargeFolderChildren) SIZES;
BENCHMARK(BM_PathsOf50) SIZES;
BENCHMARK(BM_CreateWithThreeTags) SIZES->MinTime(1.0);

// Keeps the console output and remembers each run's time for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* size : {"10000", "100000"}) {
      for (const char* baseline : {"BM_BareSelectAll", "BM_SelectAllAsRecords"}) {
        auto base = times_.find(fmt::format("{}/{}", baseline, size));
        if (base == times_.end() || base->second <= 0) continue;
        for (const char* name : {"BM_ListAllWithTags", "BM_LargeFolderChildren"}) {
          auto t = times_.find(fmt::format("{}/{}", name, size));
          if (t == times_.end()) continue;
          std::printf("%s/%s: %.2f x %s (%.2f ms vs %.2f ms)\n", name, size, t->second / base->second,
                      baseline, t->second, base->second);
        }
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  quorvelline::memory::keep_freed_heap();  // as the app does at start
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  built.clear();
  return 0;
}
