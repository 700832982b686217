// Store operations on a keyed database of 10,000 and 100,000 bookmarks in nested folders with tags:
// creating one bookmark with three tags, listing every bookmark with its tags, the children of a
// large folder, the folder paths of 50 bookmarks, and as baselines of the same run a bare
// SELECT * FROM bookmarks over the same rows (stepped and read) and the same rows read into records.
// Prints each list's time against both.
//
//   build/release/bench/store_bench [--benchmark_filter=...]

#include <sqlcipher/sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/model/ids.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/order_paths.h"
#include "core/store/spaces.h"
#include "core/store/tags.h"

namespace {

using namespace quorvelline;
using namespace quorvelline::store;

constexpr int kTagPool = 300;
constexpr int kTopFolders = 10;
constexpr int kSubFolders = 10;
constexpr int kLeafFolders = 10;  // per sub-folder: 1,110 folders in three levels

void check(const Result<void>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
}
template <typename T>
T check(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
  return std::move(*r);
}

// Removes the database directory once the connection, declared after it, is closed.
struct TempDir {
  std::filesystem::path path;
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

struct Fixture {
  TempDir dir;
  Connection db;
  std::string space;
  std::string large_folder;                 // holds a tenth of the bookmarks
  std::vector<std::string> deep_bookmarks;  // bookmarks three folders down
  std::vector<std::string> tag_names;
};

// Fills a new keyed file with `bookmarks` rows below nested folders, each bookmark carrying 0-4
// tags out of a shared pool; one folder holds a tenth of them.
std::unique_ptr<Fixture> build(int bookmarks) {
  auto f = std::make_unique<Fixture>();
  char tmpl[] = "/tmp/qv-store-bench-XXXXXX";
  f->dir.path = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", f->dir.path.c_str(), 1);  // keeps creation traces out of the real data dir
  f->db = check(open_encrypted_db(f->dir.path / "bench.db"), "open");
  check(init_db(f->db), "init");
  f->space = check(get_default_space(f->db), "default space").id;

  std::mt19937 rng(42);
  const std::string now = "2025-01-01T00:00:00+00:00";
  check(f->db.execute_batch("BEGIN"), "begin");
  auto ins = check(f->db.prepare("INSERT INTO bookmarks (id, parent_id, title, url, description, is_folder, "
                                 "sort_order, created_at, updated_at, space_id) "
                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)"),
                   "prepare insert");
  auto ins_tag = check(f->db.prepare("INSERT INTO tags (id, name, color, space_id, created_at) "
                                     "VALUES (?1, ?2, NULL, ?3, ?4)"),
                       "prepare tag");
  auto link =
      check(f->db.prepare("INSERT OR IGNORE INTO bookmark_tags (bookmark_id, tag_id) VALUES (?1, ?2)"),
            "prepare link");

  std::vector<std::string> tag_ids;
  for (int t = 0; t < kTagPool; ++t) {
    f->tag_names.push_back(fmt::format("tag-{:03}", t));
    tag_ids.push_back(generate_uuid());
    check(ins_tag.execute({tag_ids.back(), f->tag_names.back(), f->space, now}), "tag");
  }

  std::vector<std::string> leaves;
  int order = 0;
  for (int a = 0; a < kTopFolders; ++a) {
    const auto top = generate_uuid();
    check(
        ins.execute({top, nullptr, fmt::format("Folder {}", a), nullptr, nullptr, 1, order++, now, f->space}),
        "folder");
    for (int b = 0; b < kSubFolders; ++b) {
      const auto sub = generate_uuid();
      check(ins.execute({sub, top, fmt::format("Folder {}.{}", a, b), nullptr, nullptr, 1, b, now, f->space}),
            "folder");
      for (int c = 0; c < kLeafFolders; ++c) {
        leaves.push_back(generate_uuid());
        check(ins.execute({leaves.back(), sub, fmt::format("Folder {}.{}.{}", a, b, c), nullptr, nullptr, 1,
                           c, now, f->space}),
              "folder");
      }
    }
  }
  f->large_folder = leaves.front();

  std::vector<int> per_folder(leaves.size(), 0);
  std::uniform_int_distribution<int> pick_leaf(0, static_cast<int>(leaves.size()) - 1);
  std::uniform_int_distribution<int> pick_tag(0, kTagPool - 1);
  std::uniform_int_distribution<int> tag_count(0, 4);
  for (int i = 0; i < bookmarks; ++i) {
    const int leaf = i % 10 == 0 ? 0 : pick_leaf(rng);
    const auto id = generate_uuid();
    std::optional<std::string> description;
    if (i % 3 == 0)
      description = fmt::format("Notes on page {} of the collection, kept for later reading.", i);
    check(ins.execute({id, leaves[leaf], fmt::format("Bookmark number {} - an ordinary page title", i),
                       fmt::format("https://www.example{}.com/articles/{}/read?ref=bench", i % 97, i),
                       description, 0, per_folder[leaf]++, now, f->space}),
          "bookmark");
    for (int t = tag_count(rng); t > 0; --t) check(link.execute({id, tag_ids[pick_tag(rng)]}), "link");
    if (i % (bookmarks / 50) == 1 && f->deep_bookmarks.size() < 50) f->deep_bookmarks.push_back(id);
  }
  check(f->db.execute_batch("COMMIT"), "commit");
  check(f->db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE"), "checkpoint");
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
      // Fetch every column, as any reader of the rows must.
      for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
          sqlite3_column_text(st, c);
          bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
        } else {
          bytes += static_cast<std::size_t>(sqlite3_column_int64(st, c));
        }
      }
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
    auto list = check(f.db.query_map("SELECT * FROM bookmarks WHERE space_id = ?1 ORDER BY created_at DESC",
                                     {f.space}, BookmarkRowMapper{}),
                      "list");
    check(attach_tags(f.db, list), "tags");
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
                  {f.large_folder, f.space}, BookmarkRowMapper{}),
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
    auto paths = check(get_bookmark_paths_batch(f.db, f.deep_bookmarks), "paths");
    benchmark::DoNotOptimize(paths);
  }
  state.counters["ids"] = static_cast<double>(f.deep_bookmarks.size());
}

void BM_CreateWithThreeTags(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, kTagPool - 1);
  int n = 0;
  for (auto _ : state) {
    model::CreateBookmarkRequest req;
    req.title = fmt::format("Created page {}", n);
    req.url = fmt::format("https://created.example.com/{}", n++);
    req.parent_id = f.large_folder;
    req.tags = std::vector<std::string>{f.tag_names[pick(rng)], f.tag_names[pick(rng)],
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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  built.clear();
  return 0;
}
