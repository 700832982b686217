/*
 * Tests the trace log: format_trace_line renders "[HH:MM:SS.mmm] " plus the message and a newline,
 * append_trace_line appends that line to a given file and rotates it at a size limit, and
 * debug_log writes to debug.log in the data directory found under XDG_DATA_HOME. The fixture
 * points XDG_DATA_HOME at a fresh temporary directory and restores it afterwards, so each test
 * controls which directories exist. The checks cover no directory creation, a private file mode,
 * swallowed write failures, rotation keeping one previous file, and whole lines under threads and
 * processes.
 */
#include "core/log/debug_log.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvelline::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

timeutil::Clock::time_point at(int h, int m, int s, int ms) {
  // 2024-03-01 in UTC, so a local time zone cannot shift the result.
  return timeutil::Clock::time_point(sys_days(year(2024) / 3 / 1)) + hours(h) + minutes(m) + seconds(s) +
         milliseconds(ms);
}

// Binary mode keeps the bytes as written, so newline counts and sizes match what was appended.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TraceLine, TimeOfDayInBracketsThenTheMessageAsGiven) {
  struct Case {
    timeutil::Clock::time_point t;
    std::string message;
    std::string expected;
  };
  // The extra 999 µs are dropped, not rounded, so the time never rolls to the next second;
  // messages are written as given, with no escaping of newlines, quotes or non-ASCII text.
  const Case cases[] = {
      {at(13, 4, 5, 6), "hello", "[13:04:05.006] hello\n"},
      {at(0, 0, 0, 0), "", "[00:00:00.000] \n"},
      {at(23, 59, 59, 999) + microseconds(999), "x", "[23:59:59.999] x\n"},
      {at(9, 5, 3, 7), "two\nlines \"raw\" \\", "[09:05:03.007] two\nlines \"raw\" \\\n"},
      {at(1, 2, 3, 4), "[save_bookmark] 开始: url='a'", "[01:02:03.004] [save_bookmark] 开始: url='a'\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_trace_line(c.message, c.t), c.expected);
  }
}

class TraceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg) saved_xdg_ = xdg;
    std::string tmpl = (fs::temp_directory_path() / "qv-trace-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the template is a writable string rather
    // than a literal.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_xdg_) {
      ::setenv("XDG_DATA_HOME", saved_xdg_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    // The error_code overload keeps a removal failure from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  fs::path prod() const { return root_ / "com.quorvelline.app"; }
  fs::path dev() const { return root_ / "com.quorvelline.app.dev"; }

  std::optional<std::string> saved_xdg_;
  fs::path root_;
};

TEST_F(TraceFileTest, MissingDirectoryIsNeitherCreatedNorAnError) {
  // Neither call creates the missing directory or reports a failure.
  append_trace_line(root_ / "absent" / "debug.log", "lost", at(1, 0, 0, 0));
  debug_log("lost too");
  EXPECT_FALSE(fs::exists(root_ / "absent"));
  EXPECT_FALSE(fs::exists(prod()));
}

TEST_F(TraceFileTest, AppendsPrivateFileAcrossCalls) {
  fs::create_directory(prod());
  // With umask 0 an unspecified mode would come out wide open, so the 0600 checked below has to be
  // set by append_trace_line itself; the old mask is restored before the second write.
  mode_t old = ::umask(0);
  append_trace_line(prod() / "debug.log", "first", at(13, 4, 5, 6));
  ::umask(old);
  append_trace_line(prod() / "debug.log", "second", at(13, 4, 5, 7));
  EXPECT_EQ(read_file(prod() / "debug.log"), "[13:04:05.006] first\n[13:04:05.007] second\n");
  struct stat st {};
  ASSERT_EQ(::stat((prod() / "debug.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceFileTest, UnwritableTargetIsIgnored) {
  fs::create_directories(prod() / "debug.log");  // a directory where the file should be
  // Opening a directory as the file fails; debug_log must return quietly and leave it in place.
  debug_log("ignored");
  EXPECT_TRUE(fs::is_directory(prod() / "debug.log"));
}

TEST_F(TraceFileTest, DevelopmentTracesLandInTheProductionFile) {
  fs::create_directory(dev());
  // With only dev() present nothing is written, since debug_log targets prod() alone.
  debug_log("nowhere yet");
  EXPECT_FALSE(fs::exists(dev() / "debug.log"));
  EXPECT_FALSE(fs::exists(prod()));

  fs::create_directory(prod());
  debug_log("from dev");
  std::string content = read_file(prod() / "debug.log");
  EXPECT_TRUE(content.ends_with("] from dev\n")) << content;
  // A 15-character time prefix plus "from dev" and a newline gives the size of exactly one line.
  EXPECT_EQ(content.size(), std::string("[00:00:00.000] from dev\n").size());
  EXPECT_FALSE(fs::exists(dev() / "debug.log"));
}

// The trace gains about a kilobyte per saved bookmark; it is rotated rather than left to outgrow the
// database: at its size limit it becomes debug.log.1 (replacing the one before) and a new file starts.
TEST_F(TraceFileTest, RotatesAtItsLimitKeepingOnePreviousFile) {
  fs::create_directory(prod());
  const std::string body(4000, 'x');
  // 15 covers "[HH:MM:SS.mmm] " and the 1 the newline, so each call adds 4016 bytes; writing three
  // limits' worth forces more than one rotation.
  const std::uintmax_t line = 15 + body.size() + 1;
  for (std::uintmax_t written = 0; written < 3 * kTraceLogRotateBytes; written += line) debug_log(body);
  const fs::path current = prod() / "debug.log";
  const fs::path previous = prod() / "debug.log.1";
  // Rotation happens once the file has reached the limit, so neither file exceeds it by more than
  // one line.
  EXPECT_LT(fs::file_size(current), kTraceLogRotateBytes + line);
  ASSERT_TRUE(fs::exists(previous));
  EXPECT_GE(fs::file_size(previous), kTraceLogRotateBytes);
  EXPECT_LT(fs::file_size(previous), kTraceLogRotateBytes + line);
  EXPECT_EQ(std::distance(fs::directory_iterator(prod()), fs::directory_iterator()), 2);
  struct stat st {};
  ASSERT_EQ(::stat(previous.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The last whole line of the previous file: index 0 is '[' and index 13 is the ']' closing the
  // 14-character time.
  const std::string tail = read_file(previous).substr(fs::file_size(previous) - line);
  EXPECT_EQ(tail.substr(0, 1), "[");
  EXPECT_EQ(tail.substr(13), "] " + body + "\n");
}

TEST_F(TraceFileTest, ConcurrentWritersNeverSplitALine) {
  fs::create_directory(prod());
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Long lines make a torn write show up as a mixed line.
      std::string body(4000, static_cast<char>('a' + t));
      // Each thread uses its own letter, so a line holding two letters or of the wrong length
      // would reveal interleaved writes.
      for (int i = 0; i < kLines; ++i) debug_log(body);
    });
  }
  for (auto& th : threads) th.join();

  std::istringstream in(read_file(prod() / "debug.log"));
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    ASSERT_EQ(line.size(), 15u + 4000u);
    std::string body = line.substr(15);
    EXPECT_EQ(body, std::string(4000, body[0]));
  }
  // Every line written by every thread is present.
  EXPECT_EQ(count, kThreads * kLines);
}

// Both programs append to the trace: processes that find it full at the same moment rotate it
// once, so the previous file is always one that reached the limit, and no line is torn or lost
// other than those older than the previous file.
TEST_F(TraceFileTest, WritersInSeveralProcessesRotateOnce) {
  fs::create_directory(prod());
  const fs::path file = prod() / "debug.log";
  // An explicit 64 KiB limit lets 6 × 400 lines of 1016 bytes rotate many times.
  constexpr std::uintmax_t kLimit = 64 * 1024;
  constexpr int kProcesses = 6;
  constexpr int kLines = 400;
  constexpr std::size_t kBody = 1000;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string body(kBody, static_cast<char>('a' + p));
      for (int i = 0; i < kLines; ++i) append_trace_line(file, body, at(1, 2, 3, 4), kLimit);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::uintmax_t line = 15 + kBody + 1;
  ASSERT_TRUE(fs::exists(file.string() + ".1"));
  EXPECT_GE(fs::file_size(file.string() + ".1"), kLimit);
  // Each process may add at most one line after the limit is reached, so both files stay under the
  // limit plus six lines.
  EXPECT_LT(fs::file_size(file.string() + ".1"), kLimit + kProcesses * line);
  EXPECT_LT(fs::file_size(file), kLimit + kProcesses * line);
  for (const fs::path& f : {file, fs::path(file.string() + ".1")}) {
    std::istringstream in(read_file(f));
    std::string text;
    while (std::getline(in, text)) {
      // Lines in both files must be whole and of one letter.
      ASSERT_EQ(text.size(), 15 + kBody) << f;
      EXPECT_EQ(text.substr(15), std::string(kBody, text[15])) << f;
    }
  }
}

}  // namespace
}  // namespace quorvelline::log
