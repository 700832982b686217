// A space's statistics on large libraries, and what the indexes that serve them cost. The libraries
// are library_bench's (100,000 and 1,000,000 bookmarks under 10,010 folders, every other one tagged,
// every third described), made on the first run and shared with it; this benchmark changes only
// their indexes and leaves them as the app would.
//
//   - Stats/<indexes>/<bookmarks>: the five counts on four files. "plain": none of the indexes the
//     counts read, as a file stood before the count indexes until the app had built its read indexes
//     after start, and for good when only the native host had opened it; "before": the statements of
//     that time on the app's read indexes of that time. "count_only" and "after": get_bookmark_stats
//     on the count indexes alone (the native host's file) and beside the app's read indexes. Each
//     reports the median of its repetitions.
//   - Migrate/<from>: migrate_count_indexes on the 1,000,000-bookmark file that has none of them
//     ("plain") and on the file the app of that time left ("before").
//   - Write/<what>/<indexes>: one bookmark created with three tags, updated (title and description,
//     as the edit dialog saves them) or its favourite mark flipped, each its own transaction, on the
//     1,000,000-bookmark file: "plain" and "count_only" (the native host's file without and with the
//     count indexes), "before" and "after" (the app's).
//   - the counter file_MB beside each Stats run: the pages in use, so the differences between the
//     files are the indexes' sizes.
//
//   build/release/bench/stats_bench [--benchmark_filter=...]

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/commands/bookmark_changes.h"
#include "bench/bench_fill.h"
#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/db_state.h"

namespace {

using namespace quorvelline;
using bench::check;

const std::vector<std::string> kCountIndexes = {"idx_bookmarks_folders", "idx_bookmarks_described",
                                                "idx_bookmarks_space_items", "idx_bookmarks_space_links"};
// The app's read indexes of this build.
const std::vector<std::string> kReadIndexes = {"idx_bookmarks_space_created", "idx_bookmarks_space_parents"};

// The five statements as the statistics ran them before the count indexes.
const std::vector<std::string> kCountsBefore = {
    "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND space_id = space_id",
    "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 1 AND space_id = ?1",
    "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND description IS NOT NULL AND "
    "description != ''",
    "SELECT COUNT(*) FROM (SELECT id FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND space_id = "
    "space_id\n"
    "         INTERSECT SELECT bookmark_id FROM bookmark_tags ORDER BY 1)",
    "SELECT COUNT(*) FROM bookmarks WHERE is_favorite = 1 AND is_folder = 0 AND space_id = ?1",
};

enum class Indexes { kPlain, kCountOnly, kBefore, kAfter };

struct Library {
  std::string space;
  std::unique_ptr<store::DbState> db;
  // Bookmarks spread over the whole file, with the title and description they were made with.
  struct Row {
    std::string id, title;
    std::optional<std::string> description;
  };
  std::vector<Row> sample;
  std::vector<std::string> tags;
  std::string folder;
};

std::map<int, std::unique_ptr<Library>> libraries;

Library& library(int bookmarks) {
  auto& slot = libraries[bookmarks];
  if (slot) return *slot;
  slot = std::make_unique<Library>();
  const auto kept = bench::keep_large_library(bookmarks);
  slot->space = kept.space;
  auto conn = check(store::open_encrypted_db(kept.dir / "quorvelline.db"), "open");
  check(store::init_db(conn), "init");
  std::mt19937 rng(11);
  const auto rows = check(conn.query_value<std::int64_t>("SELECT MAX(rowid) FROM bookmarks"), "rows");
  std::uniform_int_distribution<std::int64_t> pick(1, rows);
  for (int i = 0; i < 2000; ++i) {
    slot->sample.push_back(
        check(conn.query_row("SELECT id, title, description FROM bookmarks WHERE rowid >= ?1 "
                             "AND is_folder = 0 LIMIT 1",
                             {pick(rng)},
                             [](const store::Row& r) -> Result<Library::Row> {
                               return Library::Row{*r.get<std::string>(0), *r.get<std::string>(1),
                                                   *r.get<std::optional<std::string>>(2)};
                             }),
              "sample"));
  }
  slot->tags = check(conn.query_map("SELECT name FROM tags WHERE space_id = ?1 ORDER BY name LIMIT 3",
                                    {slot->space}, [](const store::Row& r) { return r.get<std::string>(0); }),
                     "tags");
  slot->folder = check(conn.query_value<std::string>(
                           "SELECT id FROM bookmarks WHERE is_folder = 1 ORDER BY rowid DESC LIMIT 1"),
                       "folder");
  slot->db = std::make_unique<store::DbState>(std::move(conn));
  return *slot;
}

void run(store::Connection& c, const std::string& sql) { check(c.execute(sql), sql.c_str()); }

// Builds and drops indexes until the file has the set of `kind`.
void set_indexes(Library& lib, Indexes kind) {
  auto guard = check(lib.db->lock(), "lock");
  store::Connection& c = *guard;
  auto drop = [&](const std::vector<std::string>& names) {
    for (const auto& name : names) run(c, "DROP INDEX IF EXISTS " + name);
  };
  switch (kind) {
    case Indexes::kPlain:
      drop(kCountIndexes);
      drop(kReadIndexes);
      break;
    case Indexes::kCountOnly:
      drop(kReadIndexes);
      check(store::migrate_count_indexes(c), "count indexes");
      break;
    case Indexes::kBefore:
      store::create_read_indexes(c);
      check(store::migrate_count_indexes(c), "count indexes");
      drop({"idx_bookmarks_space_links"});
      break;
    case Indexes::kAfter:
      store::create_read_indexes(c);
      check(store::migrate_count_indexes(c), "count indexes");
      break;
  }
  run(c, "PRAGMA wal_checkpoint(TRUNCATE)");
}

double megabytes(store::Connection& c, const std::string& sql) {
  return static_cast<double>(check(c.query_value<std::int64_t>(sql), "size")) / 1e6;
}

void stats(benchmark::State& state, Indexes kind) {
  auto& lib = library(static_cast<int>(state.range(0)));
  set_indexes(lib, kind);
  auto guard = check(lib.db->lock(), "lock");
  store::Connection& c = *guard;
  for (auto _ : state) {
    if (kind == Indexes::kAfter || kind == Indexes::kCountOnly) {
      benchmark::DoNotOptimize(check(store::get_bookmark_stats(c, lib.space), "stats"));
    } else {
      for (const auto& sql : kCountsBefore)
        benchmark::DoNotOptimize(check(c.query_value<std::int32_t>(sql, {lib.space}), "count"));
    }
  }
  state.counters["file_MB"] = megabytes(
      c,
      "SELECT (page_count - freelist_count) * page_size FROM pragma_page_count, pragma_freelist_count, "
      "pragma_page_size");
}

void migrate(benchmark::State& state, Indexes from) {
  auto& lib = library(1000000);
  for (auto _ : state) {
    state.PauseTiming();
    set_indexes(lib, from);
    state.ResumeTiming();
    check(lib.db->with([](store::Connection& c) { return store::migrate_count_indexes(c); }), "migrate");
  }
}

enum class Write { kCreate, kUpdate, kFavourite };

void writes(benchmark::State& state, Write what, Indexes kind) {
  auto& lib = library(1000000);
  set_indexes(lib, kind);
  std::vector<std::string> created;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& id = lib.sample[next++ % lib.sample.size()].id;
    switch (what) {
      case Write::kCreate: {
        model::CreateBookmarkRequest req;
        req.title = fmt::format("Created page {}", next);
        req.url = fmt::format("https://created.example.com/{}", next);
        req.description = "Saved from the bench, with a description as the save dialog gives it";
        req.parent_id = lib.folder;
        req.tags = lib.tags;
        created.push_back(check(lib.db->with([&](store::Connection& c) {
                            return store::create_bookmark(c, std::move(req), lib.space);
                          }),
                                "create")
                              .id);
        break;
      }
      case Write::kUpdate: {
        model::UpdateBookmarkRequest req;
        req.title = fmt::format("Edited page {}", next);
        req.description = fmt::format("Edited notes {}", next);
        check(commands::update_bookmark(*lib.db, id, std::move(req), lib.space), "update");
        break;
      }
      case Write::kFavourite:
        check(lib.db->with([&](store::Connection& c) { return store::toggle_favorite(c, id); }), "favourite");
        break;
    }
  }
  // The file back as it was for the next run: rows made here go, titles, descriptions and marks go
  // back to what the library was made with.
  auto guard = check(lib.db->lock(), "lock");
  for (const auto& id : created) check(guard->execute("DELETE FROM bookmarks WHERE id = ?1", {id}), "delete");
  for (const auto& row : lib.sample) {
    check(guard->execute(
              "UPDATE bookmarks SET title = ?2, description = ?3 WHERE id = ?1",
              {row.id, row.title, row.description ? store::Value(*row.description) : store::Value()}),
          "restore");
  }
  run(*guard, "UPDATE bookmarks SET is_favorite = 0 WHERE is_favorite != 0");
}

