#include "app/backup/reveal.h"

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/app/backup/backup_fixture.h"

namespace quorvelline::backup {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::write_file;

// Stand-ins for gdbus and xdg-open on a PATH of their own; each writes its arguments to a file.
class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("qv_reveal");
    fs::create_directories(dir_ / "bin");
    const char* path = std::getenv("PATH");
    // An unset PATH is kept as an empty string, so TearDown then sets PATH to empty rather than
    // removing it.
    old_path_ = path ? path : "";
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void fake(const std::string& name, int exit_code) {
    const fs::path p = dir_ / "bin" / name;
    write_file(p, "#!/bin/sh\nprintf '%s|' \"$@\" > " + (dir_ / (name + ".args")).string() +
                      ".tmp\n/bin/mv " + (dir_ / (name + ".args")).string() + ".tmp " +
                      (dir_ / (name + ".args")).string() + "\nexit " + std::to_string(exit_code) + "\n");
    // owner_all gives the owner the execute bit, which the script needs to be run from PATH.
    fs::permissions(p, fs::perms::owner_all);
  }
  // The arguments the stand-in was called with, once it has run.
  std::string args_of(const std::string& name) {
    const fs::path p = dir_ / (name + ".args");
    // Polls up to 500 times, 20 ms apart, so it waits about 10 seconds at most.
    for (int i = 0; i < 500 && !fs::exists(p); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(p) ? read_file(p) : "(not called)";
  }

  fs::path dir_;
  std::string old_path_;
};

TEST_F(RevealTest, AsksTheFileManagerToShowTheFile) {
  fake("gdbus", 0);
  ASSERT_TRUE(reveal_in_file_manager(dir_ / "my backup.db"));
  // The space is encoded as %20 in the file URI, and the extra '|' at the end comes from an empty
  // last argument.
  EXPECT_EQ(args_of("gdbus"),
            "call|--session|--dest|org.freedesktop.FileManager1|--object-path|/org/freedesktop/FileManager1|"
            "--method|org.freedesktop.FileManager1.ShowItems|['file://" +
                dir_.string() + "/my%20backup.db']||");
}

TEST_F(RevealTest, OpensTheFolderWhenTheFileManagerRefuses) {
  fake("gdbus", 1);
  fake("xdg-open", 0);
  ASSERT_TRUE(reveal_in_file_manager(dir_ / "b.db"));
  EXPECT_EQ(args_of("xdg-open"), dir_.string() + "|");
}

TEST_F(RevealTest, OpensTheFolderWithoutGdbus) {
  fake("xdg-open", 0);
  ASSERT_TRUE(reveal_in_file_manager(dir_ / "b.db"));
  EXPECT_EQ(args_of("xdg-open"), dir_.string() + "|");
}

TEST_F(RevealTest, NothingToStartIsAnError) {
  // PATH holds only the empty bin directory here, so neither gdbus nor xdg-open can be found.
  auto r = reveal_in_file_manager(dir_ / "b.db");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "VALIDATION_ERROR");
  EXPECT_EQ(r.error().message.rfind("Failed to open Finder: ", 0), 0u) << r.error().message;
}

}  // namespace
}  // namespace quorvelline::backup
