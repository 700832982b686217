// The routes the bookmarks page reads, on large libraries: 100,000 and 1,000,000 bookmarks under
// 10,010 folders (10 top folders, 10 below each, 99 below those), every other bookmark with 1-4 tags.
// The release headless server serves each library in a process of its own, as the app would; the
// benchmark talks HTTP to it on 127.0.0.1 and reads its peak memory (VmHWM, reset before each
// benchmark) from /proc.
//
//   - the whole tree and the folders-only tree: time and body size;
//   - tags with counts, statistics, and the page's other first reads (spaces, top level, favourites,
//     recently added);
//   - the list of the whole space and the whole tree, each taken in turns with a bare SELECT * of the
//     same rows on the same file (stepped, every column fetched), and the ratio of the two;
//   - the first load: the tree, tags, statistics and top level asked for at once on four connections,
//     with the time until the small answers are in and until the tree is.
//
//   build/release/bench/library_bench [--benchmark_filter=...]
//
// The libraries are made on the first run (a minute or more for the larger one) and kept in
// QV_BENCH_DATA, by default build/<preset>/bench-data beside this program; delete that directory to
// make them again. QV_HEADLESS_SERVER picks another server binary.

#include <signal.h>
#include <sqlcipher/sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_fill.h"
#include "bench/bench_http.h"
#include "bench/bench_sql.h"
#include "core/store/db.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvelline;
using bench::check;
using bench::Client;
using bench::fetch_row;
using Clock = std::chrono::steady_clock;

const std::string kToken(64, 'b');

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The headless server over one library's directory, stopped with SIGTERM when this goes.
class Server {
 public:
  explicit Server(const fs::path& dir) {
    std::string exe =
        (self_dir().parent_path() / "tests/tools/headless_server/quorvelline_headless_server").string();
    if (const char* env = std::getenv("QV_HEADLESS_SERVER"); env != nullptr && *env != '\0') exe = env;
    int out[2];
    if (::pipe(out) != 0) std::exit(1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a benchmark that dies takes its server with it
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(exe.c_str(), exe.c_str(), "--data-dir", dir.c_str(), "--token", kToken.c_str(), "--port", "0",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[64] = {};
    if (std::fgets(line, sizeof line, f) == nullptr) {
      std::fprintf(stderr, "%s printed no port\n", exe.c_str());
      std::exit(1);
    }
    std::fclose(f);
    port_ = static_cast<std::uint16_t>(std::stoi(line));
  }
  ~Server() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }

  // The server builds its read indexes after it starts listening: a library is measured once that
  // work is done, when the server has used next to no CPU for a second.
  void wait_until_idle() const {
    for (double last = cpu_ms();;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double now = cpu_ms();
      if (now - last < 20) return;
      last = now;
    }
  }

  // Starts a new peak: the kernel's high-water mark of resident memory goes back to what is resident.
  void reset_peak() const { std::ofstream(fmt::format("/proc/{}/clear_refs", pid_)) << "5"; }
  double peak_mb() const { return status_mb("VmHWM:"); }
  // CPU time the server has used, user and system: steadier than wall time on a busy machine.
  double cpu_ms() const {
    std::ifstream in(fmt::format("/proc/{}/stat", pid_));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends at the last ')': utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
      if (i >= 12) ticks += std::stod(field);
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  double resident_mb() const { return status_mb("VmRSS:"); }

 private:
  double status_mb(const std::string& field) const {
    std::ifstream in(fmt::format("/proc/{}/status", pid_));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    }
    return 0;
  }
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

struct Library {
  std::string space;
  store::Connection db;  // the benchmark's own connection, for the bare selections
  std::unique_ptr<Server> server;
  std::unique_ptr<Client> client;

  std::size_t get(const std::string& target) { return client->get(target, kToken).size(); }
};

// A library with a new connection to its server: the one of an earlier benchmark may have been
// closed as idle meanwhile.
Library& connected(int bookmarks);

std::map<int, std::unique_ptr<Library>> libraries;

Library& library(int bookmarks) {
  auto& slot = libraries[bookmarks];
  if (slot) return *slot;
  slot = std::make_unique<Library>();
  const auto kept = bench::keep_large_library(bookmarks);
  slot->space = kept.space;
  slot->server = std::make_unique<Server>(kept.dir);
  slot->server->wait_until_idle();
  slot->db = check(store::open_encrypted_db(kept.dir / "quorvelline.db"), "open");
  return *slot;
}

Library& connected(int bookmarks) {
  auto& lib = library(bookmarks);
  lib.client = std::make_unique<Client>(lib.server->port());
  return lib;
}

// Steps a statement to its end, fetching every column of every row.
std::size_t bare_select(store::Connection& db, const char* sql, const std::string& space) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db.handle()));
    std::exit(1);
  }
  sqlite3_bind_text(st, 1, space.data(), static_cast<int>(space.size()), SQLITE_TRANSIENT);
  std::size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) bytes += fetch_row(st);
  sqlite3_finalize(st);
  return bytes;
}

