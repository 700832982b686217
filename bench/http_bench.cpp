// The bookmark read routes over real HTTP on 127.0.0.1 against a keyed database of 10,000 and 100,000
// bookmarks in nested folders with tags: GET /api/bookmarks, /api/bookmarks/tree and
// /api/bookmarks/search. Beside each, the same SQL statements run directly on the same connection in
// the same run (rows stepped and every column fetched, no records built); the ratio printed at the end
// is what mapping, the tree build, JSON writing and HTTP add.
//
//   build/release/bench/http_bench [--benchmark_filter=...]

#include <sqlcipher/sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/api/bookmark_json.h"
#include "app/http/start.h"
#include "core/model/ids.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "tests/app/http/raw_client.h"

namespace {

using namespace quorvelline;
using namespace quorvelline::store;

constexpr int kTagPool = 300;
constexpr int kTopFolders = 10;
constexpr int kSubFolders = 10;
constexpr int kLeafFolders = 10;  // per sub-folder: 1,110 folders in three levels
// Matches "Bookmark number 42...", 420-429, 4200-4299 and so on: a full page of 50 in both sizes.
constexpr const char* kSearchText = "number 42";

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

struct TempDir {
  std::filesystem::path path;
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// A served database: the server thread, a keep-alive client, and the connection for the baselines.
struct Fixture {
  TempDir dir;
  std::shared_ptr<DbState> db;
  std::string space;
  std::unique_ptr<http::ApiServer> server;
  std::thread thread;
  std::unique_ptr<testing::RawClient> client;
  std::string token = std::string(64, 'b');

  ~Fixture() {
    client.reset();
    if (server) server->stop();
    if (thread.joinable()) thread.join();
  }

  std::size_t get(const std::string& target) {
    client->send_raw(testing::make_request("GET", target, server->port(), {"X-API-Token: " + token}));
    auto res = client->read_response(false, 600'000);
    if (res.status != 200) {
      std::fprintf(stderr, "%s: status %d: %.200s\n", target.c_str(), res.status, res.body.c_str());
      std::exit(1);
    }
    return res.body.size();
  }
};

void fill(Connection& db, const std::string& space, int bookmarks) {
  std::mt19937 rng(42);
  check(db.execute_batch("BEGIN"), "begin");
  auto ins = check(db.prepare("INSERT INTO bookmarks (id, parent_id, title, url, description, is_folder, "
                              "sort_order, created_at, updated_at, space_id) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9)"),
                   "prepare insert");
  auto ins_tag = check(db.prepare("INSERT INTO tags (id, name, color, space_id, created_at) "
                                  "VALUES (?1, ?2, NULL, ?3, ?4)"),
                       "prepare tag");
  auto link = check(db.prepare("INSERT OR IGNORE INTO bookmark_tags (bookmark_id, tag_id) VALUES (?1, ?2)"),
                    "prepare link");
  int stamp = 0;
  auto next_time = [&] {
    ++stamp;
    return fmt::format("2025-01-01T{:02}:{:02}:{:02}.{:03}Z", stamp / 3600000 % 24, stamp / 60000 % 60,
                       stamp / 1000 % 60, stamp % 1000);
  };

  std::vector<std::string> tag_ids;
  for (int t = 0; t < kTagPool; ++t) {
    tag_ids.push_back(generate_uuid());
    check(ins_tag.execute({tag_ids.back(), fmt::format("tag-{:03}", t), space, next_time()}), "tag");
  }
  std::vector<std::string> leaves;
  for (int a = 0; a < kTopFolders; ++a) {
    const auto top = generate_uuid();
    check(
        ins.execute({top, nullptr, fmt::format("Folder {}", a), nullptr, nullptr, 1, a, next_time(), space}),
        "folder");
    for (int b = 0; b < kSubFolders; ++b) {
      const auto sub = generate_uuid();
      check(ins.execute(
                {sub, top, fmt::format("Folder {}.{}", a, b), nullptr, nullptr, 1, b, next_time(), space}),
            "folder");
      for (int c = 0; c < kLeafFolders; ++c) {
        leaves.push_back(generate_uuid());
        check(ins.execute({leaves.back(), sub, fmt::format("Folder {}.{}.{}", a, b, c), nullptr, nullptr, 1,
                           c, next_time(), space}),
              "folder");
      }
    }
  }
  std::vector<int> per_folder(leaves.size(), 0);
  std::uniform_int_distribution<int> pick_leaf(0, static_cast<int>(leaves.size()) - 1);
  std::uniform_int_distribution<int> pick_tag(0, kTagPool - 1);
  std::uniform_int_distribution<int> tag_count(0, 4);
  for (int i = 0; i < bookmarks; ++i) {
    const int leaf = pick_leaf(rng);
    const auto id = generate_uuid();
    std::optional<std::string> description;
    if (i % 3 == 0)
      description = fmt::format("Notes on page {} of the collection, kept for later reading.", i);
    check(ins.execute({id, leaves[leaf], fmt::format("Bookmark number {} - an ordinary page title", i),
                       fmt::format("https://www.example{}.com/articles/{}/read?ref=bench", i % 97, i),
                       description, 0, per_folder[leaf]++, next_time(), space}),
          "bookmark");
    for (int t = tag_count(rng); t > 0; --t) check(link.execute({id, tag_ids[pick_tag(rng)]}), "link");
  }
  check(db.execute_batch("COMMIT"), "commit");
  check(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE"), "checkpoint");
}

std::unique_ptr<Fixture> build(int bookmarks) {
  auto f = std::make_unique<Fixture>();
  char tmpl[] = "/tmp/qv-http-bench-XXXXXX";
  f->dir.path = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", f->dir.path.c_str(), 1);
  auto conn = check(open_encrypted_db(f->dir.path / "bench.db"), "open");
  check(init_db(conn), "init");
  f->space = check(get_default_space(conn), "default space").id;
  fill(conn, f->space, bookmarks);
  f->db = std::make_shared<DbState>(std::move(conn));
  http::ApiState state{std::make_shared<http::AppHandle>(), f->db,
                       std::make_shared<const std::string>(f->token)};
  f->server = check(
      [&]() -> Result<std::unique_ptr<http::ApiServer>> {
        auto s = http::ApiServer::bind(state, 0);
        if (!s) return fail(AppError::database(s.error()));
        return std::move(*s);
      }(),
      "bind");
  f->thread = std::thread([srv = f->server.get()] { (void)srv->run(); });
  f->client = std::make_unique<testing::RawClient>(f->server->port());
  return f;
}

std::map<int, std::unique_ptr<Fixture>> built;

Fixture& fixture(int bookmarks) {
  auto& slot = built[bookmarks];
  if (!slot) slot = build(bookmarks);
  return *slot;
}

// ---- the same SQL, run directly ------------------------------------------------------------------

// Steps a prepared statement to its end, fetching every column; calls on_row(stmt) for each row.
template <class F>
std::size_t drain(sqlite3_stmt* st, F&& on_row) {
  std::size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        sqlite3_column_text(st, c);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      } else {
        bytes += static_cast<std::size_t>(sqlite3_column_int64(st, c));
      }
    }
    on_row(st);
  }
  sqlite3_reset(st);
  return bytes;
}

sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  return st;
}

