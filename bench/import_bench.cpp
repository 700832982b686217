// Import of a large bookmark file as the desktop window's import command runs it: the command's wall
// time (reading the file, the reader, every insert, the commit) and the process's peak resident
// memory. Each run is a fresh process with a new keyed database and the app's heap policy, so the
// peak is the import's. For reference each run also reads the file alone in a fresh process (the
// reader's share: no database). The reader's trace goes to /dev/null. Prints every run and the
// medians.
//
//   build/release/bench/import_bench [--links N] [--folders F] [--depth D] [--icon-every K]
//                                    [--style chrome|firefox|safari] [--runs R] [--file PATH]
//   build/release/bench/import_bench --library N [--keep DIR] [--runs R]
//   build/release/bench/import_bench --hostile [--runs R]
//
// Without --file the file is generated (tests/tools/bookmark_files.h; 100,000 links in 1,000
// folders as Chrome writes them by default). With --library it is this app's own export of a library
// of N bookmarks (bench/bench_fill.h: 1,110 folders three levels deep), made once and kept in DIR
// with the library (a temporary directory without --keep); after the runs, one more process checks
// the round trip: the file imported into a new database file and exported again is the same file,
// byte for byte (same folders and links, same order, titles, URLs and dates). With --hostile it imports
// files crafted against the reader and the HTML parser instead, each in a fresh process, and prints
// what each took and its answer, a refusal or what was imported.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/commands/export_commands.h"
#include "app/commands/import_commands.h"
#include "app/transfer/bookmark_parser.h"
#include "bench/bench_fill.h"
#include "core/memory/heap.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/tools/bookmark_files.h"

namespace {

using namespace quorvelline;
using Clock = std::chrono::steady_clock;

struct Options {
  test_tools::BookmarkFileOptions file{.links = 100'000, .folders = 1'000, .depth = 2};
  int runs = 5;
  std::string path;
  int library = 0;
  std::string keep;
  bool hostile = false;
};

struct Run {
  double ms = 0;
  double peak_mib = 0;
  double cpu_ms = 0;  // user and system time of the process: less swayed by other load than wall time
  std::string answer;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::_Exit(1);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string s(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  return s;
}

// Answers every save chooser with one path.
class SaveTo : public commands::Dialogs {
 public:
  explicit SaveTo(std::filesystem::path path) : path_(std::move(path)) {}
  std::optional<std::filesystem::path> pick_folder(const commands::ChooserOptions&) override { return {}; }
  std::optional<std::filesystem::path> pick_file(const commands::ChooserOptions&) override { return {}; }
  std::optional<std::filesystem::path> save_file(const commands::ChooserOptions&) override { return path_; }

