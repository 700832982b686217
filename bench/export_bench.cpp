// The export page's two commands on a kept library, as the desktop window runs them: the preview's
// counts, then the export with a save chooser that answers at once. Each run is a fresh process that
// opens the library as the app does (heap policy, writer, three readers, the read indexes), so its
// memory is the commands'. Per run: the preview's time and peak, the time until the save chooser
// opens, the export's time and peak (resident high-water mark, reset before each command), and the
// resident memory right after each command returns (what the app keeps). Prints every run and the
// medians. The library is kept under --dir (filled on the first run); the file goes to --out.
//
//   build/release/bench/export_bench [--bookmarks N] [--runs R] [--dir DIR] [--out DIR]
//
// The library: bench_fill's nested folders with a tenth of the bookmarks in the first folder, 0-4 tags
// each out of 300, no planner statistics (the app never gathers them).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/export_commands.h"
#include "app/http/start.h"
#include "bench/bench_fill.h"
#include "core/memory/heap.h"
#include "core/store/db.h"
#include "core/store/db_state.h"

namespace {

using namespace quorvelline;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Options {
  int bookmarks = 100'000;
  int runs = 3;
  fs::path dir;
  fs::path out;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(1);
}

double status_mib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return -1;
}
double resident_mib() { return status_mib("VmRSS:"); }
double peak_mib() { return status_mib("VmHWM:"); }
// Starts the high-water mark again from the present resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// User and system time of the whole process: less swayed by other load than wall time.
double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class AnsweringDialogs : public commands::Dialogs {
 public:
  AnsweringDialogs(fs::path answer, Clock::time_point& opened)
      : answer_(std::move(answer)), opened_(opened) {}
  std::optional<fs::path> pick_folder(const commands::ChooserOptions&) override { return std::nullopt; }
  std::optional<fs::path> pick_file(const commands::ChooserOptions&) override { return std::nullopt; }
  std::optional<fs::path> save_file(const commands::ChooserOptions&) override {
    opened_ = Clock::now();
    return answer_;
  }

 private:
  fs::path answer_;
  Clock::time_point& opened_;
};

struct Run {
  double preview_ms = 0, preview_cpu = 0, preview_peak = 0, after_preview = 0;
  double chooser_ms = 0, export_ms = 0, export_cpu = 0, export_peak = 0, after_export = 0, trimmed = 0;
  double opened = 0;
};

// The child's part; answers the figures as one line of numbers and the counts.
std::string measure(const Options& o, const std::string& space) {
  setenv("XDG_DATA_HOME", o.dir.c_str(), 1);
  const fs::path file = o.dir / "quorvelline.db";
  auto conn = bench::check(store::open_encrypted_db(file), "open");
  bench::check(store::init_db(conn), "init");
  store::DbState db(std::move(conn));
  db.open_readers(file, http::kReadConnections, store::read_index_statements());
  db.wait_for_background();

  Run r;
  r.opened = resident_mib();
  reset_peak();
  auto started = Clock::now();
  double cpu = cpu_ms();
  auto preview = commands::get_export_preview(db, space);
  r.preview_ms = ms_since(started);
  r.preview_cpu = cpu_ms() - cpu;
  if (!preview) die("preview failed: " + preview.error().message);
  r.preview_peak = peak_mib();
  r.after_preview = resident_mib();

  Clock::time_point opened{};
  commands::AppContext app;
  app.dialogs = std::make_shared<AnsweringDialogs>(o.out / "bookmarks.html", opened);
  reset_peak();
  started = Clock::now();
  cpu = cpu_ms();
  auto exported = commands::export_bookmarks(app, db, space, "Bench");
  r.export_ms = ms_since(started);
  r.export_cpu = cpu_ms() - cpu;
  if (!exported) die("export failed: " + exported.error().message);
  if (!*exported) die("export answered null");
  r.chooser_ms = std::chrono::duration<double, std::milli>(opened - started).count();
  r.export_peak = peak_mib();
  r.after_export = resident_mib();
  memory::release_freed_heap();
  r.trimmed = resident_mib();

  return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {}", r.opened, r.preview_ms, r.preview_peak,
                     r.after_preview, r.chooser_ms, r.export_ms, r.export_peak, r.after_export, r.trimmed,
                     r.preview_cpu, r.export_cpu, (*preview)["bookmarksCount"].get<int>(),
                     (*preview)["foldersCount"].get<int>(), (*exported)->bookmarks_count,
                     fs::file_size(o.out / "bookmarks.html"));
}

