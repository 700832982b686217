// The database file seen from outside: qv_dbtool creates and migrates it, the sqlcipher shell
// and grep look at it.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/store/store_test_util.h"

namespace quorvelline::store {
namespace {

using ::testing::HasSubstr;

const char* const kPassphrase = "e2e_passphrase_0123456789abcd";

// status stays -1 when the shell did not end with a normal exit, for example when a signal killed
// it.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DbTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(setenv("QUORVELLINE_DB_PASSPHRASE", kPassphrase, 1), 0); }
  // Removing the variable keeps later tests in the same process from seeing this passphrase.
  void TearDown() override { unsetenv("QUORVELLINE_DB_PASSPHRASE"); }

  // Runs a shell command line with its output captured in files of the temp dir.
  Outcome sh(const std::string& cmd, const std::string& input = "") {
    // Each call overwrites the capture files, so an Outcome holds only its own command's streams.
    // The temporary ofstream is closed at the end of its statement, before the command reads the
    // input.
    const auto in = dir / "stdin", out = dir / "stdout", err = dir / "stderr";
    std::ofstream(in) << input;
    // The redirections are appended after the whole line, so in a compound line such as the race
    // test's they bind to its last command only.
    int rc = std::system((cmd + " <" + in.string() + " >" + out.string() + " 2>" + err.string()).c_str());
    return Outcome{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(out), read_file(err)};
  }
  std::string tool() const { return std::string(QV_BINARY_DIR) + "/tests/tools/qv_dbtool"; }

  testing_util::TempDir dir;
};

TEST_F(DbTool, NewFileIsReadableOnlyWithTheKey) {
  const auto db = (dir / "quorvelline.db").string();
  Outcome first = sh(tool() + " init " + db);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("CREATE TABLE bookmarks"));
  EXPECT_THAT(first.out, HasSubstr("idx_tags_name_space ON tags(name COLLATE NOCASE, space_id)"));

  // A second init on the existing file must print the same schema and write nothing to stderr, so
  // running init again leaves the file as it was.
  Outcome second = sh(tool() + " init " + db);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, "");

  Outcome spaces = sh(tool() + " sql " + db + " 'SELECT name, is_default FROM spaces'");
  EXPECT_EQ(spaces.out, "Default\t1\n");

  // No plaintext marker anywhere in the file or its log.
  EXPECT_EQ(sh("grep -c 'SQLite format 3' " + db + "*").status, 1);

  // When the sqlcipher shell is missing, every check above has already run and only the outside
  // reads below are skipped.
  if (!std::filesystem::exists("/usr/bin/sqlcipher")) GTEST_SKIP() << "sqlcipher shell not installed";
  // The table names are joined in name order into one line, so the expectation fixes the exact set
  // of tables.
  Outcome keyed =
      sh("/usr/bin/sqlcipher " + db,
         std::string("PRAGMA key = '") + kPassphrase +
             "';\nSELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
             "ORDER BY name);\nSELECT name || '|' || is_default FROM spaces;\n");
  EXPECT_EQ(keyed.status, 0) << keyed.err;
  EXPECT_THAT(keyed.out, HasSubstr("bookmark_tags,bookmarks,spaces,tags\n"));
  EXPECT_THAT(keyed.out, HasSubstr("Default|1"));

  // Without the key the shell cannot read the file and fails with the engine's message.
  Outcome unkeyed = sh("/usr/bin/sqlcipher " + db, "SELECT count(*) FROM sqlite_master;\n");
  EXPECT_NE(unkeyed.status, 0);
  EXPECT_THAT(unkeyed.err, HasSubstr("file is not a database"));

  // The assignment in front of the command changes the passphrase for this child only. The file's
  // key stays the fixture's.
  Outcome wrong = sh("QUORVELLINE_DB_PASSPHRASE=another_passphrase_0123456789 " + tool() + " init " + db);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "qv_dbtool: file is not a database\n");
}

TEST_F(DbTool, TwoProgramsMigratingOneNewFileTogether) {
  for (int round = 0; round < 3; ++round) {
    const auto db = (dir / ("race" + std::to_string(round) + ".db")).string();
    const auto a = dir / "a.rc", b = dir / "b.rc";
    // Each subshell writes its init's exit code to its own file, because the status sh returns is
    // that of wait and not of either init.
    Outcome both = sh("(" + tool() + " init " + db + " >/dev/null 2>&1; echo $? >" + a.string() + ") & (" +
                      tool() + " init " + db + " >/dev/null 2>&1; echo $? >" + b.string() + ") & wait");
    ASSERT_EQ(both.status, 0);
    EXPECT_EQ(read_file(a), "0\n") << "round " << round;
    EXPECT_EQ(read_file(b), "0\n") << "round " << round;
    Outcome spaces = sh(tool() + " sql " + db + " 'SELECT COUNT(*) FROM spaces'");
    // A single row means the two racing migrations together created one default space.
    EXPECT_EQ(spaces.out, "1\n");
  }
}

}  // namespace
}  // namespace quorvelline::store
