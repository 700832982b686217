/*
 * Tests the rules for the data directory. resolve_user_data_dir is checked as a pure function of
 * the XDG and HOME values. The helpers that read the environment are checked inside DataHomeTest,
 * which points XDG_DATA_HOME at a directory under a fresh temporary root. The tests confirm that
 * naming a directory creates nothing, and that the database path creates private 0700 directories
 * but not the file. They also confirm that create_data_dir leaves an existing directory alone and
 * reports a file in the way, and that the process exits with code 101 when the directory cannot be
 * made.
 */
#include "core/paths/paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace quorvelline::paths {
namespace {

namespace fs = std::filesystem;

// A private temporary XDG data home for each test, with the caller's environment put back afterwards.
class DataHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are saved before any change, so TearDown can restore them, including the
    // unset case.
    saved_home_ = get("HOME");
    saved_xdg_ = get("XDG_DATA_HOME");
    std::string tmpl = (fs::temp_directory_path() / "qv-paths-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so tmpl then names the created root. data_home_ below
    // is left uncreated, so tests can see whether the code makes it.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    data_home_ = root_ / "data";
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  }
  void TearDown() override {
    restore("HOME", saved_home_);
    restore("XDG_DATA_HOME", saved_xdg_);
    std::error_code ec;
    // Permissions are reset to owner_all first, so remove_all can enter anything a test made
    // private. Failures are absorbed by ec.
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }

  static std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Keeps only the permission bits and drops the file-type bits, so the result compares with
    // values such as 0700.
    return st.st_mode & 07777;
  }

  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_xdg_;
  fs::path root_;
  fs::path data_home_;
};

TEST(UserDataDir, FollowsXdgRulesAndNeedsAHome) {
  struct Case {
    std::optional<std::string_view> xdg;
    std::optional<std::string_view> home;
    std::optional<fs::path> expected;
  };
  // An absolute XDG path wins even without HOME. An empty or relative one is ignored in favour of
  // HOME/.local/share. With no usable XDG path, an unset or empty HOME yields no directory.
  const Case cases[] = {
      {"/x/data", "/home/u", fs::path("/x/data")},
      {"/x/data", std::nullopt, fs::path("/x/data")},
      {std::nullopt, "/home/u", fs::path("/home/u/.local/share")},
      {"", "/home/u", fs::path("/home/u/.local/share")},
      {"relative/data", "/home/u", fs::path("/home/u/.local/share")},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {"relative", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg.value_or("<unset>")) + " / " + std::string(c.home.value_or("<unset>")));
    EXPECT_EQ(resolve_user_data_dir(c.xdg, c.home), c.expected);
  }
}

TEST_F(DataHomeTest, EnvironmentDirectoriesAreNamedButNotCreated) {
  EXPECT_EQ(get_app_data_dir_for_env(false), data_home_ / "com.quorvelline.app");
  EXPECT_EQ(get_app_data_dir_for_env(true), data_home_ / "com.quorvelline.app.dev");
  EXPECT_EQ(find_app_data_dir_for_env(true), data_home_ / "com.quorvelline.app.dev");
  // data_home_ still does not exist after these lookups, so get and find only compute paths.
  EXPECT_FALSE(fs::exists(data_home_));
}

TEST_F(DataHomeTest, WithoutXdgTheHomeDirectoryIsUsed) {
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(get_app_data_dir_for_env(false), root_ / ".local/share/com.quorvelline.app");
}

TEST_F(DataHomeTest, DebugLogIsTheProductionDirectorysFile) {
  EXPECT_EQ(debug_log_path(), data_home_ / "com.quorvelline.app" / "debug.log");
}

TEST_F(DataHomeTest, DbPathCreatesAPrivateDirectoryOnceAndNotTheFile) {
  ::umask(022);
  fs::path db = get_db_path_for_env(true);
  EXPECT_EQ(db, data_home_ / "com.quorvelline.app.dev" / "quorvelline.db");
  EXPECT_TRUE(fs::is_directory(db.parent_path()));
  EXPECT_FALSE(fs::exists(db));
  EXPECT_EQ(mode_of(db.parent_path()), 0700u);
  EXPECT_EQ(mode_of(data_home_), 0700u);  // missing parents are private too

  // A second start finds everything in place.
  EXPECT_EQ(get_db_path_for_env(true), db);
  EXPECT_EQ(get_db_path_for_env(false), data_home_ / "com.quorvelline.app" / "quorvelline.db");
}

TEST_F(DataHomeTest, CreateDataDirLeavesAnExistingDirectoryAlone) {
  fs::create_directories(data_home_);
  // Mode 0750: the owner has full access, and the group can read and enter.
  fs::permissions(data_home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // An empty error code means success, and the existing 0750 is kept rather than tightened to
  // 0700.
  EXPECT_FALSE(create_data_dir(data_home_));
  EXPECT_EQ(mode_of(data_home_), 0750u);
}

TEST_F(DataHomeTest, CreateDataDirReportsWhatStoodInTheWay) {
  fs::create_directories(data_home_);
  std::ofstream(data_home_ / "com.quorvelline.app") << "not a directory";
  EXPECT_EQ(create_data_dir(data_home_ / "com.quorvelline.app"), std::errc::not_a_directory);
  // A file in the way also blocks every path below it, and that is reported as not_a_directory
  // too.
  EXPECT_EQ(create_data_dir(data_home_ / "com.quorvelline.app" / "sub"), std::errc::not_a_directory);
}

TEST_F(DataHomeTest, DbPathStopsTheProcessWhenTheDirectoryCannotBeMade) {
  // The threadsafe style re-runs the test binary for the child, so the child runs SetUp again and
  // sees the same XDG_DATA_HOME.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::create_directories(data_home_);
  std::ofstream(data_home_ / "com.quorvelline.app") << "not a directory";
  // The child must exit with code 101 and print exactly this one line on stderr.
  EXPECT_EXIT(get_db_path_for_env(false), ::testing::ExitedWithCode(101),
              "^Failed to create app data dir: Not a directory\n$");
}

}  // namespace
}  // namespace quorvelline::paths
