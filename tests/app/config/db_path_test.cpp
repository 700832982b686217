/*
 * Checks that the database path resolves under XDG_DATA_HOME inside a temporary root made for each
 * test. The app identifier names a directory created with mode 0700, and the database file itself
 * is not created. A repeat call keeps existing content. A plain file where that directory belongs
 * ends the process with code 101 and a fixed message.
 */
#include "app/config/db_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvelline::config {
namespace {

namespace fs = std::filesystem;

class DbPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and separate tests apart. remove_all
    // first clears anything a killed earlier run left behind.
    root_ = fs::temp_directory_path() / ("qv-dbpath-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(DbPathTest, CreatesThePrivateDirectoryButNotTheFile) {
  fs::path db = get_db_path("com.quorvelline.app");
  EXPECT_EQ(db, root_ / "data" / "com.quorvelline.app" / "quorvelline.db");
  ASSERT_TRUE(fs::is_directory(db.parent_path()));
  EXPECT_FALSE(fs::exists(db));
  struct stat st {};
  ASSERT_EQ(::stat(db.parent_path().c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits, so the file-type bits of st_mode don't
  // affect the comparison.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second start finds the same place and leaves what is there.
  std::ofstream(db) << "x";
  EXPECT_EQ(get_db_path("com.quorvelline.app"), db);
  EXPECT_TRUE(fs::exists(db));
}

TEST_F(DbPathTest, DevelopmentIdentifierHasItsOwnDirectory) {
  EXPECT_EQ(get_app_data_dir("com.quorvelline.app.dev"), root_ / "data" / "com.quorvelline.app.dev");
}

TEST_F(DbPathTest, FileInPlaceOfTheDirectoryIsFatal) {
  fs::create_directories(root_ / "data");
  std::ofstream(root_ / "data" / "com.quorvelline.app") << "not a directory";
  // The directory can't be created over the file. The expected stderr is exactly that one line,
  // anchored at both ends.
  EXPECT_EXIT(get_db_path("com.quorvelline.app"), ::testing::ExitedWithCode(101),
              "^Failed to create app data dir: Not a directory\n$");
}

}  // namespace
}  // namespace quorvelline::config
