/*
 * Tests normalize_sort_order, reorder_bookmark_in_folder, is_descendant and
 * get_bookmark_paths_batch on one encrypted file shared by the whole suite. SetUp gives each test
 * a fresh space, and id() prefixes every name with that space, so tests never meet and nothing
 * needs deleting. add writes rows whose timestamps read 'then', so a renumbering's touch can be
 * seen. order_under reads children back as "name:sort_order". PathsTest builds on the same
 * fixture, adding a small tree and a three-folder loop for the path reads.
 */
#include "core/store/order_paths.h"

#include <sqlcipher/sqlite3.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/db.h"
#include "core/store/spaces.h"
#include "tests/core/store/store_test_util.h"

namespace quorvelline::store {
namespace {

using namespace testing_util;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class OrderPathsTest : public ::testing::Test {
 protected:
  // XDG_DATA_HOME points at the suite's temp dir before the file is opened, so anything derived
  // from it during the suite stays inside.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    setenv("XDG_DATA_HOME", dir_->path().c_str(), 1);
    auto db = open_encrypted_db(*dir_ / "order.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(init_db(*db));
    db_ = std::make_unique<Connection>(std::move(*db));
  }
  // The connection is released before the TempDir that holds its file.
  static void TearDownTestSuite() {
    db_.reset();
    dir_.reset();
  }

  void SetUp() override {
    // The static counter gives every test, PathsTest's included, a space of its own, named "order
    // 1", "order 2" and so on.
    static int n = 0;
    auto s = create_space(db(), {"order " + std::to_string(++n), std::nullopt, std::nullopt});
    ASSERT_TRUE(s) << s.error().message;
    space_ = s->id;
  }

  Connection& db() { return *db_; }

  // Ids are prefixed with the test's space so tests sharing the file never collide.
  std::string id(const std::string& name) const { return space_ + "/" + name; }

  void add(const std::string& name, std::optional<std::string> parent, int sort_order, bool folder = true) {
    auto r = db().execute(
        "INSERT INTO bookmarks (id, parent_id, title, url, is_folder, sort_order, created_at, updated_at, "
        "space_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'then', 'then', ?7)",
        {id(name), parent ? std::optional<std::string>(id(*parent)) : std::nullopt, "title " + name,
         folder ? std::optional<std::string>() : std::optional<std::string>("https://x/"), folder, sort_order,
         space_});
    ASSERT_TRUE(r) << r.error().message;
  }

  // Children of a parent as "name:sort_order", in sort order.
  std::vector<std::string> order_under(const std::optional<std::string>& parent) {
    std::vector<std::string> out;
    const std::string prefix = space_ + "/";
    // Child rows need no space filter, because their parent id already carries the prefix.
    // Top-level rows of every test share a NULL parent, so those are filtered by space. rowid
    // breaks ties, so equal sort orders show in insertion order.
    auto rows = parent ? strings(db(),
                                 "SELECT id || ':' || sort_order FROM bookmarks WHERE parent_id = ?1 "
                                 "ORDER BY sort_order, rowid",
                                 {id(*parent)})
                       : strings(db(),
                                 "SELECT id || ':' || sort_order FROM bookmarks WHERE parent_id IS NULL "
                                 "AND space_id = ?1 ORDER BY sort_order, rowid",
                                 {space_});
    // Every id starts with the space and "/", so cutting prefix.size() characters leaves the bare
    // name.
    for (auto& r : rows) out.push_back(r.substr(prefix.size()));
    return out;
  }

  std::string space_;
  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<Connection> db_;
};
std::unique_ptr<TempDir> OrderPathsTest::dir_;
std::unique_ptr<Connection> OrderPathsTest::db_;

// x and y tie at 5, so rowid puts x first, and the children become x:0, y:1 and z:2. "lone", one
// level deeper, is not touched.
TEST_F(OrderPathsTest, NormalizeRenumbersSiblingsInTheirOrder) {
  add("dir", std::nullopt, 3);
  add("x", "dir", 5);
  add("y", "dir", 5);
  add("z", "dir", 9);
  add("lone", "x", 4);

  ASSERT_TRUE(normalize_sort_order(db(), space_, id("dir")));
  EXPECT_THAT(order_under("dir"), ElementsAre("x:0", "y:1", "z:2"));
  // A single distinct updated_at across the three siblings, different from 'then', shows they were
  // all touched with one new time.
  EXPECT_EQ(count(db(), "SELECT COUNT(DISTINCT updated_at) FROM bookmarks WHERE parent_id = ?1", {id("dir")}),
            1);
  EXPECT_NE(strings(db(), "SELECT updated_at FROM bookmarks WHERE id = ?1", {id("x")})[0], "then");

  // A single sibling, and the top level, which holds only "dir", keep what they had.
  ASSERT_TRUE(normalize_sort_order(db(), space_, id("x")));
  EXPECT_THAT(order_under("x"), ElementsAre("lone:4"));
  ASSERT_TRUE(normalize_sort_order(db(), space_, std::nullopt));
  EXPECT_THAT(order_under(std::nullopt), ElementsAre("dir:3"));
}

// Each case builds its own folder with links a to d at sort orders 20, 30, 40 and 50, then moves
// one link. An index past the end (10) or a negative one (-1) puts the item last, and moving d to
// 0 puts it first. Moving a to 0 keeps the order but still renumbers it 0 to 3.
TEST_F(OrderPathsTest, ReorderMovesOneSiblingAndRenumbersAll) {
  struct Case {
    std::string item;
    std::int32_t index;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a", 2, {"b:0", "c:1", "a:2", "d:3"}},  {"a", 10, {"b:0", "c:1", "d:2", "a:3"}},
      {"a", -1, {"b:0", "c:1", "d:2", "a:3"}}, {"d", 0, {"d:0", "a:1", "b:2", "c:3"}},
      {"a", 0, {"a:0", "b:1", "c:2", "d:3"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.item + " to " + std::to_string(c.index));
    // Names carry the case's folder, as in "dir0a", so the cases share one space without meeting.
    const std::string dir = "dir" + std::to_string(i);
    add(dir, std::nullopt, static_cast<int>(i));
    // Starting at 20 rather than 0 makes the renumbering visible even where the order stays.
    int pos = 10;
    for (const char* name : {"a", "b", "c", "d"}) add(dir + name, dir, pos += 10, false);
    ASSERT_TRUE(reorder_bookmark_in_folder(db(), id(dir + c.item), c.index, space_, id(dir)));
    std::vector<std::string> want;
    for (const auto& w : c.want) want.push_back(dir + w);
    EXPECT_EQ(order_under(dir), want);
  }
}

// "top" sits at the root, not in dir, and "empty" names no folder. Both calls still succeed, and
// neither changes a sort order.
TEST_F(OrderPathsTest, ReorderOfANonSiblingChangesNothing) {
  add("dir", std::nullopt, 0);
  add("a", "dir", 5, false);
  add("b", "dir", 9, false);
  add("top", std::nullopt, 7, false);
  ASSERT_TRUE(reorder_bookmark_in_folder(db(), id("top"), 0, space_, id("dir")));
  ASSERT_TRUE(reorder_bookmark_in_folder(db(), id("a"), 0, space_, id("empty")));
  EXPECT_THAT(order_under("dir"), ElementsAre("a:5", "b:9"));
  EXPECT_THAT(order_under(std::nullopt), ElementsAre("dir:0", "top:7"));
}

// The test opens an immediate transaction, so the rollback must also undo the renumbering done
// inside it. Had the renumbering committed on its own, a:0 and b:1 would remain.
TEST_F(OrderPathsTest, RenumberingJoinsTheCallersTransaction) {
  add("dir", std::nullopt, 0);
  add("a", "dir", 5, false);
  add("b", "dir", 9, false);
  auto tx = db().transaction(TxBehavior::Immediate);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(normalize_sort_order(db(), space_, id("dir")));
  ASSERT_TRUE(tx->rollback());
  EXPECT_THAT(order_under("dir"), ElementsAre("a:5", "b:9"));
  // After the rollback no transaction is left open on the connection.
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(OrderPathsTest, IsDescendantWalksUpAndStopsOnLoops) {
  add("root", std::nullopt, 0);
  add("mid", "root", 0);
  add("leaf", "mid", 0);
  add("other", std::nullopt, 1);
  add("loop1", std::nullopt, 2);
  add("loop2", "loop1", 0);
  add("loop3", "loop2", 0);
  // loop1 can point at loop3 only once loop3 exists, so the cycle is closed with an update.
  ASSERT_TRUE(db().execute("UPDATE bookmarks SET parent_id = ?1 WHERE id = ?2", {id("loop3"), id("loop1")}));

  struct Case {
    std::string node, ancestor;
    bool want;
  };
  // A node counts as its own descendant, even the absent "ghost", but an absent node is under
  // nothing else. Inside the loop, loop3 reaches loop1, while loop1 never reaches root and loop2
  // never reaches ghost, so the walk must end on the loop instead of circling.
  const std::vector<Case> cases = {
      {"leaf", "leaf", true},   {"leaf", "mid", true},     {"leaf", "root", true},   {"root", "leaf", false},
      {"root", "other", false}, {"ghost", "root", false},  {"ghost", "ghost", true}, {"loop3", "loop1", true},
      {"loop1", "root", false}, {"loop2", "ghost", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_descendant(db(), id(c.node), id(c.ancestor)), c.want) << c.node << " under " << c.ancestor;
  }
}

// Adds to each test's space the tree A > B > C > deep, with shallow under A and top at the root,
// and a loop whose folders lie above "caught".
class PathsTest : public OrderPathsTest {
 protected:
  void SetUp() override {
    OrderPathsTest::SetUp();
    add("A", std::nullopt, 0);
    add("B", "A", 0);
    add("C", "B", 0);
    add("deep", "C", 0, false);
    add("shallow", "A", 1, false);
    add("top", std::nullopt, 1, false);
    // x -> y -> z -> x, with "caught" hanging below the loop.
    add("x", std::nullopt, 2);
    add("y", "x", 0);
    add("z", "y", 0);
    add("caught", "z", 0, false);
    // As in the descendant test, the loop can only be closed once z exists.
    EXPECT_TRUE(db().execute("UPDATE bookmarks SET parent_id = ?1 WHERE id = ?2", {id("z"), id("x")}));
  }

  // "name=title>title" per requested name, ids turned back into names.
  std::map<std::string, std::vector<std::string>> paths(const std::vector<std::string>& names) {
    std::vector<std::string> ids;
    for (const auto& n : names) ids.push_back(id(n));
    // Keys and items come back as full ids, and the space prefix and "/" are cut from both below.
    auto got = get_bookmark_paths_batch(db(), ids);
    EXPECT_TRUE(got) << got.error().message;
    std::map<std::string, std::vector<std::string>> out;
    if (!got) return out;
    for (const auto& [key, items] : *got) {
      auto& list = out[key.substr(space_.size() + 1)];
      for (const auto& item : items) {
        // Each item carries the folder's title as well as its id.
        EXPECT_EQ(item.title, "title " + item.id.substr(space_.size() + 1));
        list.push_back(item.id.substr(space_.size() + 1));
      }
    }
    return out;
  }

  // "deep" is asked twice and "ghost" names no row. The expected map holds one entry per distinct
  // id, and both the missing id and the root item "top" map to an empty path.
  const std::vector<std::string> ask_ = {"deep", "shallow", "top", "ghost", "deep", "B", "caught"};
  // A path runs from the topmost folder down to the direct parent, without the item itself, so
  // deep gives A, B, C.
  const std::map<std::string, std::vector<std::string>> want_ = {
      {"deep", {"A", "B", "C"}},   {"shallow", {"A"}}, {"top", {}}, {"ghost", {}}, {"B", {"A"}},
      {"caught", {"x", "y", "z"}},  // each folder of the loop once
  };
};

TEST_F(PathsTest, FoldersFromTheTopDownToTheParent) {
  EXPECT_EQ(paths(ask_), want_);
  // An empty id list gives an empty map, not an error.
  auto empty = get_bookmark_paths_batch(db(), {});
  ASSERT_TRUE(empty);
  EXPECT_THAT(*empty, IsEmpty());
}

TEST_F(PathsTest, ListsBeyondTheParameterLimitAreReadInChunks) {
  sqlite3* h = db().handle();
  // sqlite3_limit returns the previous limit, which is kept to restore it. With at most two
  // parameters per statement, the seven ids can only be read in several chunks.
  const int saved = sqlite3_limit(h, SQLITE_LIMIT_VARIABLE_NUMBER, 2);
  auto got = paths(ask_);
  // The limit is restored before the comparison, whatever the comparison shows.
  sqlite3_limit(h, SQLITE_LIMIT_VARIABLE_NUMBER, saved);
  EXPECT_EQ(got, want_);
}

TEST_F(PathsTest, AMissingFolderCutsThePath) {
  // Foreign keys are off only long enough to delete B, which C still names as its parent.
  ASSERT_TRUE(db().execute_batch("PRAGMA foreign_keys = OFF"));
  ASSERT_TRUE(db().execute("DELETE FROM bookmarks WHERE id = ?1", {id("B")}));
  ASSERT_TRUE(db().execute_batch("PRAGMA foreign_keys = ON"));
  // The walk up from deep stops at the missing B and keeps C, the folder below the gap.
  EXPECT_EQ(paths({"deep"}), (std::map<std::string, std::vector<std::string>>{{"deep", {"C"}}}));
}

}  // namespace
}  // namespace quorvelline::store
