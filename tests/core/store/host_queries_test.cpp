/*
 * Tests url_exists and get_all_folders on one keyed database shared by the whole suite, plus the
 * per-environment database path. SetUpTestSuite opens and initialises the file, keeps the
 * connection, records the default space's id and adds a second space, 'other'. Each test inserts
 * its own bookmarks through add, and TearDown deletes every bookmark, so the next test starts from
 * the two spaces alone. The last test stands apart and opens its own file under a fresh
 * XDG_DATA_HOME.
 */
#include "core/store/host_queries.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/paths/paths.h"
#include "core/store/db.h"
#include "core/store/spaces.h"

namespace quorvelline::store {
namespace {

namespace fs = std::filesystem;

// One keyed database for the suite: opening costs a key derivation.
class HostQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/qv-host-queries-XXXXXX";
    // The suite's state lives behind raw pointers to statics that are created here and deleted in
    // TearDownTestSuite.
    dir_ = new fs::path(::mkdtemp(tmpl));
    auto db = open_encrypted_db(*dir_ / "q.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(init_db(*db));
    // Moving the connection to the heap lets it outlive this function and serve every test.
    db_ = new Connection(std::move(*db));
    auto space = get_default_space(*db_);
    ASSERT_TRUE(space);
    space_ = new std::string(space->id);
    // A second space lets the tests show that rows of another space are not matched.
    ASSERT_TRUE(
        db_->execute("INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
                     "VALUES ('other', 'Other', 0, 1, 'c', 'u')"));
  }
  static void TearDownTestSuite() {
    delete db_;
    delete space_;
    fs::remove_all(*dir_);
    delete dir_;
  }
  // Only bookmarks are cleared, so the next test can reuse ids such as "A" while both spaces stay.
  void TearDown() override { ASSERT_TRUE(db_->execute("DELETE FROM bookmarks")); }

  // parent and url are optional so that a root item or a folder can be stored without them. The
  // values bind to ?1 through ?7 in order.
  static void add(const std::string& id, std::optional<std::string> parent, const std::string& title,
                  std::optional<std::string> url, int sort_order, bool folder, const std::string& space) {
    auto r = db_->execute(
        "INSERT INTO bookmarks (id, parent_id, title, url, is_folder, sort_order, space_id, created_at, "
        "updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'c', 'u')",
        {id, parent, title, url, folder, sort_order, space});
    ASSERT_TRUE(r) << r.error().message;
  }

  static inline fs::path* dir_ = nullptr;
  static inline Connection* db_ = nullptr;
  static inline std::string* space_ = nullptr;
};

TEST_F(HostQueries, UrlExistsComparesTheStoredTextExactlyWithinOneSpace) {
  add("b1", std::nullopt, "A", "https://a.example/Page", 0, false, *space_);
  add("f1", std::nullopt, "Folder", std::nullopt, 1, true, *space_);
  struct Case {
    const char* url;
    const char* space;
    std::optional<std::string_view> exclude;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"https://a.example/Page", space_->c_str(), std::nullopt, true},
      {"https://a.example/page", space_->c_str(), std::nullopt, false},
      {"https://a.example/Page/", space_->c_str(), std::nullopt, false},
      {"https://a.example/Page", "other", std::nullopt, false},
      {"https://a.example/Page", "no-such-space", std::nullopt, false},
      {"https://a.example/Page", space_->c_str(), "b1", false},
      {"https://a.example/Page", space_->c_str(), "b2", true},
      {"", space_->c_str(), std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto r = url_exists(*db_, c.url, c.space, c.exclude);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.url << " in " << c.space;
  }
}

TEST_F(HostQueries, FoldersComeRootFirstThenByParentSortOrderAndTitle) {
  add("B", std::nullopt, "B", std::nullopt, 1, true, *space_);
  add("A", std::nullopt, "A", std::nullopt, 1, true, *space_);
  add("C", "B", "C", std::nullopt, 0, true, *space_);
  add("Z", std::nullopt, "Z", std::nullopt, 0, true, *space_);
  add("bm", std::nullopt, "bookmark", "https://x.example/", 0, false, *space_);
  add("O", std::nullopt, "Elsewhere", std::nullopt, 0, true, "other");

  auto folders = get_all_folders(*db_, *space_);
  ASSERT_TRUE(folders) << folders.error().message;
  // Root folders come first, so C comes last although its sort_order is 0. Among the roots, Z's 0
  // precedes the 1 of A and B, and the title puts A before B although B was inserted first. The
  // link "bm" and the folder of 'other' are left out.
  const std::vector<model::FolderInfo> expected = {
      {"Z", std::nullopt, "Z", 0},
      {"A", std::nullopt, "A", 1},
      {"B", std::nullopt, "B", 1},
      {"C", "B", "C", 0},
  };
  EXPECT_EQ(*folders, expected);

  // An unknown space yields an empty list, not an error.
  for (const char* empty_space : {"no-such-space"}) {
    auto none = get_all_folders(*db_, empty_space);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }
}

// 4294967296 is 2^32, which does not fit a 32-bit sort order. Mapping that one row fails, and the
// call returns the error instead of a shorter list.
TEST_F(HostQueries, AFolderRowThatDoesNotMapFailsTheWholeList) {
  add("A", std::nullopt, "A", std::nullopt, 0, true, *space_);
  ASSERT_TRUE(db_->execute(
      "INSERT INTO bookmarks (id, title, is_folder, sort_order, space_id, created_at, updated_at) "
      "VALUES ('big', 'Big', 1, 4294967296, ?1, 'c', 'u')",
      {*space_}));
  auto folders = get_all_folders(*db_, *space_);
  ASSERT_FALSE(folders);
  EXPECT_EQ(folders.error().code, "DATABASE_ERROR");
}

TEST(HostStorePath, OpenForEnvCreatesThePrivateDirectory) {
  char tmpl[] = "/tmp/qv-host-path-XXXXXX";
  const fs::path data = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  // XDG_DATA_HOME points at the fresh directory, so the path for true lands in
  // com.quorvelline.app.dev under it, and opening must create that directory.
  auto db = open_encrypted_db(paths::get_db_path_for_env(true));
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(init_db(*db));
  const fs::path dir = data / "com.quorvelline.app.dev";
  EXPECT_TRUE(fs::exists(dir / "quorvelline.db"));
  // Masking with perms::all keeps only the permission bits, so the directory must be exactly owner
  // read, write and search (0700).
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(data);
}

}  // namespace
}  // namespace quorvelline::store