// Fills the library on its first use in a process of its own, so the measured processes, forked
// from this one, start without the fill's heap.
std::string library(const Options& o) {
  bench::FillOptions fill;
  fill.bookmarks = o.bookmarks;
  fill.crowd_first_folder = true;
  fill.analyze = false;
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    bench::keep_library(o.dir, fill);
    std::_Exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) die("fill failed");
  return bench::keep_library(o.dir, fill);
}

std::vector<double> in_child(const Options& o, const std::string& space) {
  int fds[2];
  if (::pipe(fds) != 0) die("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    memory::keep_freed_heap();  // as the app does at start
    const std::string answer = measure(o, space);
    (void)!::write(fds[1], answer.data(), answer.size());
    ::close(fds[1]);
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die("the measured process failed");
  std::vector<double> values;
  std::size_t at = 0;
  while (at < answer.size()) {
    char* end = nullptr;
    values.push_back(std::strtod(answer.c_str() + at, &end));
    at = static_cast<std::size_t>(end - answer.c_str()) + 1;
  }
  return values;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--bookmarks") {
      o.bookmarks = std::stoi(value);
    } else if (arg == "--runs") {
      o.runs = std::stoi(value);
    } else if (arg == "--dir") {
      o.dir = value;
    } else if (arg == "--out") {
      o.out = value;
    } else {
      die("usage: export_bench [--bookmarks N] [--runs R] [--dir DIR] [--out DIR]");
    }
  }
  if (o.dir.empty()) o.dir = fs::path("/work/benchdata/export") / fmt::format("library-{}", o.bookmarks);
  if (o.out.empty()) o.out = o.dir / "out";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_args(argc, argv);
  const std::string space = library(o);
  fs::create_directories(o.out);

  std::vector<std::vector<double>> runs;
  for (int i = 0; i < o.runs; ++i) {
    const auto v = in_child(o, space);
    if (v.size() != 15) die("unexpected answer from the measured process");
    std::printf(
        "run %d: opened %.0f MiB | preview %.0f ms (cpu %.0f ms), peak %.0f MiB, after %.0f MiB | "
        "chooser after %.0f ms, export %.0f ms (cpu %.0f ms), peak %.0f MiB, after %.0f MiB, "
        "trimmed %.0f MiB | %d links %d folders, exported %d, %.1f MB\n",
        i + 1, v[0], v[1], v[9], v[2], v[3], v[4], v[5], v[10], v[6], v[7], v[8], static_cast<int>(v[11]),
        static_cast<int>(v[12]), static_cast<int>(v[13]), v[14] / 1e6);
    std::fflush(stdout);
    runs.push_back(v);
  }
  auto column = [&](std::size_t i) {
    std::vector<double> c;
    for (const auto& r : runs) c.push_back(r[i]);
    return median(c);
  };
  std::printf(
      "median of %d: preview %.0f ms (cpu %.0f ms, peak %.0f MiB, kept %.0f MiB); chooser opens after "
      "%.0f ms; export %.0f ms (cpu %.0f ms, peak %.0f MiB, kept %.0f MiB, %.0f MiB after a trim); "
      "opened at %.0f MiB\n",
      o.runs, column(1), column(9), column(2), column(3), column(4), column(5), column(10), column(6),
      column(7), column(8), column(0));
  std::error_code ignored;
  fs::remove(o.out / "bookmarks.html", ignored);
  return 0;
}
