// The extension's URL check on large libraries (it asks on every page it shows): 100,000 and
// 1,000,000 bookmarks under 10,010 folders, every other bookmark with 1-4 tags, without planner
// statistics, as the app leaves a user's file.
//
//   - BM_UrlExists, BM_FindBookmarkByUrl: the store's by-URL reads alone, on an open connection,
//     asking in turn for a stored URL (a different one each time) and for one that is not stored;
//   - BM_CheckUrlThroughFreshHost: the release host started as the browser starts it, one framed
//     checkUrl, its answer read, its input closed and its exit awaited (the key derivation of the
//     open is most of it);
//   - BM_OpenKeyedLibrary: that open alone, the floor of the host's answer.
//
//   build/release/bench/host_check_url_bench [--benchmark_filter=...]
//
// The libraries are made on the first run (minutes for the larger one) and kept in QV_BENCH_DATA,
// by default build/<preset>/bench-data beside this program, as host-library-<n>/com.quorvelline.app,
// the host's data directory when XDG_DATA_HOME is host-library-<n>. QV_NATIVE_HOST picks another
// host binary.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/bench_fill.h"
#include "bench/bench_host.h"
#include "core/store/bookmark_queries.h"
#include "core/store/db.h"
#include "core/store/host_queries.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvelline;
using bench::check;

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path data_root() {
  if (const char* env = std::getenv("QV_BENCH_DATA"); env != nullptr && *env != '\0') return env;
  return self_dir().parent_path() / "bench-data";
}

fs::path host_binary() {
  if (const char* env = std::getenv("QV_NATIVE_HOST"); env != nullptr && *env != '\0') return env;
  return QV_HOST_PROGRAM;  // the one of this build tree
}

// The URL of the fill's i-th bookmark.
std::string stored_url(int i) {
  return fmt::format("https://www.example{}.com/articles/{}/read?ref=bench", i % 97, i);
}
constexpr const char* kAbsentUrl = "https://absent.example/articles/1/read?ref=bench";

struct Library {
  fs::path home;  // XDG_DATA_HOME of the host
  std::string space;
  store::Connection db;
};

std::map<int, std::unique_ptr<Library>> libraries;

Library& library(int bookmarks) {
  auto& slot = libraries[bookmarks];
  if (slot) return *slot;
  slot = std::make_unique<Library>();
  slot->home = data_root() / fmt::format("host-library-{}", bookmarks);
  const fs::path dir = slot->home / "com.quorvelline.app";
  slot->space = bench::keep_library(dir, {.bookmarks = bookmarks,
                                          .distinct_times = true,
                                          .leaf_folders = 99,
                                          .half_tagged = true,
                                          .analyze = false});
  slot->db = check(store::open_encrypted_db(dir / "quorvelline.db"), "open");
  // As the app builds them after its start, so the file is one the app has used.
  store::create_read_indexes(slot->db);
  return *slot;
}

// The question of the i-th turn: a stored URL on even turns, an absent one on odd turns.
std::string asked(int bookmarks, int turn) {
  return turn % 2 == 0 ? stored_url(static_cast<int>((turn / 2 * 7919LL) % bookmarks)) : kAbsentUrl;
}

void BM_UrlExists(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Library& lib = library(n);
  int turn = 0;
  for (auto _ : state) {
    const std::string url = asked(n, turn);
    const bool found = check(store::url_exists(lib.db, url, lib.space, std::nullopt), "url_exists");
    if (found != (turn % 2 == 0)) state.SkipWithError("wrong answer");
    ++turn;
  }
}

void BM_FindBookmarkByUrl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Library& lib = library(n);
  int turn = 0;
  for (auto _ : state) {
    const std::string url = asked(n, turn);
    const auto found = check(store::find_bookmark_by_url(lib.db, url, lib.space), "find_bookmark_by_url");
    if (found.has_value() != (turn % 2 == 0)) state.SkipWithError("wrong answer");
    ++turn;
  }
}

// Starts the host, sends one request, reads the whole reply, closes its input and waits for it.
std::string round_trip(const fs::path& home, const std::string& request) {
  return bench::HostProcess(host_binary(), home, home).ask(request);
}

void BM_CheckUrlThroughFreshHost(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Library& lib = library(n);
  int turn = 0;
  for (auto _ : state) {
    const std::string url = asked(n, turn);
    const std::string reply = round_trip(lib.home, R"({"action":"checkUrl","url":")" + url + R"("})");
    const bool want = turn % 2 == 0;
    if (reply.find(want ? R"("exists":true)" : R"("exists":false)") == std::string::npos)
      state.SkipWithError(("unexpected answer: " + reply).c_str());
    ++turn;
  }
}

// The floor of a fresh host's answer: opening the library's keyed file and reading its schema (the
// key is derived at the first read).
void BM_OpenKeyedLibrary(benchmark::State& state) {
  const Library& lib = library(static_cast<int>(state.range(0)));
  const fs::path path = lib.home / "com.quorvelline.app" / "quorvelline.db";
  for (auto _ : state) {
    auto db = check(store::open_encrypted_db(path), "open");
    check(db.execute("SELECT count(*) FROM sqlite_master"), "read");
  }
}

BENCHMARK(BM_UrlExists)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindBookmarkByUrl)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckUrlThroughFreshHost)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_OpenKeyedLibrary)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
