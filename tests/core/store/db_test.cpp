/*
 * Tests that open_encrypted_db and init_db produce the current schema from a new file or from
 * older layouts, without losing data. The NewFile suite keys and initialises one file a single
 * time and shares it through static pointers, because keying is slow. Older schemas are built with
 * SQL on connections in memory, then passed through init_capturing, which captures stderr so the
 * migrations' messages can be checked. expect_current_schema is the common end check, and a second
 * init that prints nothing shows that the migrations do not run twice. race_init forks processes
 * held on a pipe so that their init_db calls overlap.
 */
#include "core/store/db.h"

#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/store/store_test_util.h"

namespace quorvelline::store {
namespace {

using namespace testing_util;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Each table and index expected after init_db, as "type name". It is compared with EXPECT_EQ, so
// both the entries and their order must match what schema_objects answers.
const std::vector<std::string> kCurrentObjects = {"index idx_bookmark_tags_bookmark_id",
                                                  "index idx_bookmark_tags_tag_id",
                                                  "index idx_bookmarks_chrome_id",
                                                  "index idx_bookmarks_created_at",
                                                  "index idx_bookmarks_described",
                                                  "index idx_bookmarks_folders",
                                                  "index idx_bookmarks_is_favorite",
                                                  "index idx_bookmarks_parent_id",
                                                  "index idx_bookmarks_sort_order",
                                                  "index idx_bookmarks_space_id",
                                                  "index idx_bookmarks_space_items",
                                                  "index idx_bookmarks_space_links",
                                                  "index idx_bookmarks_url",
                                                  "index idx_spaces_name",
                                                  "index idx_tags_name_space",
                                                  "index idx_tags_space_id",
                                                  "table bookmark_tags",
                                                  "table bookmarks",
                                                  "table spaces",
                                                  "table tags"};
// Column order of a newly created bookmarks table. Migrated files are only compared unordered
// against this list (see expect_current_schema).
const std::vector<std::string> kBookmarkColumns = {"id",          "parent_id",  "title",      "url",
                                                   "description", "favicon",    "chrome_id",  "add_date",
                                                   "is_folder",   "sort_order", "created_at", "updated_at",
                                                   "is_favorite", "screenshot", "space_id"};
const std::vector<std::string> kTagColumns = {"id", "name", "color", "created_at", "space_id"};
// spaces is compared in exact order on every path, including migrated files, so each path must
// create it with these columns in this order.
const std::vector<std::string> kSpaceColumns = {"id",         "name",       "icon",       "color",
                                                "is_default", "sort_order", "created_at", "updated_at"};

// The schema a file has after init_db, wherever it started from; migrated tables may hold
// their columns in another order.
void expect_current_schema(Connection& db) {
  EXPECT_EQ(schema_objects(db), kCurrentObjects);
  EXPECT_THAT(columns(db, "bookmarks"), UnorderedElementsAreArray(kBookmarkColumns));
  EXPECT_THAT(columns(db, "tags"), UnorderedElementsAreArray(kTagColumns));
  EXPECT_EQ(columns(db, "spaces"), kSpaceColumns);
  EXPECT_EQ(columns(db, "bookmark_tags"), (std::vector<std::string>{"bookmark_id", "tag_id"}));
  // The tag index must compare names case-insensitively. Lowering the stored SQL lets the check
  // match however the collation was spelled.
  auto idx = strings(db, "SELECT lower(sql) FROM sqlite_master WHERE name = 'idx_tags_name_space'");
  ASSERT_EQ(idx.size(), 1u);
  EXPECT_THAT(idx[0], HasSubstr("collate nocase"));
  // Foreign keys must be on after init, even where a migration switched them off for a rebuild.
  EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1);
  EXPECT_THAT(strings(db, "SELECT \"table\" FROM pragma_foreign_key_check"), IsEmpty());
}

// Expects exactly one default space. It returns "" when there is none, so callers never index an
// empty vector; the EXPECT has already recorded the failure.
std::string default_space_id(Connection& db) {
  auto ids = strings(db, "SELECT id FROM spaces WHERE is_default = 1");
  EXPECT_EQ(ids.size(), 1u);
  return ids.empty() ? "" : ids[0];
}

// Runs init_db and answers what it printed on stderr.
std::string init_capturing(Connection& db, Result<void>* result = nullptr) {
  ::testing::internal::CaptureStderr();
  // The result is kept first because stderr must be released by GetCapturedStderr before any
  // assertion runs.
  auto r = init_db(db);
  std::string err = ::testing::internal::GetCapturedStderr();
  // With a result pointer the caller expects a possible failure and checks it itself. Without one,
  // any failure fails the test and shows its message.
  if (result != nullptr) {
    *result = r;
  } else {
    EXPECT_TRUE(r) << r.error().message;
  }
  return err;
}

// A connection in memory needs no keying, so each migration test builds its own schema quickly.
Connection memory_db() {
  auto db = Connection::open_in_memory();
  EXPECT_TRUE(db);
  return std::move(*db);
}

// ---- a new encrypted file, shared by the suite (keying costs ~0.2 s per open) -----------------

class NewFile : public ::testing::Test {
 protected:
  // The objects are created with new because static members outlive every test in the suite.
  // first_stderr_ keeps the output of the file's very first init, which later inits no longer
  // print.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    auto db = open_encrypted_db(*dir_ / "quorvelline.db");
    ASSERT_TRUE(db) << db.error().message;
    db_ = new Connection(std::move(*db));
    first_stderr_ = new std::string(init_capturing(*db_));
  }
  // The connection is deleted before the directory object that holds its file.
  static void TearDownTestSuite() {
    delete db_;
    delete first_stderr_;
    delete dir_;
  }
  static TempDir* dir_;
  static Connection* db_;
  static std::string* first_stderr_;
};
// These stay null until SetUpTestSuite runs.
TempDir* NewFile::dir_ = nullptr;
Connection* NewFile::db_ = nullptr;
std::string* NewFile::first_stderr_ = nullptr;

