// GET /api/spaces over keep-alive connections to an in-process server on 127.0.0.1, with the token.
// Reports requests per second, p50/p99 latency per request and the count of non-200 answers. The
// 401 refusal (no database work) runs beside it as the baseline of the frame's own cost.
//
//   http_api_bench                                   1 and 8 connections
//   http_api_bench --benchmark_filter=Soak           64 connections for 30 s

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/http/start.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/app/http/raw_client.h"

namespace {

using namespace quorvelline;

// The server is handed this same string as its token, so requests that carry it in X-API-Token
// pass the check and requests without it get 401.
const std::string kToken(64, 'b');

// Any failure to open, initialise or bind aborts, since no benchmark can run without the server;
// binding port 0 lets the system pick a free port, which is read back into port.
struct Server {
  Server() {
    char dir_template[] = "/tmp/qv_bench_XXXXXX";
    dir = ::mkdtemp(dir_template);
    auto conn = store::open_encrypted_db(dir / "quorvelline.db");
    if (!conn || !store::init_db(*conn)) std::abort();
    http::ApiState state{std::make_shared<http::AppHandle>(),
                         std::make_shared<store::DbState>(std::move(*conn)),
                         std::make_shared<const std::string>(kToken)};
    http::ServerLimits limits;
    limits.threads = 4;
    auto bound = http::ApiServer::bind(state, 0, limits);
    if (!bound) std::abort();
    server = std::move(*bound);
    port = server->port();
    // run blocks on its own thread, so the destructor must call stop before join or join would
    // never return.
    thread = std::thread([this] { (void)server->run(); });
  }
  ~Server() {
    server->stop();
    thread.join();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::unique_ptr<http::ApiServer> server;
  std::uint16_t port = 0;
  std::thread thread;
};

// Built on first use and shared by every benchmark thread; the language makes this static's
// initialisation thread-safe.
Server& server() {
  static Server s;
  return s;
}

// Takes the index p*(n-1), truncated: 1,000 samples at p=0.99 give index 989. nth_element reorders
// v in place, and an empty vector yields 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// Each benchmark thread opens its own keep-alive connection and builds the request once; a wrong
// status is counted, not fatal, so the run finishes.
void run(benchmark::State& state, bool with_token, int expected_status) {
  auto& s = server();
  testing::RawClient client(s.port);
  std::vector<std::string> headers;
  if (with_token) headers.push_back("X-API-Token: " + kToken);
  const std::string request = testing::make_request("GET", "/api/spaces", s.port, headers);
  std::vector<double> micros;
  // Reserving 65,536 slots keeps reallocation out of the timed loop for most runs.
  micros.reserve(1 << 16);
  std::int64_t errors = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto res = client.request(request);
    auto t1 = std::chrono::steady_clock::now();
    if (res.status != expected_status) ++errors;
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
  // kAvgThreads averages each thread's own percentile, which is not the percentile of all samples
  // pooled.
  state.counters["p50_us"] = benchmark::Counter(percentile(micros, 0.50), benchmark::Counter::kAvgThreads);
  state.counters["p99_us"] = benchmark::Counter(percentile(micros, 0.99), benchmark::Counter::kAvgThreads);
  state.counters["errors"] = benchmark::Counter(static_cast<double>(errors));
}

void BM_GetSpaces(benchmark::State& state) { run(state, true, 200); }
void BM_Refused401_Baseline(benchmark::State& state) { run(state, false, 401); }
void BM_GetSpaces_Soak(benchmark::State& state) { run(state, true, 200); }

BENCHMARK(BM_Refused401_Baseline)->Threads(1)->UseRealTime();
BENCHMARK(BM_GetSpaces)->Threads(1)->UseRealTime();
BENCHMARK(BM_Refused401_Baseline)->Threads(8)->UseRealTime();
BENCHMARK(BM_GetSpaces)->Threads(8)->UseRealTime();
BENCHMARK(BM_GetSpaces_Soak)->Threads(64)->UseRealTime()->MinTime(30.0);

}  // namespace

int main(int argc, char** argv) {
  // The soak runs only when asked for by name; Initialize consumes the flag, so look first.
  bool filtered = false;
  for (int i = 1; i < argc; ++i) filtered |= std::string_view(argv[i]).rfind("--benchmark_filter", 0) == 0;
  benchmark::Initialize(&argc, argv);
  if (filtered) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    // The trailing slash excludes BM_GetSpaces_Soak, whose name continues with _Soak rather than a
    // slash.
    benchmark::RunSpecifiedBenchmarks("^BM_(GetSpaces|Refused401_Baseline)/");
  }
  benchmark::Shutdown();
  return 0;
}