void bind_text(sqlite3_stmt* st, int i, const std::string& s) {
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

std::string column_text(sqlite3_stmt* st, int i) {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))) : std::string();
}

// What the tag batch runs: for a long list one pass over every tag and every link (as the store does
// beyond 5,000 ids), else its IN statement over the ids in slices of the bound-parameter limit.
std::size_t raw_tags(sqlite3* db, const std::vector<std::string>& ids) {
  if (ids.empty()) return 0;
  if (ids.size() > 5000) {
    std::size_t bytes = 0;
    for (const char* sql : {"SELECT id, name, color, created_at FROM tags",
                            "SELECT bookmark_id, tag_id FROM bookmark_tags ORDER BY bookmark_id"}) {
      sqlite3_stmt* st = prepare(db, sql);
      bytes += drain(st, [](sqlite3_stmt*) {});
      sqlite3_finalize(st);
    }
    return bytes;
  }
  const std::size_t chunk = static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  std::size_t bytes = 0;
  for (std::size_t start = 0; start < ids.size(); start += chunk) {
    const std::size_t n = std::min(chunk, ids.size() - start);
    std::string sql =
        "SELECT bt.bookmark_id, t.id, t.name, t.color, t.created_at\nFROM bookmark_tags bt\n"
        "INNER JOIN tags t ON bt.tag_id = t.id\nWHERE bt.bookmark_id IN (" +
        sql_placeholder_list(n) + ")\nORDER BY bt.bookmark_id, t.name";
    sqlite3_stmt* st = prepare(db, sql);
    for (std::size_t i = 0; i < n; ++i) bind_text(st, static_cast<int>(i + 1), ids[start + i]);
    bytes += drain(st, [](sqlite3_stmt*) {});
    sqlite3_finalize(st);
  }
  return bytes;
}

// A list statement with its rows' tags; the ids are column 0 of `bookmarks`.
std::size_t raw_list(sqlite3* db, const std::string& sql, const std::vector<std::string>& params,
                     const std::vector<int>& int_params = {}) {
  sqlite3_stmt* st = prepare(db, sql);
  int i = 1;
  for (const auto& p : params) bind_text(st, i++, p);
  for (int p : int_params) sqlite3_bind_int(st, i++, p);
  std::vector<std::string> ids;
  std::size_t bytes = drain(st, [&](sqlite3_stmt* s) { ids.push_back(column_text(s, 0)); });
  sqlite3_finalize(st);
  return bytes + raw_tags(db, ids);
}

