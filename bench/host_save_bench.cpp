// One saveBookmark round trip through a fresh host process, next to its floor: opening the keyed
// database alone (the key derivation dominates both). Prints the ratio at the end. Also saves
// through one running host, without the start.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_host.h"
#include "core/store/db.h"

namespace fs = std::filesystem;
using namespace quorvelline;

namespace {

fs::path g_home;

fs::path host_binary() { return QV_HOST_PROGRAM; }

// The reply of one request to a running host says success.
bool succeeds(bench::HostProcess& host, std::string_view request) {
  return host.ask(request).find("\"success\":true") != std::string::npos;
}

bench::HostProcess start_host() { return {host_binary(), g_home, g_home / "share"}; }

std::string save_request(int i) {
  return R"({"action":"saveBookmark","url":"https://bench.example/)" + std::to_string(i) +
         R"(","title":"Bench","tags":["bench"]})";
}

// Starts the host, sends one request, reads the whole reply, closes its input and waits for it.
bool round_trip(std::string_view request) {
  bench::HostProcess host = start_host();
  return succeeds(host, request);
}

void BM_OpenKeyedDatabase(benchmark::State& state) {
  const fs::path path = g_home / "share" / "com.quorvelline.app" / "quorvelline.db";
  for (auto _ : state) {
    auto db = store::open_encrypted_db(path);
    // The key is derived at the first statement that reads the file.
    auto n = db ? db->execute("SELECT count(*) FROM sqlite_master") : Result<std::int64_t>(0);
    if (!db || !n) state.SkipWithError("open failed");
  }
}

int g_saved = 0;  // URLs stay distinct across the benchmarks

void BM_SaveBookmarkThroughFreshHost(benchmark::State& state) {
  for (auto _ : state) {
    if (!round_trip(save_request(g_saved++))) state.SkipWithError("round trip failed");
  }
}

// A save without the host's start: what the store's work and the host's own steps around it cost.
void BM_SaveBookmarkThroughRunningHost(benchmark::State& state) {
  bench::HostProcess host = start_host();
  if (!succeeds(host, R"({"action":"getSpaces"})")) state.SkipWithError("host did not answer");
  for (auto _ : state) {
    if (!succeeds(host, save_request(g_saved++))) state.SkipWithError("save failed");
  }
}

BENCHMARK(BM_OpenKeyedDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SaveBookmarkThroughFreshHost)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SaveBookmarkThroughRunningHost)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/qv-host-bench-XXXXXX";
  g_home = ::mkdtemp(tmpl);
  // The first run creates and migrates the store so both measurements open an existing file.
  if (!round_trip(R"({"action":"getSpaces"})")) {
    std::fprintf(stderr, "host did not answer: %s\n", host_binary().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto time_of = [&](std::string_view name) {
    for (const auto& [k, v] : reporter.times_) {
      if (k.rfind(name, 0) == 0) return v;
    }
    return 0.0;
  };
  const double floor = time_of("BM_OpenKeyedDatabase");
  const double trip = time_of("BM_SaveBookmarkThroughFreshHost");
  if (floor > 0 && trip > 0)
    std::printf("save round trip / keyed open = %.2f (target <= 1.30)\n", trip / floor);
  benchmark::Shutdown();
  fs::remove_all(g_home);
  return 0;
}
