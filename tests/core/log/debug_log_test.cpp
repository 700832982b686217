#include "core/log/debug_log.h"

#include <sys/stat.h>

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
    fs::remove_all(root_, ec);
  }

  fs::path prod() const { return root_ / "com.quorvelline.app"; }
  fs::path dev() const { return root_ / "com.quorvelline.app.dev"; }

  std::optional<std::string> saved_xdg_;
  fs::path root_;
};

TEST_F(TraceFileTest, MissingDirectoryIsNeitherCreatedNorAnError) {
  append_trace_line(root_ / "absent" / "debug.log", "lost", at(1, 0, 0, 0));
  debug_log("lost too");
  EXPECT_FALSE(fs::exists(root_ / "absent"));
  EXPECT_FALSE(fs::exists(prod()));
}

TEST_F(TraceFileTest, AppendsPrivateFileAcrossCalls) {
  fs::create_directory(prod());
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
  debug_log("ignored");
  EXPECT_TRUE(fs::is_directory(prod() / "debug.log"));
}

TEST_F(TraceFileTest, DevelopmentTracesLandInTheProductionFile) {
  fs::create_directory(dev());
  debug_log("nowhere yet");
  EXPECT_FALSE(fs::exists(dev() / "debug.log"));
  EXPECT_FALSE(fs::exists(prod()));

  fs::create_directory(prod());
  debug_log("from dev");
  std::string content = read_file(prod() / "debug.log");
  EXPECT_TRUE(content.ends_with("] from dev\n")) << content;
  EXPECT_EQ(content.size(), std::string("[00:00:00.000] from dev\n").size());
  EXPECT_FALSE(fs::exists(dev() / "debug.log"));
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
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace quorvelline::log