std::size_t raw_tree_level(sqlite3* db, sqlite3_stmt* children, const std::string* parent,
                           const std::string& space) {
  sqlite3_stmt* st = children;
  sqlite3_stmt* top = nullptr;
  if (parent) {
    bind_text(st, 1, *parent);
    bind_text(st, 2, space);
  } else {
    top = st = prepare(
        db, "SELECT * FROM bookmarks WHERE parent_id IS NULL AND space_id = ?1 ORDER BY sort_order ASC");
    bind_text(st, 1, space);
  }
  const int folder_col = [&] {
    for (int c = 0, n = sqlite3_column_count(st); c < n; ++c)
      if (std::string_view(sqlite3_column_name(st, c)) == "is_folder") return c;
    return -1;
  }();
  std::vector<std::string> ids, folders;
  std::size_t bytes = drain(st, [&](sqlite3_stmt* s) {
    ids.push_back(column_text(s, 0));
    if (sqlite3_column_int(s, folder_col) == 1) folders.push_back(ids.back());
  });
  if (top) sqlite3_finalize(top);
  bytes += raw_tags(db, ids);
  for (const auto& f : folders) bytes += raw_tree_level(db, children, &f, space);
  return bytes;
}

template <class F>
void raw(benchmark::State& state, Fixture& f, F&& run) {
  auto guard = check(f.db->lock(), "lock");
  sqlite3* db = guard->handle();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = run(db);
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_Sql_List(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  raw(state, f, [&](sqlite3* db) {
    return raw_list(db, "SELECT * FROM bookmarks WHERE space_id = ?1 ORDER BY created_at DESC", {f.space});
  });
}

void BM_Http_List(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes = f.get("/api/bookmarks");
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

// The list route's two in-process stages, to see where its time goes.
std::vector<model::Bookmark> mapped_list(Connection& db, const std::string& space) {
  auto rows = check(db.query_map("SELECT * FROM bookmarks WHERE space_id = ?1 ORDER BY created_at DESC",
                                 {space}, BookmarkRowMapper{}),
                    "list");
  check(attach_tags(db, rows), "tags");
  return rows;
}

void BM_Stage_MapList(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  auto guard = check(f.db->lock(), "lock");
  for (auto _ : state) benchmark::DoNotOptimize(mapped_list(*guard, f.space));
}

void BM_Stage_JsonList(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  auto rows = [&] {
    auto guard = check(f.db->lock(), "lock");
    return mapped_list(*guard, f.space);
  }();
  for (auto _ : state) benchmark::DoNotOptimize(api::to_json_text(rows));
}

void BM_Sql_Tree(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  raw(state, f, [&](sqlite3* db) {
    sqlite3_stmt* children =
        prepare(db, "SELECT * FROM bookmarks WHERE parent_id = ?1 AND space_id = ?2 ORDER BY sort_order ASC");
    auto bytes = raw_tree_level(db, children, nullptr, f.space);
    sqlite3_finalize(children);
    return bytes;
  });
}

void BM_Http_Tree(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes = f.get("/api/bookmarks/tree");
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Sql_Search(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  raw(state, f, [&](sqlite3* db) {
    return raw_list(db,
                    "SELECT DISTINCT b.* FROM bookmarks b\n"
                    "LEFT JOIN bookmark_tags bt ON b.id = bt.bookmark_id\n"
                    "LEFT JOIN tags t ON bt.tag_id = t.id\n"
                    "WHERE b.space_id = ?1 AND b.is_folder = 0 AND (b.title LIKE ?2 OR b.url LIKE ?2 OR "
                    "b.description LIKE ?2 OR t.name LIKE ?2)\n"
                    "ORDER BY b.created_at DESC\n"
                    "LIMIT ?3 OFFSET ?4",
                    {f.space, fmt::format("%{}%", kSearchText)}, {50, 0});
  });
}

void BM_Http_Search(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  const std::string target = "/api/bookmarks/search?query=" + std::string(kSearchText).replace(6, 1, "+");
  std::size_t bytes = 0;
  for (auto _ : state) bytes = f.get(target);
  state.counters["body_kB"] = static_cast<double>(bytes) / 1e3;
}

#define SIZES ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Sql_List) SIZES;
BENCHMARK(BM_Http_List) SIZES;
BENCHMARK(BM_Stage_MapList) SIZES;
BENCHMARK(BM_Stage_JsonList) SIZES;
BENCHMARK(BM_Sql_Tree) SIZES;
BENCHMARK(BM_Http_Tree) SIZES;
BENCHMARK(BM_Sql_Search) SIZES;
BENCHMARK(BM_Http_Search) SIZES;

// Keeps the console output and prints each route's HTTP time against its SQL time at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* route : {"List", "Tree", "Search"}) {
      for (const char* size : {"10000", "100000"}) {
        auto sql = times_.find(fmt::format("BM_Sql_{}/{}/real_time", route, size));
        auto web = times_.find(fmt::format("BM_Http_{}/{}/real_time", route, size));
        if (sql == times_.end() || web == times_.end() || sql->second <= 0) continue;
        std::printf("%-6s %6s bookmarks: HTTP %8.2f ms, SQL %8.2f ms, ratio %.2f\n", route, size, web->second,
                    sql->second, web->second / sql->second);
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
