// The bookmark read routes over real HTTP on 127.0.0.1 against a keyed database of 10,000 and 100,000
// bookmarks in nested folders with tags: GET /api/bookmarks, /api/bookmarks/tree and
// /api/bookmarks/search. Beside each, the same SQL statements run directly on the same connection in
// the same run (rows stepped and every column fetched, no records built); the ratio printed at the end
// is what mapping, the tree build, JSON writing and HTTP add; the BM_Paired_ runs take the two in
// turns, which keeps the ratio steady on a machine whose speed drifts. The database is bench/bench_fill's.
//
//   build/release/bench/http_bench [--benchmark_filter=...]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlcipher/sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/api/bookmark_reads.h"
#include "app/http/start.h"
#include "bench/bench_fill.h"
#include "bench/bench_http.h"
#include "bench/bench_sql.h"
#include "core/memory/heap.h"
#include "core/store/bookmark_queries.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"

namespace {

using namespace quorvelline;
using namespace quorvelline::store;
using bench::check;
using bench::Client;
using bench::fetch_row;
using bench::paired;

// Matches "Bookmark number 42...", 420-429, 4200-4299 and so on: a full page of 50 in both sizes.
constexpr const char* kSearchText = "number 42";

// A served database: the server thread, a keep-alive client, and the connection for the baselines.
struct Fixture {
  bench::TempDir dir{"qv-http-bench"};
  std::shared_ptr<DbState> db;
  std::string space;
  std::unique_ptr<http::ApiServer> server;
  std::thread thread;
  std::unique_ptr<Client> client;
  std::string token = std::string(64, 'b');

  ~Fixture() {
    client.reset();
    if (server) server->stop();
    if (thread.joinable()) thread.join();
  }

  std::size_t get(const std::string& target) { return client->get(target, token).size(); }
};

// Each row created a millisecond after the one before, spread evenly over the folders.
std::unique_ptr<Fixture> build(int bookmarks) {
  auto f = std::make_unique<Fixture>();
  auto conn = bench::open_bench_db(f->dir);
  f->space = check(get_default_space(conn), "default space").id;
  bench::fill(conn, f->space, {.bookmarks = bookmarks, .distinct_times = true});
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
  f->client = std::make_unique<Client>(f->server->port());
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
    bytes += fetch_row(st);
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

// A list statement, exactly as the route builds it, with its rows' tags; the ids are column 0 of
// `bookmarks`.
std::size_t raw_list(sqlite3* db, const store::ListQuery& list) {
  sqlite3_stmt* st = prepare(db, std::string(list.sql));
  int i = 1;
  for (const auto& p : list.params) {
    if (const auto* text = std::get_if<std::string>(&p.storage())) {
      bind_text(st, i++, *text);
    } else {
      sqlite3_bind_int64(st, i++, std::get<std::int64_t>(p.storage()));
    }
  }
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
    top = st = prepare(db, std::string(store::bookmarks_by_parent_query(std::nullopt, space).sql));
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

// Each route's statements exactly as the route runs them, and its target.
std::size_t sql_list(sqlite3* db, const std::string& space) {
  return raw_list(db, store::all_bookmarks_query(space, true));
}

std::size_t sql_tree(sqlite3* db, const std::string& space) {
  sqlite3_stmt* children =
      prepare(db, std::string(store::bookmarks_by_parent_query(std::string_view(), space).sql));
  auto bytes = raw_tree_level(db, children, nullptr, space);
  sqlite3_finalize(children);
  return bytes;
}

std::size_t sql_search(sqlite3* db, const std::string& space) {
  return raw_list(db, store::search_bookmarks_query(
                          space, {kSearchText, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

const std::string kListTarget = "/api/bookmarks";
const std::string kTreeTarget = "/api/bookmarks/tree";
const std::string kSearchTarget =
    "/api/bookmarks/search?query=" + std::string(kSearchText).replace(6, 1, "+");

void BM_Sql_List(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  raw(state, f, [&](sqlite3* db) { return sql_list(db, f.space); });
}

void BM_Http_List(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes = f.get(kListTarget);
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

// The list route without HTTP: its statements and the JSON text, in process.
void BM_Stage_ListJson(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  auto guard = check(f.db->lock(), "lock");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto list = store::all_bookmarks_query(f.space, true);
    auto text = check(api::list_json(*guard, list.sql, list.params), "list");
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Sql_Tree(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  raw(state, f, [&](sqlite3* db) { return sql_tree(db, f.space); });
}

void BM_Http_Tree(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes = f.get(kTreeTarget);
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Sql_Search(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  raw(state, f, [&](sqlite3* db) { return sql_search(db, f.space); });
}

void BM_Http_Search(benchmark::State& state) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) bytes = f.get(kSearchTarget);
  state.counters["body_kB"] = static_cast<double>(bytes) / 1e3;
}

void paired_route(benchmark::State& state, std::size_t (*sql)(sqlite3*, const std::string&),
                  const std::string& target) {
  auto& f = fixture(static_cast<int>(state.range(0)));
  paired(
      state,
      [&] {
        auto guard = check(f.db->lock(), "lock");
        return sql(guard->handle(), f.space);
      },
      [&] { return f.get(target); });
}

void BM_Paired_List(benchmark::State& state) { paired_route(state, sql_list, kListTarget); }
void BM_Paired_Tree(benchmark::State& state) { paired_route(state, sql_tree, kTreeTarget); }
void BM_Paired_Search(benchmark::State& state) { paired_route(state, sql_search, kSearchTarget); }

#define SIZES ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Sql_List) SIZES;
BENCHMARK(BM_Http_List) SIZES;
BENCHMARK(BM_Stage_ListJson) SIZES;
BENCHMARK(BM_Sql_Tree) SIZES;
BENCHMARK(BM_Http_Tree) SIZES;
BENCHMARK(BM_Sql_Search) SIZES;
BENCHMARK(BM_Http_Search) SIZES;
BENCHMARK(BM_Paired_List) SIZES->MinTime(4.0);
BENCHMARK(BM_Paired_Tree) SIZES->MinTime(4.0);
BENCHMARK(BM_Paired_Search) SIZES->MinTime(4.0);

// Keeps the console output and prints each route's HTTP time against its SQL time at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
      if (auto ratio = r.counters.find("ratio"); ratio != r.counters.end())
        paired_[r.benchmark_name()] = {r.counters.at("http_ms"), r.counters.at("sql_ms"), ratio->second};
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
    for (const auto& [name, p] : paired_)
      std::printf("%-32s taken in turns: HTTP %8.2f ms, SQL %8.2f ms, ratio %.2f\n", name.c_str(), p.http,
                  p.sql, p.ratio);
  }

 private:
  struct Paired {
    double http, sql, ratio;
  };
  std::map<std::string, double> times_;
  std::map<std::string, Paired> paired_;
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