 private:
  std::filesystem::path path_;
};

// The export command's file of the space.
void export_space(store::DbState& db, const std::string& space, const std::filesystem::path& to) {
  commands::AppContext app;
  app.dialogs = std::make_shared<SaveTo>(to);
  auto exported = commands::export_bookmarks(app, db, space, "bench");
  if (!exported || !*exported)
    die("export failed: " + (exported ? std::string("cancelled") : exported.error().message));
}

std::string default_space(store::Connection& conn) {
  return bench::check(conn.query_value<std::string>("SELECT id FROM spaces WHERE is_default = 1"), "space");
}

// The import command on a new database, timed; `then` is given its answer, its time and its events,
// and runs on the database afterwards, outside the measurement.
template <typename Then>
std::string on_new_db(const std::string& path, Then then) {
  bench::TempDir dir("qv-import-bench");
  auto conn = bench::open_bench_db(dir);
  auto space = default_space(conn);
  store::DbState db(std::move(conn));
  commands::AppContext app;
  std::size_t events = 0;
  app.emit = [&events](std::string_view, std::string) { ++events; };
  const auto started = Clock::now();
  auto result = commands::import_bookmarks_from_file(app, db, path, {}, space);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  return then(result, ms, events, db, space, dir);
}

// The import command on a new database, which must import the file; `then` runs on it afterwards,
// outside the measurement.
template <typename Then>
std::string import_into_new_db(const std::string& path, Then then) {
  return on_new_db(path, [&](const auto& result, double ms, std::size_t events, store::DbState& db,
                             const std::string& space, const bench::TempDir& dir) {
    if (!result) die("import failed: " + result.error().message);
    if (!result->success) die("import failed: " + result->error.value_or(""));
    auto rows = db.with(
        [](store::Connection& c) { return c.query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks"); });
    const std::string more = then(db, space, dir);
    return fmt::format("{:.1f} {} links, {} folders, {} skipped, {} rows, {} events{}", ms,
                       result->bookmarks_count, result->folders_count, result->skipped_count,
                       rows ? *rows : -1, events, more);
  });
}

// The child's part for a file that may be refused: the command's answer, whatever it is.
std::string answer_once(const std::string& path) {
  return on_new_db(path, [](const auto& result, double ms, std::size_t, store::DbState&, const std::string&,
                            const bench::TempDir&) {
    if (!result) return fmt::format("{:.1f} refused: {}", ms, result.error().message);
    if (!result->success) return fmt::format("{:.1f} failed: {}", ms, result->error.value_or(""));
    return fmt::format("{:.1f} {} links, {} folders, {} skipped", ms, result->bookmarks_count,
                       result->folders_count, result->skipped_count);
  });
}

// The child's part: the import command on a new database.
std::string import_once(const std::string& path) {
  return import_into_new_db(path,
                            [](store::DbState&, const std::string&, const bench::TempDir&) { return ""; });
}

// The child's part: the import, then the imported space exported again and compared with the file.
std::string round_trip_once(const std::string& path) {
  return import_into_new_db(path, [&](store::DbState& db, const std::string& space,
                                      const bench::TempDir& dir) {
    const auto again = dir.path / "again.html";
    export_space(db, space, again);
    const std::string a = read_all(path);
    const std::string b = read_all(again.string());
    if (a != b) {
      const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
      die(fmt::format("round trip: the export of the imported library differs at byte {} ({} vs {} bytes)",
                      at, a.size(), b.size()));
    }
    return fmt::format("; exported again: the same {} bytes", a.size());
  });
}

// This app's export of a kept library of `bookmarks` bookmarks, made on the first run.
std::string library_export(const std::filesystem::path& dir, int bookmarks) {
  const auto file = dir / "export.html";
  if (std::filesystem::exists(file)) return file.string();
  const auto library = dir / "library";
  const std::string space = bench::keep_library(library, {.bookmarks = bookmarks});
  auto conn = bench::check(store::open_encrypted_db(library / "quorvelline.db"), "open");
  bench::check(store::init_db(conn), "init");
  store::DbState db(std::move(conn));
  const auto partial = dir / "export.html.part";
  export_space(db, space, partial);
  std::filesystem::rename(partial, file);
  return file.string();
}

// The child's part: the reader alone.
std::string read_once(const std::string& path) {
  const auto started = Clock::now();
  const std::string html = read_all(path);
  auto items = transfer::parse_bookmark_html(html, std::cout);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (!items) die("read failed: " + items.error());
  const auto counts = transfer::count_items(*items);
  return fmt::format("{:.1f} {} links, {} folders", ms, counts.links, counts.folders);
}

// Runs `work` in a fresh process; its answer starts with the milliseconds it measured.
template <typename Work>
Run in_child(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) die("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) die("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    memory::keep_freed_heap();
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const std::string answer = work();
    (void)!::write(fds[1], answer.data(), answer.size());
    ::close(fds[1]);
    std::cout.flush();
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die("the measured process failed");
  Run r;
  r.ms = std::strtod(answer.c_str(), nullptr);
  r.answer = answer.substr(answer.find(' ') + 1);
  r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  r.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  return r;
}

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

std::string links(std::size_t count, std::string_view after) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += "<DT><A HREF=\"https://example.com/" + std::to_string(i) + "\">Page " + std::to_string(i) +
           "</A>\n" + std::string(after);
  return out;
}

// Files crafted against the reader and the HTML parser, and small files the reader once refused or
// read only in part.
std::vector<std::pair<std::string, std::string>> hostile_files() {
  std::string attributes = "<DL><DT><A HREF='u'";
  for (int i = 0; i < 300'000; ++i) attributes += " a" + std::to_string(i);
  return {
      {"spans 400,000 deep in a link", "<DL><DT><A HREF='u'>" + repeat("<span>", 400'000) + "x</A></DL>"},
      {"folders 40,000 deep", "<DL><p>" + repeat("<DT><H3>f</H3><DL><p>", 40'000)},
      {"self-closing spans 10,000", "<DL><DT><A>" + repeat("<span/>", 10'000)},
      {"divs 3,000 deep", repeat("<div>", 3'000) + "<DL></DL>"},
      {"divs 300,000 deep", "<DL><DT><A HREF='u'>u</A></DL>" + repeat("<div>", 300'000)},
      {"groups 3,000 deep in an svg", "<svg>" + repeat("<g>", 3'000)},
      {"a tag with 5,000 attributes", "<DL><DT><A " + repeat("a x", 5'000) + ">x</A></DL>"},
      {"a tag with 300,000 attributes", attributes + ">u</A></DL>"},
      {"headings below 2,000 divs", repeat("<div>", 2'000) + repeat("<h3></h3>", 100'000)},
      {"text in a link below 2,000 divs", repeat("<div>", 2'000) + "<a>" + std::string(1'000'000, 'x')},
      {"400,000 divs in a select", "<DL><DT><A HREF='u'>u</A><select>" + repeat("<div>", 400'000)},
      {"formatting copied before 20,000 texts", test_tools::reopened_formatting_file(20'000)},
      {"formatting copied before 990,000 texts", test_tools::reopened_formatting_file(990'000)},
      {"markup the parser stops on", "<table><svg><title><![CDATA[<li>]]>--!>"},
      {"1,000 links after 100,000 tables",
       "<DL><p>" + repeat("<table>", 100'000) + links(1'000, "") + "</DL>"},
      {"1,000 links with a select in each description",
       "<DL><p>\n" + links(1'000, "<DD>d <select></select> e\n") + "</DL>"},
      {"3,020 links, one title with a nobr left open",
       "<DL>\n" + links(1, "") + "<DT><A HREF=\"https://n.example/\"><nobr>n</A></DT>\n" + links(3'018, "") +
           "</DL>"},
  };
}

// Each crafted file imported in a fresh process: its time, its peak and its answer.
void run_hostile(int runs, const bench::TempDir& dir) {
  for (const auto& [name, html] : hostile_files()) {
    const std::string path = (dir.path / "hostile.html").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << html;
    for (int i = 0; i < runs; ++i) {
      const Run r = in_child([&] { return answer_once(path); });
      std::printf("%-50s %7.2f MB: %7.0f ms (process cpu %7.0f ms), peak %6.1f MiB: %s\n", name.c_str(),
                  static_cast<double>(html.size()) / 1e6, r.ms, r.cpu_ms, r.peak_mib, r.answer.c_str());
      std::fflush(stdout);
    }
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Options parse_args(int argc, char** argv) {
  Options o;
  auto usage = [] {
    die("usage: import_bench [--links N] [--folders F] [--depth D] [--icon-every K] "
        "[--style chrome|firefox|safari] [--runs R] [--file PATH] | --library N [--keep DIR] [--runs R] | "
        "--hostile [--runs R]");
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--hostile") {
      o.hostile = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    const std::string value = argv[++i];
    if (arg == "--links") {
      o.file.links = std::stoul(value);
    } else if (arg == "--folders") {
      o.file.folders = std::stoul(value);
    } else if (arg == "--depth") {
      o.file.depth = std::stoul(value);
    } else if (arg == "--icon-every") {
      o.file.icon_every = std::stoul(value);
    } else if (arg == "--runs") {
      o.runs = std::stoi(value);
    } else if (arg == "--file") {
      o.path = value;
    } else if (arg == "--library") {
      o.library = std::stoi(value);
    } else if (arg == "--keep") {
      o.keep = value;
    } else if (arg == "--style") {
      o.file.style = value == "firefox"  ? test_tools::Style::Firefox
                     : value == "safari" ? test_tools::Style::Safari
                                         : test_tools::Style::Chrome;
    } else {
      usage();
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_args(argc, argv);
  bench::TempDir dir("qv-import-bench-file");
  if (o.hostile) {
    run_hostile(o.runs, dir);
    return 0;
  }
  if (o.library > 0) {
    const std::filesystem::path kept =
        o.keep.empty() ? dir.path : std::filesystem::path(o.keep) / fmt::format("library-{}", o.library);
    std::filesystem::create_directories(kept);
    // In a process of its own, so that this one starts every measured process small.
    o.path = (kept / "export.html").string();
    in_child([&] { return "0 " + library_export(kept, o.library); });
  } else if (o.path.empty()) {
    o.path = (dir.path / "bookmarks.html").string();
    std::ofstream(o.path, std::ios::binary) << test_tools::bookmark_file(o.file);
  }
  std::ifstream probe(o.path, std::ios::binary | std::ios::ate);
  std::printf("file: %s, %.1f MB\n", o.path.c_str(), static_cast<double>(probe.tellg()) / 1e6);
  std::vector<double> import_ms, import_cpu, import_mib, read_ms, read_mib;
  for (int i = 0; i < o.runs; ++i) {
    const Run imported = in_child([&] { return import_once(o.path); });
    const Run read = in_child([&] { return read_once(o.path); });
    std::printf(
        "run %d: import %6.0f ms (process cpu %6.0f ms), peak %6.1f MiB (%s); reader alone %6.0f ms, peak "
        "%6.1f "
        "MiB\n",
        i + 1, imported.ms, imported.cpu_ms, imported.peak_mib, imported.answer.c_str(), read.ms,
        read.peak_mib);
    std::fflush(stdout);
    import_ms.push_back(imported.ms);
    import_mib.push_back(imported.peak_mib);
    import_cpu.push_back(imported.cpu_ms);
    read_ms.push_back(read.ms);
    read_mib.push_back(read.peak_mib);
  }
  std::printf(
      "median: import %.0f ms (process cpu %.0f ms), peak %.1f MiB; reader alone %.0f ms (%.0f%% of the "
      "import), "
      "peak %.1f MiB\n",
      median(import_ms), median(import_cpu), median(import_mib), median(read_ms),
      100 * median(read_ms) / median(import_ms), median(read_mib));
  if (o.library > 0) {
    const Run checked = in_child([&] { return round_trip_once(o.path); });
    std::printf("round trip: %s\n", checked.answer.c_str());
  }
  return 0;
}