// Only a new file keeps exact column order for bookmarks and tags. It must also be in WAL mode.
TEST_F(NewFile, HasTheCurrentSchemaInCreationOrder) {
  expect_current_schema(*db_);
  EXPECT_EQ(columns(*db_, "bookmarks"), kBookmarkColumns);
  EXPECT_EQ(columns(*db_, "tags"), kTagColumns);
  EXPECT_EQ(strings(*db_, "PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
  // The empty merge pass still replaces the index, and says so.
  EXPECT_EQ(*first_stderr_,
            "[DB Migration] 开始将 tags 索引改为大小写不敏感...\n"
            "[DB Migration] tags 索引迁移完成（大小写不敏感）\n");
}

// Each space becomes one '|'-joined row. "(created_at = updated_at)" gives 1 when both stamps
// match, and length(id) must be 36 characters.
TEST_F(NewFile, HoldsOnlyTheDefaultSpace) {
  auto rows = strings(
      *db_,
      "SELECT name || '|' || icon || '|' || color || '|' || is_default || '|' || sort_order || '|' || "
      "(created_at = updated_at) || '|' || length(id) FROM spaces");
  EXPECT_THAT(rows, ElementsAre("Default|📚|#3B82F6|1|0|1|36"));
}

// The whole snapshot is compared, so a second init that rewrote any row or object would fail even
// if it printed nothing.
TEST_F(NewFile, SecondInitChangesAndPrintsNothing) {
  const std::string before = snapshot(*db_);
  EXPECT_EQ(init_capturing(*db_), "");
  EXPECT_EQ(snapshot(*db_), before);
}

// A TRUNCATE checkpoint copies the WAL into the main file and empties the log, so the main file
// holds every page. "SQLite format 3" is the header of an unencrypted file. The schema text and
// the default color must not appear in clear either.
TEST_F(NewFile, IsEncryptedOnDisk) {
  ASSERT_TRUE(db_->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
  for (const char* name : {"quorvelline.db", "quorvelline.db-wal"}) {
    std::ifstream in(*dir_ / name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("CREATE TABLE"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("#3B82F6"), std::string::npos) << name;
  }
  // More than one 4096-byte page shows that data really was written, so the missing strings above
  // mean something.
  EXPECT_GT(std::filesystem::file_size(*dir_ / "quorvelline.db"), 4096u);
}

TEST_F(NewFile, ConnectionSettings) {
  // A negative cache_size is in KiB, so at most -32768 means a cache of 32 MiB or more. A
  // non-empty cipher_version shows that the SQLCipher engine is linked.
  EXPECT_EQ(count(*db_, "PRAGMA temp_store"), 2);  // MEMORY
  EXPECT_LE(count(*db_, "PRAGMA cache_size"), -32768);
  EXPECT_EQ(count(*db_, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_FALSE(strings(*db_, "PRAGMA cipher_version").empty());
}

// The variable is unset right after the open so that later opens in the suite use the normal key
// again.
TEST_F(NewFile, OtherPassphraseFailsAtFirstRead) {
  ASSERT_EQ(setenv("QUORVELLINE_DB_PASSPHRASE", "some_other_passphrase_29_chr", 1), 0);
  auto other = open_encrypted_db(*dir_ / "quorvelline.db");
  unsetenv("QUORVELLINE_DB_PASSPHRASE");
  ASSERT_TRUE(other) << other.error().message;  // the open itself does not test the key
  Result<void> r;
  // The wrong key shows only at the first read. init_db fails with the engine's message before any
  // migration can print.
  std::string err = init_capturing(*other, &r);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::database("file is not a database"));
  EXPECT_EQ(err, "");
}

// The open does not create missing parent directories; it fails with the engine's own message.
TEST(OpenEncryptedDb, MissingDirectoryFails) {
  TempDir dir;
  auto db = open_encrypted_db(dir / "no/such/dir/quorvelline.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), AppError::database("unable to open database file"));
}

// Only the permission bits are kept. A failed stat gives 0, so a missing companion file also fails
// the 0600 check.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The database holds every bookmark (its key is a build setting, not a secret): like the logs, the
// file and its companions are the user's alone, whatever the process's file-creation mask.
TEST(OpenEncryptedDb, FileAndItsLogAreTheUsersAlone) {
  // With umask 022 a new file would get 0644. Expecting 0600 shows that the open sets the modes
  // itself.
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  {
    const auto path = dir / "new.db";
    auto db = open_encrypted_db(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(init_db(*db));
    ASSERT_TRUE(db->execute("CREATE TABLE t (x)"));
    // In WAL mode the -wal and -shm files exist once a write has happened, so all three can be
    // checked.
    for (const char* suffix : {"", "-wal", "-shm"})
      EXPECT_EQ(mode_of(path.string() + suffix), 0600u) << suffix;
  }
  {
    // Files an earlier version left readable to others are made private when opened.
    const auto path = dir / "old.db";
    {
      auto db = open_encrypted_db(path);
      ASSERT_TRUE(db);
      ASSERT_TRUE(init_db(*db));
      ASSERT_TRUE(db->execute("CREATE TABLE t (x)"));
      // All three files are widened to 0644. The second open, followed by a write, must bring each
      // back to 0600.
      for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((path.string() + suffix).c_str(), 0644);
      auto again = open_encrypted_db(path);
      ASSERT_TRUE(again);
      ASSERT_TRUE(again->execute("INSERT INTO t VALUES (1)"));
      for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(mode_of(path.string() + suffix), 0600u) << suffix;
    }
  }
  ::umask(old_mask);
}

// Under the address sanitizer every allocation of the engine's crypto library goes through the
// sanitizer's allocator: a racing round takes ten times as long, and the processes that wait for the
// first one's migrations run past the busy timeout the race is built around. The plain builds run it.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_RACE_UNDER_ASAN() GTEST_SKIP() << "too slow under the address sanitizer for the busy timeout"
#else
// This expands to an expression, so "SKIP_RACE_UNDER_ASAN();" stays a valid statement in both
// builds.
#define SKIP_RACE_UNDER_ASAN() (void)0
#endif

// Starts init_db on one file in several processes at once: each child keys its connection,
// then all begin init_db at one signal so that their migrations really overlap. Answers each
// child's failure text ("" for success).
std::vector<std::string> race_init(const std::filesystem::path& path, int processes) {
  // ready carries one byte from each child once it has keyed. go carries the start signal from the
  // parent.
  int ready[2], go[2];
  // A failure gives a one-element vector, which can never equal the expected list of empty
  // strings.
  if (pipe(ready) != 0 || pipe(go) != 0) return {"pipe failed"};
  std::vector<pid_t> kids;
  for (int i = 0; i < processes; ++i) {
    pid_t pid = fork();
    if (pid < 0) return {"fork failed"};
    // Child process: it keys the file, reports ready, then waits for its byte on go.
    if (pid == 0) {
      (void)std::freopen("/dev/null", "w", stderr);  // the migrations' messages would interleave
      // The child closes the ends it never uses.
      close(ready[0]);
      close(go[1]);
      auto db = open_encrypted_db(path);
      char c = 'r';
      // A broken handshake exits with 2 and writes no .err file, so the parent reports the raw
      // status instead.
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(2);
      // A failed open is turned into the init result, so it is reported like any other failure.
      Result<void> r = db ? init_db(*db) : Result<void>(fail(db.error()));
      // The message goes to a file named after the child's index, since the child's memory is not
      // shared with the parent.
      if (!r) std::ofstream(path.string() + "." + std::to_string(i) + ".err") << r.error().message;
      // _exit skips the exit handlers and static destructors the child inherited from the test
      // process.
      _exit(r ? 0 : 1);
    }
    kids.push_back(pid);
  }
  // The parent closes its copies of the children's ends. Once every child has exited, a read on
  // ready then returns 0 instead of blocking.
  close(ready[1]);
  close(go[0]);
  char c;
  // One byte per child arrives, so every connection is keyed before any init begins.
  for (int i = 0; i < processes; ++i) (void)!read(ready[0], &c, 1);
  // Each child reads exactly one byte, so one 'g' per child releases each of them. They all go in
  // one write, so the children start together.
  const std::string start(static_cast<std::size_t>(processes), 'g');
  (void)!write(go[1], start.data(), start.size());
  close(ready[0]);
  close(go[1]);
  std::vector<std::string> errors;
  // Children are waited for in fork order, so index i matches child i's .err file.
  for (int i = 0; i < processes; ++i) {
    int status = 0;
    waitpid(kids[static_cast<std::size_t>(i)], &status, 0);
    std::ifstream in(path.string() + "." + std::to_string(i) + ".err");
    std::string msg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With no message and no clean zero exit, the raw waitpid status is reported rather than the
    // decoded exit code.
    if (msg.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      msg = "exit status " + std::to_string(status);
    errors.push_back(msg);
  }
  return errors;
}

// Two programs starting together on a new file: every one of them must get through init_db.
TEST(OpenEncryptedDb, ConcurrentInitOnANewFileAllSucceed) {
  SKIP_RACE_UNDER_ASAN();
  TempDir dir;
  // Three fresh files give the race three chances to overlap differently.
  for (int round = 0; round < 3; ++round) {
    const auto path = dir / ("race" + std::to_string(round) + ".db");
    // All four processes must succeed. The following open must then find nothing to migrate and
    // exactly one space, so the race created no second default space.
    EXPECT_EQ(race_init(path, 4), std::vector<std::string>(4, "")) << "round " << round;
    auto db = open_encrypted_db(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(init_capturing(*db), "");
    expect_current_schema(*db);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM spaces"), 1);
  }
}

// ---- older schemas, built with SQL ------------------------------------------------------------

const char* const kLegacyBookmarks =
    "CREATE TABLE bookmarks (id TEXT PRIMARY KEY NOT NULL, parent_id TEXT, title TEXT NOT NULL, url TEXT, "
    "description TEXT, tags TEXT, favicon TEXT, chrome_id TEXT, add_date INTEGER, is_folder INTEGER NOT NULL "
    "DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "FOREIGN KEY (parent_id) REFERENCES bookmarks(id) ON DELETE CASCADE);";

const char* const kTagTablesNoSpaces =
    "CREATE TABLE tags (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, color TEXT, created_at TEXT NOT "
    "NULL);"
    "CREATE TABLE bookmark_tags (bookmark_id TEXT NOT NULL, tag_id TEXT NOT NULL, PRIMARY KEY (bookmark_id, "
    "tag_id), FOREIGN KEY (bookmark_id) REFERENCES bookmarks(id) ON DELETE CASCADE, FOREIGN KEY (tag_id) "
    "REFERENCES tags(id) ON DELETE CASCADE);"
    "CREATE INDEX idx_tags_name ON tags(name);"
    "CREATE INDEX idx_bookmark_tags_bookmark_id ON bookmark_tags(bookmark_id);"
    "CREATE INDEX idx_bookmark_tags_tag_id ON bookmark_tags(tag_id);";

// Tag names of a bookmark, sorted, as "name@space".
std::vector<std::string> tags_of(Connection& db, const std::string& bookmark) {
  return strings(
      db,
      "SELECT t.name || '@' || (SELECT name FROM spaces WHERE id = t.space_id) FROM bookmark_tags bt JOIN "
      "tags t ON t.id = bt.tag_id WHERE bt.bookmark_id = ?1 ORDER BY t.name",
      {bookmark});
}

// Legacy tags are a JSON text per row. b1's " Work ", "work" and "" become one "work": names are
// trimmed and lowercased, duplicates are merged and empty names dropped. Text that is not JSON, an
// array holding a non-string, an object or an empty array gives no tags at all.
TEST(Migrations, LegacyTagArraysMoveIntoTagTables) {
  Connection db = memory_db();
  ASSERT_TRUE(db.execute_batch(
      std::string(kLegacyBookmarks) +
      "INSERT INTO bookmarks (id, parent_id, title, url, tags, is_folder, created_at, updated_at) VALUES"
      " ('f1', NULL, 'Folder', NULL, NULL, 1, 'c', 'u'),"
      " ('b1', 'f1', 'One', 'https://one', '[\" Work \", \"work\", \"\"]', 0, 'c', 'u'),"
      " ('b2', NULL, 'Two', 'https://two', 'not json', 0, 'c', 'u'),"
      " ('b3', NULL, 'Three', 'https://three', '[\"Rust\", \"WORK\", \"ÄPFEL\"]', 0, 'c', 'u'),"
      " ('b4', NULL, 'Four', 'https://four', '[1, \"x\"]', 0, 'c', 'u'),"
      " ('b5', NULL, 'Five', 'https://five', '{\"a\": \"b\"}', 0, 'c', 'u'),"
      " ('b6', NULL, 'Six', 'https://six', '[]', 0, 'c', 'u');"));
  init_capturing(db);
  expect_current_schema(db);

  EXPECT_THAT(tags_of(db, "b1"), ElementsAre("work@Default"));
  // ORDER BY t.name is bytewise, so the UTF-8 "äpfel" sorts after the ASCII names. The lowercasing
  // also covers non-ASCII letters: "ÄPFEL" becomes "äpfel".
  EXPECT_THAT(tags_of(db, "b3"), ElementsAre("rust@Default", "work@Default", "äpfel@Default"));
  for (const char* none : {"b2", "b4", "b5", "b6", "f1"}) EXPECT_THAT(tags_of(db, none), IsEmpty()) << none;
  // Three tags in all: "work" from b1 and b3 is one shared tag, plus "rust" and "äpfel".
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM tags"), 3);
  // Every imported tag gets the same creation stamp.
  EXPECT_EQ(count(db, "SELECT COUNT(DISTINCT created_at) FROM tags"), 1);

  // Rows, their parents and their values are kept; every row lands in the default space.
  EXPECT_EQ(
      strings(db,
              "SELECT id || '>' || ifnull(parent_id, '-') || '|' || title || '|' || is_favorite || '|' || "
              "ifnull(screenshot, 'NULL') FROM bookmarks ORDER BY id"),
      (std::vector<std::string>{"b1>f1|One|0|NULL", "b2>-|Two|0|NULL", "b3>-|Three|0|NULL",
                                "b4>-|Four|0|NULL", "b5>-|Five|0|NULL", "b6>-|Six|0|NULL",
                                "f1>-|Folder|0|NULL"}));
  // All seven rows, the folder included, end up in the default space.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bookmarks WHERE space_id = ?1", {default_space_id(db)}), 7);
  EXPECT_EQ(init_capturing(db), "");
}

// Here the tag tables already exist. b1's stale legacy text is ignored, and tag names, colors and
// created_at are kept as stored, including their case.
TEST(Migrations, TagTablesWithLegacyColumnMoveToSpaces) {
  Connection db = memory_db();
  ASSERT_TRUE(db.execute_batch(
      std::string(kLegacyBookmarks) + kTagTablesNoSpaces +
      "ALTER TABLE bookmarks ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0;"
      "INSERT INTO bookmarks (id, title, url, tags, is_favorite, created_at, updated_at) VALUES"
      " ('b1', 'One', 'https://one', '[\"stale\"]', 1, 'c', 'u'), ('b2', 'Two', 'https://two', NULL, 0, 'c', "
      "'u');"
      "INSERT INTO tags VALUES ('t1', 'work', '#fff', 'c1'), ('t2', 'Rust', NULL, 'c2');"
      "INSERT INTO bookmark_tags VALUES ('b1', 't1'), ('b1', 't2'), ('b2', 't2');"));
  init_capturing(db);
  expect_current_schema(db);
  // The tag tables already existed: the legacy text is not read again, only dropped.
  EXPECT_THAT(tags_of(db, "b1"), ElementsAre("Rust@Default", "work@Default"));
  EXPECT_THAT(tags_of(db, "b2"), ElementsAre("Rust@Default"));
  EXPECT_EQ(
      strings(db, "SELECT id || ':' || ifnull(color, 'NULL') || ':' || created_at FROM tags ORDER BY id"),
      (std::vector<std::string>{"t1:#fff:c1", "t2:NULL:c2"}));
  EXPECT_EQ(count(db, "SELECT is_favorite FROM bookmarks WHERE id = 'b1'"), 1);
}

// The legacy column is already gone. The file only gains spaces, and existing values such as
// screenshot survive.
TEST(Migrations, FileWithoutLegacyColumnGetsSpaces) {
  Connection db = memory_db();
  ASSERT_TRUE(db.execute_batch(
      std::string(kLegacyBookmarks) + kTagTablesNoSpaces +
      "ALTER TABLE bookmarks DROP COLUMN tags;"
      "ALTER TABLE bookmarks ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE bookmarks ADD COLUMN screenshot TEXT;"
      "INSERT INTO bookmarks (id, title, url, screenshot, created_at, updated_at) VALUES ('b1', 'One', 'u1', "
      "'data:x', 'c', 'u');"
      "INSERT INTO tags VALUES ('t1', 'work', NULL, 'c1');"
      "INSERT INTO bookmark_tags VALUES ('b1', 't1');"));
  init_capturing(db);
  expect_current_schema(db);
  EXPECT_THAT(tags_of(db, "b1"), ElementsAre("work@Default"));
  EXPECT_EQ(strings(db, "SELECT screenshot FROM bookmarks"), (std::vector<std::string>{"data:x"}));
}

// Spaces exist; the tag table has a column-level UNIQUE on the name from an older release.
const char* const kSpacesWithUniqueTagName =
    "ALTER TABLE bookmarks DROP COLUMN tags;"
    "ALTER TABLE bookmarks ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE bookmarks ADD COLUMN screenshot TEXT;"
    "CREATE TABLE spaces (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, icon TEXT, color TEXT, "
    "is_default "
    "INTEGER NOT NULL DEFAULT 0, sort_order INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at "
    "TEXT NOT "
    "NULL);"
    "CREATE UNIQUE INDEX idx_spaces_name ON spaces(name);"
    "INSERT INTO spaces VALUES ('s0', 'Default', NULL, NULL, 1, 0, 'c', 'c'), ('s1', 'Other', NULL, NULL, 0, "
    "1, 'c', "
    "'c');"
    "ALTER TABLE bookmarks ADD COLUMN space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE;"
    "CREATE INDEX idx_bookmarks_space_id ON bookmarks(space_id);"
    "CREATE TABLE tags (id TEXT PRIMARY KEY NOT NULL, name TEXT UNIQUE NOT NULL, color TEXT, created_at TEXT "
    "NOT "
    "NULL, space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE);"
    "CREATE TABLE bookmark_tags (bookmark_id TEXT NOT NULL, tag_id TEXT NOT NULL, PRIMARY KEY (bookmark_id, "
    "tag_id), FOREIGN KEY (bookmark_id) REFERENCES bookmarks(id) ON DELETE CASCADE, FOREIGN KEY (tag_id) "
    "REFERENCES tags(id) ON DELETE CASCADE);"
    "CREATE INDEX idx_bookmark_tags_bookmark_id ON bookmark_tags(bookmark_id);"
    "CREATE INDEX idx_bookmark_tags_tag_id ON bookmark_tags(tag_id);"
    "CREATE UNIQUE INDEX idx_tags_name_space ON tags(name, space_id);"
    "CREATE INDEX idx_tags_space_id ON tags(space_id);"
    "INSERT INTO bookmarks (id, title, url, created_at, updated_at, space_id) VALUES ('b1', 'One', 'u1', "
    "'c', 'u', "
    "'s0'), ('b2', 'Two', 'u2', 'c', 'u', 's1');"
    "INSERT INTO tags VALUES ('t1', 'work', '#111', 'c1', 's0'), ('t2', 'home', NULL, 'c2', 's1');"
    "INSERT INTO bookmark_tags VALUES ('b1', 't1'), ('b2', 't2');";

// A tags table with a column-level UNIQUE on name is rebuilt. Ids, colors, stamps, spaces and
// links are kept, and the name becomes unique per space only.
TEST(Migrations, ColumnUniqueOnTagNameIsRebuiltKeepingLinks) {
  Connection db = memory_db();
  ASSERT_TRUE(db.execute_batch(std::string(kLegacyBookmarks) + kSpacesWithUniqueTagName));
  std::string err = init_capturing(db);
  expect_current_schema(db);
  EXPECT_THAT(err, HasSubstr("[DB Migration] 检测到 tags 表有列级 UNIQUE 约束，开始修复...\n"
                             "[DB Migration] tags 表唯一约束修复完成\n"));
  EXPECT_THAT(tags_of(db, "b1"), ElementsAre("work@Default"));
  EXPECT_THAT(tags_of(db, "b2"), ElementsAre("home@Other"));
  EXPECT_EQ(strings(db,
                    "SELECT id || ':' || name || ':' || ifnull(color, 'NULL') || ':' || created_at || ':' || "
                    "space_id FROM tags ORDER BY id"),
            (std::vector<std::string>{"t1:work:#111:c1:s0", "t2:home:NULL:c2:s1"}));
  // One name in two spaces is allowed now.
  EXPECT_TRUE(
      db.execute("INSERT INTO tags (id, name, created_at, space_id) VALUES ('t3', 'work', 'c3', 's1')"));
  EXPECT_EQ(init_capturing(db), "");
}

// An existing tags_new table makes the rebuild fail at its CREATE. The error is returned, foreign
// keys are back on, no transaction is left open, and the old table with its UNIQUE is untouched.
TEST(Migrations, FailedRebuildRollsBackAndSwitchesForeignKeysBackOn) {
  Connection db = memory_db();
  ASSERT_TRUE(db.execute_batch(std::string(kLegacyBookmarks) + kSpacesWithUniqueTagName +
                               "CREATE TABLE tags_new (x);"));
  Result<void> r;
  init_capturing(db, &r);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::database("table tags_new already exists"));
  EXPECT_EQ(count(db, "PRAGMA foreign_keys"), 1);
  EXPECT_FALSE(db.in_transaction());
  EXPECT_THAT(tags_of(db, "b1"), ElementsAre("work@Default"));
  auto sql = strings(db, "SELECT sql FROM sqlite_master WHERE name = 'tags'");
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_THAT(sql[0], HasSubstr("name TEXT UNIQUE"));
}

// Group "work" in s0 holds w1 (January), w2 (February) and w3 (March). w1 is the oldest, so it is
// kept and takes the links of w2 and w3. o1 is in s1 and stays a separate tag.
TEST(Migrations, CaseDuplicatesMergeIntoTheOldestTag) {
  Connection db = memory_db();
  // The same shape after the rebuild, with a case-sensitive index and duplicates in it.
  ASSERT_TRUE(db.execute_batch(
      std::string(kLegacyBookmarks) + kSpacesWithUniqueTagName +
      "DELETE FROM bookmark_tags; DELETE FROM tags;"
      "CREATE TABLE tags2 (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, color TEXT, space_id TEXT "
      "REFERENCES "
      "spaces(id) ON DELETE CASCADE, created_at TEXT NOT NULL);"
      "DROP TABLE tags; ALTER TABLE tags2 RENAME TO tags;"
      "CREATE UNIQUE INDEX idx_tags_name_space ON tags(name, space_id);"
      "CREATE INDEX idx_tags_space_id ON tags(space_id);"
      "INSERT INTO bookmarks (id, title, url, created_at, updated_at, space_id) VALUES ('b3', 'Three', 'u3', "
      "'c', "
      "'u', 's0'), ('b4', 'Four', 'u4', 'c', 'u', 's0');"
      "INSERT INTO tags (id, name, space_id, created_at) VALUES"
      " ('w2', 'work', 's0', '2024-02-01T00:00:00+00:00'),"
      " ('w1', 'Work', 's0', '2024-01-01T00:00:00+00:00'),"
      " ('w3', 'WORK', 's0', '2024-03-01T00:00:00+00:00'),"
      " ('o1', 'work', 's1', '2023-01-01T00:00:00+00:00'),"
      " ('r1', 'Rust', 's0', '2024-01-01T00:00:00+00:00'),"
      " ('r2', 'rust', 's0', '2024-01-01T00:00:00+00:00');"
      "INSERT INTO bookmark_tags VALUES ('b1', 'w1'), ('b2', 'o1'), ('b3', 'w2'), ('b4', 'w3'), ('b4', 'w1'),"
      " ('b1', 'r1'), ('b3', 'r2');"));
  std::string err = init_capturing(db);
  expect_current_schema(db);
  EXPECT_THAT(err, HasSubstr("[DB Migration] 开始将 tags 索引改为大小写不敏感...\n"));
  // Pairs come in no fixed order: w3 may first be merged into w2, which then goes into w1.
  EXPECT_THAT(err, HasSubstr("[DB Migration] 合并重复标签: 保留 'Work' (id=w1), 删除 id="));
  EXPECT_THAT(err, ::testing::ContainsRegex("删除 id=w2\n"));
  EXPECT_THAT(err, ::testing::ContainsRegex("删除 id=w3\n"));
  EXPECT_THAT(err, HasSubstr("[DB Migration] tags 索引迁移完成（大小写不敏感）\n"));

  // The oldest of each group survives with every link; other spaces are left alone.
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM tags WHERE id IN ('w2', 'w3')"), 0);
  // b4 was linked to both w3 and w1. After the merge it holds one link to w1, so the count is 1,
  // not 2.
  for (const char* b : {"b1", "b3", "b4"}) {
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bookmark_tags WHERE bookmark_id = ?1 AND tag_id = 'w1'", {b}),
              1)
        << b;
  }
  EXPECT_THAT(tags_of(db, "b2"), ElementsAre("work@Other"));
  // Equally old: exactly one is left, carrying both links.
  auto rust = strings(db, "SELECT id FROM tags WHERE name LIKE 'rust'");
  ASSERT_EQ(rust.size(), 1u);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bookmark_tags WHERE tag_id = ?1", {rust[0]}), 2);
  // Names equal but for case now collide within a space.
  auto dup = db.execute("INSERT INTO tags (id, name, space_id, created_at) VALUES ('x', 'wORk', 's0', 'c')");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "UNIQUE constraint failed: tags.name, tags.space_id");
  EXPECT_EQ(init_capturing(db), "");
}

// With no duplicates to merge, recreating the dropped index prints nothing.
TEST(Migrations, MissingTagIndexIsCreatedWithoutMerging) {
  Connection db = memory_db();
  init_capturing(db);
  ASSERT_TRUE(db.execute("DROP INDEX idx_tags_name_space"));
  EXPECT_EQ(init_capturing(db), "");
  expect_current_schema(db);
}

// The indexes of the statistics take seconds to build on a large file, longer than the other program
// waits: a program that finds the file held past its wait starts without them, and a later start
// builds them.
TEST(Migrations, AStartThatFindsTheFileHeldGoesOnWithoutTheCountIndexes) {
  // A holder drops the four count indexes and then keeps the write lock. A second connection with
  // a 50 ms busy timeout must still finish init, silently and without those indexes. Once the lock
  // is released, its next init builds them.
  TempDir dir;
  const auto path = dir / "held.db";
  auto holder = open_encrypted_db(path);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(init_db(*holder));
  const std::vector<std::string> kCountIndexes = {"idx_bookmarks_described", "idx_bookmarks_folders",
                                                  "idx_bookmarks_space_items", "idx_bookmarks_space_links"};
  for (const auto& name : kCountIndexes) ASSERT_TRUE(holder->execute("DROP INDEX " + name));
  auto starting = open_encrypted_db(path);
  ASSERT_TRUE(starting);
  sqlite3_busy_timeout(starting->handle(), 50);  // the 5 s the programs wait, shortened
  const auto count_indexes = [&] {
    return strings(*starting,
                   "SELECT name FROM sqlite_master WHERE name IN ('idx_bookmarks_described', "
                   "'idx_bookmarks_folders', 'idx_bookmarks_space_items', 'idx_bookmarks_space_links') "
                   "ORDER BY name");
  };

  // BEGIN IMMEDIATE takes the write lock at once and keeps it until the ROLLBACK below.
  ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE"));
  EXPECT_EQ(init_capturing(*starting), "");
  EXPECT_THAT(count_indexes(), IsEmpty());
  ASSERT_TRUE(holder->execute("ROLLBACK"));
  EXPECT_EQ(init_capturing(*starting), "");
  // The query orders by name, which matches the order of kCountIndexes.
  EXPECT_EQ(count_indexes(), kCountIndexes);
  expect_current_schema(*starting);
}

// The same on a file in the oldest schema, already in WAL mode: the migrations themselves race.
TEST(Migrations, ConcurrentInitOnALegacyFileAllSucceed) {
  SKIP_RACE_UNDER_ASAN();
  TempDir dir;
  for (int round = 0; round < 3; ++round) {
    const auto path = dir / ("legacy" + std::to_string(round) + ".db");
    {
      auto db = open_encrypted_db(path);
      ASSERT_TRUE(db);
      // The file is switched to WAL before the race, so the processes race only on the migrations
      // themselves.
      ASSERT_TRUE(db->execute("PRAGMA journal_mode = WAL"));
      ASSERT_TRUE(
          db->execute_batch(std::string(kLegacyBookmarks) +
                            "INSERT INTO bookmarks (id, title, url, tags, created_at, updated_at) VALUES"
                            " ('b1', 'One', 'https://one', '[\"Work\", \"rust\"]', 'c', 'u'),"
                            " ('b2', 'Two', 'https://two', '[\"work\"]', 'c', 'u');"));
    }
    // Four processes migrate the same legacy file at once, and each must succeed.
    EXPECT_EQ(race_init(path, 4), std::vector<std::string>(4, "")) << "round " << round;
    auto db = open_encrypted_db(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(init_capturing(*db), "");
    expect_current_schema(*db);
    // "Work" on b1 and "work" on b2 become one lowercased tag shared by both bookmarks.
    EXPECT_THAT(tags_of(*db, "b1"), ElementsAre("rust@Default", "work@Default"));
    EXPECT_THAT(tags_of(*db, "b2"), ElementsAre("work@Default"));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM spaces"), 1);
  }
}

}  // namespace
}  // namespace quorvelline::store
