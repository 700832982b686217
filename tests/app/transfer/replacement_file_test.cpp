// The file an export writes, each test in a folder of its own: what is left beside it, and whose
// permissions decide whether it is written.

#include "app/transfer/replacement_file.h"

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelline::transfer {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void put_file(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// File access on this thread as a user who owns none of the test's files, for as long as this lives.
// Root may write anything, so a test run as root (as CI runs) takes the file-system identity of
// "nobody" on this thread alone; any other user is already such a user.
class AsAnotherUser {
 public:
  AsAnotherUser() {
    if (::geteuid() != 0) return;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    switched_ = true;
  }
  ~AsAnotherUser() {
    if (!switched_) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  AsAnotherUser(const AsAnotherUser&) = delete;
  AsAnotherUser& operator=(const AsAnotherUser&) = delete;

  // The identity in force: setfsuid answers the one before, also when it refuses the change.
  static uid_t current() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_ = false;
};

class ReplacementFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qv_replacement_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    // Reachable by the other user of the permission tests.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
    }
    fs::remove_all(dir_, ec);
  }

  static Result<void> export_text(const fs::path& chosen, std::string_view text) {
    ReplacementFile file;
    if (auto r = file.open(chosen); !r) return r;
    if (auto r = file.write(text); !r) return r;
    return file.commit();
  }

  static std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// An export killed part-way leaves its passing file; the next export into the folder removes every
// such file no export is still writing, and nothing else.
TEST_F(ReplacementFileTest, RemovesWhatKilledExportsLeftInTheFolder) {
  // An export still writing into the folder, begun before the others were left.
  ReplacementFile live;
  ASSERT_TRUE(live.open(dir_ / "live.html"));
  ASSERT_TRUE(live.write("live export"));
  const std::string uuid = "0c4f9b2a-1d3e-4a5b-9c6d-7e8f90a1b2c3";
  const std::vector<std::string> left = {
      ".bookmarks.html." + uuid + ".part",
      ".other export.html.6a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3.part",
      "." + std::string(200, 'n') + "." + uuid + ".part",
  };
  for (const auto& name : left) put_file(dir_ / name, std::string(4096, 'h'));
  const std::vector<std::string> not_ours = {
      ".bookmarks.html.part",
      ".bookmarks.html.0C4F9B2A-1D3E-4A5B-9C6D-7E8F90A1B2C3.part",  // upper case
      ".bookmarks.html.0c4f9b2a-1d3e-1a5b-9c6d-7e8f90a1b2c3.part",  // not version 4
      ".bookmarks.html.0c4f9b2a1d3e4a5b9c6d7e8f90a1b2c3.part",      // no dashes
      "bookmarks.html." + uuid + ".part",                           // not hidden
      ".bookmarks.html." + uuid + ".part.old",
      ".." + uuid + ".part",  // no name before it
      "." + std::string(201, 'n') + "." + uuid + ".part",
  };
  for (const auto& name : not_ours) put_file(dir_ / name, "someone else's");
  // Shaped like ours but no file: a folder, and a link with the file it names.
  fs::create_directory(dir_ / (".folder.html." + uuid + ".part"));
  put_file(dir_ / "linked.txt", "linked");
  fs::create_symlink("linked.txt", dir_ / (".link.html." + uuid + ".part"));
  // Ours in a folder below is not this folder's.
  fs::create_directory(dir_ / "below");
  put_file(dir_ / "below" / (".bookmarks.html." + uuid + ".part"), "below");
  const std::vector<std::string> before_export = names(dir_);

  ASSERT_TRUE(export_text(dir_ / "bookmarks.html", "exported"));
  EXPECT_EQ(read_file(dir_ / "bookmarks.html"), "exported");
  std::vector<std::string> want = before_export;
  want.push_back("bookmarks.html");
  for (const auto& name : left) std::erase(want, name);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(dir_), want);
  EXPECT_EQ(read_file(dir_ / "below" / (".bookmarks.html." + uuid + ".part")), "below");

  ASSERT_TRUE(live.commit());
  EXPECT_EQ(read_file(dir_ / "live.html"), "live export");
}

// Whether the chosen file is written is the user's permission on it, whatever the folder allows: a
// folder that takes no new file has a writable file written over, and a file the user may not write
// is left as it is, though the folder would let a rename replace it.
TEST_F(ReplacementFileTest, WritesWhatTheUserMayWriteAndNothingElse) {
  struct Case {
    const char* name;
    fs::perms folder;
    std::optional<fs::perms> file;  // none: no file yet
    bool written;
  };
  const auto r_x = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  const auto rwx = fs::perms::all;
  const auto rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  const auto r = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const Case cases[] = {
      {"closed folder, writable file", r_x, rw, true},
      {"open folder, read-only file", rwx, r, false},
      {"closed folder, read-only file", r_x, r, false},
      {"closed folder, no file", r_x, std::nullopt, false},
  };
  const std::string old_text = "the file as it was, longer than the export";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / c.name;
    const fs::path chosen = folder / "chosen.html";
    fs::create_directory(folder);
    if (c.file) {
      put_file(chosen, old_text);
      fs::permissions(chosen, *c.file);
    }
    fs::permissions(folder, c.folder);

    Result<void> exported;
    {
      AsAnotherUser other;
      ASSERT_NE(AsAnotherUser::current(), 0u);
      exported = export_text(chosen, "exported");
    }
    if (c.written) {
      EXPECT_TRUE(exported) << exported.error().message;
      EXPECT_EQ(read_file(chosen), "exported");
      EXPECT_EQ(fs::status(chosen).permissions(), *c.file);
    } else {
      ASSERT_FALSE(exported);
      EXPECT_EQ(exported.error().code, "VALIDATION_ERROR");
      EXPECT_EQ(exported.error().message, "Failed to write file: Permission denied (os error 13)");
      if (c.file) {
        EXPECT_EQ(read_file(chosen), old_text);
      }
    }
    EXPECT_EQ(names(folder), c.file ? std::vector<std::string>{"chosen.html"} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace quorvelline::transfer
