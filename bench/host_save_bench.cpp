// One saveBookmark round trip through a fresh host process, next to its floor: opening the keyed
// database alone (the key derivation dominates both). Prints the ratio at the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/store/db.h"

namespace fs = std::filesystem;
using namespace quorvelline;

namespace {

fs::path g_home;

fs::path host_binary() { return QV_HOST_PROGRAM; }

std::string frame(std::string_view body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string out(reinterpret_cast<const char*>(&n), sizeof n);
  out += body;
  return out;
}

// Spawns the host, sends one request, reads the whole reply, closes its input and waits for it.
bool round_trip(const std::string& request) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const std::string bin = host_binary().string();
  std::vector<std::string> env = {"HOME=" + g_home.string(), "XDG_DATA_HOME=" + (g_home / "share").string(),
                                  "QUORVELLINE_NOTIFY_PORTS=1"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) return false;
  const std::string bytes = frame(request);
  bool ok = ::write(in[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  std::uint32_t len = 0;
  ok = ok && ::read(out[0], &len, 4) == 4;
  std::string body(len, '\0');
  std::size_t got = 0;
  while (ok && got < len) {
    ssize_t n = ::read(out[0], body.data() + got, len - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ok && got == len && body.find("\"success\":true") != std::string::npos;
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

void BM_SaveBookmarkThroughFreshHost(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    std::string req = R"({"action":"saveBookmark","url":"https://bench.example/)" + std::to_string(i++) +
                      R"(","title":"Bench","tags":["bench"]})";
    if (!round_trip(req)) state.SkipWithError("round trip failed");
  }
}

BENCHMARK(BM_OpenKeyedDatabase)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SaveBookmarkThroughFreshHost)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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