double cpu_at_start = 0;

// The list route's own statement, and the rows of the space in no particular order (the tree's).
constexpr const char* kListSql = "SELECT * FROM bookmarks WHERE space_id = ?1 ORDER BY created_at DESC";
constexpr const char* kSpaceSql = "SELECT * FROM bookmarks WHERE space_id = ?1";

// Call before the benchmark's loop: starts the server's peak and CPU count afresh.
void start_counters(const Library& lib) {
  lib.server->reset_peak();
  cpu_at_start = lib.server->cpu_ms();
}

void peak_counters(benchmark::State& state, const Library& lib) {
  state.counters["server_cpu_ms"] =
      (lib.server->cpu_ms() - cpu_at_start) /
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["server_peak_MB"] = lib.server->peak_mb();
  state.counters["server_rss_MB"] = lib.server->resident_mb();
}

void route(benchmark::State& state, const std::string& target) {
  auto& lib = connected(static_cast<int>(state.range(0)));
  start_counters(lib);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = lib.get(target);
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
  peak_counters(state, lib);
}

// The route and its bare selection taken in turns, each pair alternating which goes first, so a
// machine whose speed drifts does not move the ratio.
void paired(benchmark::State& state, const std::string& target, const char* sql) {
  auto& lib = connected(static_cast<int>(state.range(0)));
  start_counters(lib);
  bench::paired(
      state, [&] { return bare_select(lib.db, sql, lib.space); }, [&] { return lib.get(target); });
  peak_counters(state, lib);
}

// The page's first reads at once, each on its own connection: when do the small ones answer?
void first_load(benchmark::State& state) {
  auto& lib = library(static_cast<int>(state.range(0)));
  const std::vector<std::string> small = {"/api/bookmarks/tags", "/api/bookmarks/stats",
                                          "/api/folders/root/children", "/api/spaces"};
  std::vector<std::unique_ptr<Client>> clients;
  for (std::size_t i = 0; i <= small.size(); ++i)
    clients.push_back(std::make_unique<Client>(lib.server->port()));
  start_counters(lib);
  double small_ms = 0, tree_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
    double tree_done = 0;
    std::vector<double> small_done(small.size());
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
      clients[0]->get("/api/bookmarks/tree", kToken);
      tree_done = since();
    });
    // The tree leaves first, as the page sends it first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (std::size_t i = 0; i < small.size(); ++i) {
      threads.emplace_back([&, i] {
        clients[i + 1]->get(small[i], kToken);
        small_done[i] = since();
      });
    }
    for (auto& t : threads) t.join();
    double last_small = 0;
    for (double d : small_done) last_small = std::max(last_small, d);
    small_ms += last_small;
    tree_ms += tree_done;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["small_done_ms"] = small_ms / n;
  state.counters["tree_done_ms"] = tree_ms / n;
  peak_counters(state, lib);
}

struct Route {
  const char* name;
  std::string target;
};

const std::vector<Route> kRoutes = {
    {"Tree", "/api/bookmarks/tree"},
    {"TreeFoldersOnly", "/api/bookmarks/tree?folders_only=true"},
    {"Tags", "/api/bookmarks/tags"},
    {"Stats", "/api/bookmarks/stats"},
    {"Spaces", "/api/spaces"},
    {"TopLevel", "/api/folders/root/children"},
    {"Favorites", "/api/bookmarks/favorites"},
    {"RecentlyAdded", "/api/bookmarks/recently-added"},
    {"ByTag", "/api/bookmarks/by-tag?tag=tag-007"},
};

void register_all() {
  for (const auto& r : kRoutes) {
    benchmark::RegisterBenchmark(fmt::format("Route_{}", r.name).c_str(),
                                 [target = r.target](benchmark::State& s) { route(s, target); })
        ->Arg(100000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("Paired_ListVsBareSelect",
                               [](benchmark::State& s) { paired(s, "/api/bookmarks", kListSql); })
      ->Arg(100000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(3.0);
  benchmark::RegisterBenchmark("Paired_TreeVsBareSelect",
                               [](benchmark::State& s) { paired(s, "/api/bookmarks/tree", kSpaceSql); })
      ->Arg(100000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(3.0);
  benchmark::RegisterBenchmark("FirstLoad", first_load)
      ->Arg(100000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(2.0);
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