const char* name_of(Indexes kind) {
  switch (kind) {
    case Indexes::kPlain:
      return "plain";
    case Indexes::kCountOnly:
      return "count_only";
    case Indexes::kBefore:
      return "before";
    case Indexes::kAfter:
      break;
  }
  return "after";
}

void register_all() {
  for (Indexes kind : {Indexes::kPlain, Indexes::kCountOnly, Indexes::kBefore, Indexes::kAfter}) {
    benchmark::RegisterBenchmark(fmt::format("Stats/{}", name_of(kind)).c_str(),
                                 [kind](benchmark::State& s) { stats(s, kind); })
        ->Arg(100000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  for (Indexes from : {Indexes::kPlain, Indexes::kBefore}) {
    benchmark::RegisterBenchmark(fmt::format("Migrate/{}", name_of(from)).c_str(),
                                 [from](benchmark::State& s) { migrate(s, from); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
  const std::pair<Write, const char*> kWrites[] = {
      {Write::kCreate, "create"}, {Write::kUpdate, "update"}, {Write::kFavourite, "favourite"}};
  for (const auto& [what, name] : kWrites) {
    for (Indexes kind : {Indexes::kPlain, Indexes::kCountOnly, Indexes::kBefore, Indexes::kAfter}) {
      benchmark::RegisterBenchmark(fmt::format("Write/{}/{}", name, name_of(kind)).c_str(),
                                   [what = what, kind](benchmark::State& s) { writes(s, what, kind); })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime()
          ->Iterations(1000)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  libraries.clear();
  return 0;
}
