/*
 * Tests bookmark creation and queries against one encrypted database that the whole suite shares.
 * Each test makes fresh spaces through new_space, so rows from other tests do not get in the way.
 * Helpers build link and folder requests, count the rows of a space, and read the debug trace.
 * SetUpTestSuite keeps that trace inside the temp directory by setting XDG_DATA_HOME. The tests
 * cover the order of validation, how sort orders are assigned, tag sync and its trace, the
 * favourite and recent lists, lookup by tag, row mapping and the existence probes.
 */
#include "core/store/bookmarks.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/bookmark_queries.h"
#include "core/store/db.h"
#include "core/store/spaces.h"
#include "core/store/tags.h"
#include "tests/core/store/store_test_util.h"

namespace quorvelline::store {
namespace {

using namespace testing_util;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class BookmarksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Runs once for the suite. XDG_DATA_HOME is set before any traced call, and the trace's
    // directory is made in advance.
    dir_ = std::make_unique<TempDir>();
    // The trace goes to <data home>/com.quorvelline.app/debug.log; keep it inside the test dir.
    setenv("XDG_DATA_HOME", dir_->path().c_str(), 1);
    std::filesystem::create_directories(*dir_ / "com.quorvelline.app");
    auto db = open_encrypted_db(*dir_ / "bookmarks.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(init_db(*db));
    db_ = std::make_unique<Connection>(std::move(*db));
  }
  static void TearDownTestSuite() {
    // The connection is reset before the directory, so the database is closed before its files are
    // removed.
    db_.reset();
    dir_.reset();
  }

  Connection& db() { return *db_; }

  std::string new_space() {
    // The static counter keeps space names unique across the suite, because every test writes to
    // the same database.
    static int n = 0;
    auto s = create_space(db(), {"bookmarks " + std::to_string(++n), std::nullopt, std::nullopt});
    EXPECT_TRUE(s) << s.error().message;
    // Returns "" on failure, so the test goes on with a space id that matches no row.
    return s ? s->id : "";
  }

  static model::CreateBookmarkRequest link(std::string title,
                                           std::optional<std::string> parent = std::nullopt) {
    model::CreateBookmarkRequest r;
    r.title = std::move(title);
    // The URL is built from the title, so links with different titles get different URLs.
    r.url = "https://example.com/" + r.title;
    r.parent_id = std::move(parent);
    return r;
  }
  static model::CreateBookmarkRequest folder(std::string title,
                                             std::optional<std::string> parent = std::nullopt) {
    model::CreateBookmarkRequest r;
    r.title = std::move(title);
    r.is_folder = true;
    r.parent_id = std::move(parent);
    return r;
  }

  model::Bookmark make(model::CreateBookmarkRequest req, const std::string& space) {
    auto b = create_bookmark(db(), std::move(req), space);
    EXPECT_TRUE(b) << b.error().message;
    // On failure this records a failed expectation and returns a default Bookmark, so callers
    // never have to unwrap a result.
    return b ? *b : model::Bookmark{};
  }

  std::int64_t rows_in(const std::string& space) {
    return count(db(), "SELECT COUNT(*) FROM bookmarks WHERE space_id = ?1", {space});
  }

  static std::vector<std::string> titles(const std::vector<model::Bookmark>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.title);
    return out;
  }

  static std::filesystem::path trace_file() { return *dir_ / "com.quorvelline.app" / "debug.log"; }

  // The trace's messages without their time stamps.
  static std::vector<std::string> trace_messages() {
    std::ifstream in(trace_file());
    std::vector<std::string> out;
    // The first 15 characters are the time stamp; lines of 15 characters or fewer are kept whole.
    for (std::string line; std::getline(in, line);) out.push_back(line.size() > 15 ? line.substr(15) : line);
    return out;
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<Connection> db_;
};
std::unique_ptr<TempDir> BookmarksTest::dir_;
std::unique_ptr<Connection> BookmarksTest::db_;

TEST_F(BookmarksTest, CreateStoresEveryFieldAndReadsItBack) {
  const auto space = new_space();
  model::CreateBookmarkRequest req = link("Page");
  req.description = "about";
  req.tags = std::vector<std::string>{"b", "A"};
  req.favicon = "icon";
  req.screenshot = "shot";
  req.chrome_id = "42";
  // A millisecond count, kept exactly as given.
  req.add_date = 1700000000123;
  auto b = make(req, space);

  EXPECT_EQ(b.title, "Page");
  EXPECT_EQ(b.url, "https://example.com/Page");
  EXPECT_EQ(b.parent_id, std::nullopt);
  EXPECT_EQ(b.description, "about");
  EXPECT_EQ(b.favicon, "icon");
  EXPECT_EQ(b.screenshot, "shot");
  EXPECT_EQ(b.chrome_id, "42");
  EXPECT_EQ(b.add_date, 1700000000123);
  EXPECT_FALSE(b.is_folder);
  EXPECT_FALSE(b.is_favorite);
  EXPECT_EQ(b.created_at, b.updated_at);
  ASSERT_EQ(b.tags.size(), 2u);
  // Tags come back sorted by name, with "A" before "b", and not in request order.
  EXPECT_EQ(b.tags[0].name, "A");
  EXPECT_EQ(b.tags[1].name, "b");
  EXPECT_EQ(strings(db(), "SELECT space_id FROM bookmarks WHERE id = ?1", {b.id}),
            std::vector<std::string>{space});
}

TEST_F(BookmarksTest, CreateChecksUrlSpaceAndParentInOrder) {
  const auto space = new_space();
  const auto other = new_space();
  const auto dir = make(folder("dir"), space).id;
  const auto page = make(link("page"), space).id;
  const auto foreign_dir = make(folder("foreign"), other).id;

  // Copies a base request and applies one change, so each case differs from its base in a single
  // field.
  auto with = [](model::CreateBookmarkRequest r, auto&& change) {
    change(r);
    return r;
  };
  struct Case {
    std::string label;
    model::CreateBookmarkRequest req;
    std::string space;
    std::optional<AppError> error;
  };
  // Checks run in order: the URL rule first, even for an unknown space; then the space's
  // existence; then the parent's existence, kind and space. An empty URL passes for a bookmark but
  // fails for a folder, and an empty parent id counts as a missing parent.
  const std::vector<Case> cases = {
      {"bookmark without url", with(link("x"), [](auto& r) { r.url.reset(); }), space,
       AppError::validation("Bookmark must have a URL")},
      {"folder with empty url", with(folder("x"), [](auto& r) { r.url = ""; }), space,
       AppError::validation("Folder cannot have a URL")},
      {"url rule before space", with(link("x"), [](auto& r) { r.url.reset(); }), "nowhere",
       AppError::validation("Bookmark must have a URL")},
      {"bookmark with empty url", with(link("x"), [](auto& r) { r.url = ""; }), space, {}},
      {"unknown space", link("x"), "nowhere",
       AppError::validation("space_id 'nowhere' 不存在于 spaces 表中")},
      {"unknown parent", link("x", "nope"), space, AppError::not_found("Parent folder not found")},
      {"empty parent id", link("x", ""), space, AppError::not_found("Parent folder not found")},
      {"parent not a folder", link("x", page), space, AppError::validation("Parent must be a folder")},
      // It would show in no tree or list of either space.
      {"folder of another space", link("x", foreign_dir), space,
       AppError::validation("Parent folder belongs to another space")},
      {"folder of the parent's own space", link("x", foreign_dir), other, {}},
      {"folder in folder", folder("sub", dir), space, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Counting before each call proves that failing cases insert nothing and that each success
    // inserts exactly one row.
    const auto before = rows_in(c.space);
    auto r = create_bookmark(db(), c.req, c.space);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_EQ(rows_in(c.space), before);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->parent_id, c.req.parent_id);
      EXPECT_EQ(r->url, c.req.url);
      EXPECT_EQ(rows_in(c.space), before + 1);
    }
  }
}

TEST_F(BookmarksTest, CreateAppendsToItsOwnSiblings) {
  const auto space = new_space();
  const auto other = new_space();
  // Orders are counted per parent within a space. "a", "dir" and "in dir" are all top-level and
  // get 0, 1 and 2. The first child of dir gets 0, and the first row of the other space gets 0.
  EXPECT_EQ(make(link("a"), space).sort_order, 0);
  const auto dir = make(folder("dir"), space);
  EXPECT_EQ(dir.sort_order, 1);
  EXPECT_EQ(make(link("in dir"), space).sort_order, 2);
  EXPECT_EQ(make(link("child", dir.id), space).sort_order, 0);
  EXPECT_EQ(make(link("elsewhere"), other).sort_order, 0);

  auto placed = link("placed");
  placed.sort_order = 7;
  // An explicit order is kept, and later appends continue after the highest one: 7, then 8.
  EXPECT_EQ(make(placed, space).sort_order, 7);
  EXPECT_EQ(make(link("after"), space).sort_order, 8);

  // The next top-level order after 8 is 9. dir has one child, so its next is 1. A parent with no
  // rows gives 0.
  EXPECT_EQ(get_next_sort_order(db(), space, std::nullopt), 9);
  EXPECT_EQ(get_next_sort_order(db(), space, dir.id), 1);
  EXPECT_EQ(get_next_sort_order(db(), space, std::string_view("no such parent")), 0);

  // Past the top position every later read of the folder would fail: the next row stays there.
  auto top = link("top", dir.id);
  top.sort_order = std::numeric_limits<std::int32_t>::max();
  make(top, space);
  // At the int32 maximum the next order stays at the maximum instead of overflowing, so two rows
  // share it and the folder still lists all three children.
  EXPECT_EQ(make(link("after top", dir.id), space).sort_order, std::numeric_limits<std::int32_t>::max());
  auto children = get_bookmarks_by_parent(db(), dir.id, space);
  ASSERT_TRUE(children) << children.error().message;
  EXPECT_EQ(children->size(), 3u);
}

TEST_F(BookmarksTest, FolderCarriesTheTagsOfItsRequest) {
  const auto space = new_space();
  auto req = folder("tagged");
  // Tag names are trimmed, so " x " is stored as "x".
  req.tags = std::vector<std::string>{" x ", "y"};
  auto f = make(req, space);
  ASSERT_EQ(f.tags.size(), 2u);
  EXPECT_EQ(f.tags[0].name, "x");
  EXPECT_TRUE(f.is_folder);
  EXPECT_EQ(f.url, std::nullopt);
}

TEST_F(BookmarksTest, FailedTagSyncIsReportedAndTheRowStays) {
  const auto space = new_space();
  // A temporary trigger aborts any insert of a tag named "boom", which makes tag sync fail after
  // the bookmark row is written. The trigger is dropped right after the call, so later tests are
  // unaffected.
  ASSERT_TRUE(
      db().execute_batch("CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON main.tags WHEN NEW.name = 'boom' "
                         "BEGIN SELECT RAISE(ABORT, 'boom refused'); END"));
  auto req = link("kept");
  req.tags = std::vector<std::string>{"boom"};
  auto r = create_bookmark(db(), req, space);
  ASSERT_TRUE(db().execute_batch("DROP TRIGGER refuse_boom"));

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::database("boom refused"));
  // The bookmark row stays, and the space has no tag row.
  EXPECT_EQ(rows_in(space), 1);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM tags WHERE space_id = ?1", {space}), 0);
}

TEST_F(BookmarksTest, CreationAndTagSyncAreTraced) {
  const auto space = new_space();
  const auto dir = make(folder("dir"), space);
  // One tag exists already, one is new, one is blank.
  ASSERT_TRUE(get_or_create_tag(db(), "Old", space));
  // The trace is removed first, so it holds only the lines from the create below.
  std::filesystem::remove(trace_file());

  auto req = link("traced", dir.id);
  req.tags = std::vector<std::string>{"old", " New ", " "};
  auto b = make(req, space);
  const auto old_id = strings(db(), "SELECT id FROM tags WHERE name = 'Old' AND space_id = ?1", {space})[0];
  const auto new_id = strings(db(), "SELECT id FROM tags WHERE name = 'New' AND space_id = ?1", {space})[0];

  // create_bookmark checks the space, inserts the row, then calls sync_bookmark_tags, which
  // resolves each trimmed name through get_or_create_tag. "old" matches the existing tag, " New "
  // creates "New", and the blank name produces no line at all. Optional arguments print as
  // Some(...) or None.
  const std::vector<std::string> want = {
      "[create_bookmark] 开始: space_id=" + space + ", parent_id=Some(\"" + dir.id +
          "\"), tags=Some([\"old\", \" New \", \" \"])",
      "[create_bookmark] space_id '" + space + "' 存在: true",
      "[create_bookmark] 准备插入书签: id=" + b.id,
      "[create_bookmark] 书签插入成功",
      "[create_bookmark] 开始同步标签: [\"old\", \" New \", \" \"]",
      "[sync_bookmark_tags] 开始: bookmark_id=" + b.id +
          ", tags=[\"old\", \" New \", \" \"], space_id=" + space,
      "[sync_bookmark_tags] space_id 存在: true",
      "[sync_bookmark_tags] bookmark_id 存在: true",
      "[sync_bookmark_tags] 处理标签: 'old'",
      "[get_or_create_tag] 开始: name='old', space_id='" + space + "'",
      "[get_or_create_tag] space_id '" + space + "' 存在于 spaces 表: true",
      "[get_or_create_tag] 找到现有标签: id='" + old_id + "'",
      "[sync_bookmark_tags] tag_id: " + old_id,
      "[sync_bookmark_tags] bookmark_tags 插入成功",
      "[sync_bookmark_tags] 处理标签: 'New'",
      "[get_or_create_tag] 开始: name='New', space_id='" + space + "'",
      "[get_or_create_tag] space_id '" + space + "' 存在于 spaces 表: true",
      "[get_or_create_tag] 创建新标签: id='" + new_id + "', name='New', space_id='" + space + "'",
      "[get_or_create_tag] 标签创建成功",
      "[sync_bookmark_tags] tag_id: " + new_id,
      "[sync_bookmark_tags] bookmark_tags 插入成功",
      "[sync_bookmark_tags] 提交事务",
      "[create_bookmark] 标签同步完成",
  };
  EXPECT_EQ(trace_messages(), want);

  std::filesystem::remove(trace_file());
  // An unknown space stops before the parent check. The second call passes the space check and
  // stops at the parent, so neither reaches the insert.
  EXPECT_FALSE(create_bookmark(db(), link("x", "ghost"), "ghost-space"));
  EXPECT_FALSE(create_bookmark(db(), link("x", "ghost"), space));
  EXPECT_EQ(trace_messages(),
            (std::vector<std::string>{
                "[create_bookmark] 开始: space_id=ghost-space, parent_id=Some(\"ghost\"), tags=None",
                "[create_bookmark] space_id 'ghost-space' 存在: false",
                "[create_bookmark] 错误: space_id 'ghost-space' 不存在",
                "[create_bookmark] 开始: space_id=" + space + ", parent_id=Some(\"ghost\"), tags=None",
                "[create_bookmark] space_id '" + space + "' 存在: true",
                "[create_bookmark] 错误: parent_id 'ghost' 不存在",
            }));
}

TEST_F(BookmarksTest, ToggleFavoriteFlipsAndStampsAnyRow) {
  const auto space = new_space();
  const auto b = make(link("fav"), space);
  const auto f = make(folder("fav folder"), space);

  auto on = toggle_favorite(db(), b.id);
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->is_favorite);
  // Each toggle moves updated_at strictly forward, while created_at never changes.
  EXPECT_GT(on->updated_at, b.updated_at);
  auto off = toggle_favorite(db(), b.id);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->is_favorite);
  EXPECT_GT(off->updated_at, on->updated_at);
  EXPECT_EQ(off->created_at, b.created_at);

  auto folder_on = toggle_favorite(db(), f.id);
  ASSERT_TRUE(folder_on);
  EXPECT_TRUE(folder_on->is_favorite);

  // An unknown id is a not-found error.
  EXPECT_EQ(toggle_favorite(db(), "missing"), fail(AppError::not_found("Bookmark not found")));
}

TEST_F(BookmarksTest, FavoritesAndRecentListNonFoldersOfTheSpaceWithTags) {
  const auto space = new_space();
  const auto other = new_space();
  // One transaction around all 150 inserts.
  ASSERT_TRUE(db().execute_batch("BEGIN"));
  // 150 bookmarks with distinct creation times, and folders newer than all of them.
  for (int i = 0; i < 150; ++i) {
    char stamp[40];
    // i / 60 and i % 60 give minutes and seconds: i = 149 gives 00:02:29, so each row is one
    // second later than the one before.
    snprintf(stamp, sizeof stamp, "2024-01-01T00:%02d:%02d+00:00", i / 60, i % 60);
    ASSERT_TRUE(db().execute(
        "INSERT INTO bookmarks (id, title, url, is_folder, sort_order, created_at, updated_at, space_id) "
        "VALUES (?1, ?2, 'u', 0, ?3, ?4, ?4, ?5)",
        {space + "-" + std::to_string(i), "b" + std::to_string(i), i, std::string(stamp), space}));
  }
  ASSERT_TRUE(db().execute_batch("COMMIT"));
  make(folder("new folder"), space);
  make(link("elsewhere"), other);

  auto recent = get_recently_added(db(), space);
  ASSERT_TRUE(recent);
  // The recent list stops at 100 rows, newest first, so b149 down to b50. The newer folder and the
  // other space's row are left out.
  ASSERT_EQ(recent->size(), 100u);
  EXPECT_EQ(recent->front().title, "b149");
  EXPECT_EQ(recent->back().title, "b50");

  const auto first = space + "-3";
  const auto second = space + "-7";
  // The tags are given as "t2", "t1" and are read back as t1 first.
  ASSERT_TRUE(sync_bookmark_tags(db(), second, {"t2", "t1"}, space));
  ASSERT_TRUE(toggle_favorite(db(), first));
  ASSERT_TRUE(toggle_favorite(db(), second));
  auto f = make(folder("fav folder"), space);
  ASSERT_TRUE(toggle_favorite(db(), f.id));

  auto favs = get_favorites(db(), space);
  ASSERT_TRUE(favs);
  // The most recently updated comes first: b7 was toggled after b3. The favourite folder is left
  // out.
  EXPECT_THAT(titles(*favs), ElementsAre("b7", "b3"));
  ASSERT_EQ((*favs)[0].tags.size(), 2u);
  EXPECT_EQ((*favs)[0].tags[0].name, "t1");
  EXPECT_THAT((*favs)[1].tags, IsEmpty());

  auto none = get_favorites(db(), other);
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
}

TEST_F(BookmarksTest, ByTagMatchesTheNameAsTagsDoAndIncludesFolders) {
  const auto space = new_space();
  const auto other = new_space();
  auto a = link("a");
  a.tags = std::vector<std::string>{"Read"};
  make(a, space);
  auto f = folder("f");
  f.tags = std::vector<std::string>{"read", "more"};
  make(f, space);
  make(link("untagged"), space);
  auto o = link("o");
  o.tags = std::vector<std::string>{"Read"};
  make(o, other);
  get_or_create_tag(db(), "unused", space);

  // The lookup trims and ignores case, so "  READ\t" finds the tag made as "Read". It includes the
  // folder and skips the same tag name in the other space.
  auto got = get_bookmarks_by_tag(db(), "  READ\t", space);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_THAT(titles(*got), ElementsAre("f", "a"));  // last updated first
  EXPECT_EQ((*got)[0].tags.size(), 2u);

  auto unused = get_bookmarks_by_tag(db(), "unused", space);
  ASSERT_TRUE(unused);
  EXPECT_THAT(*unused, IsEmpty());
  // A tag with no bookmarks gives an empty list, while an unknown name is a not-found error.
  EXPECT_EQ(get_bookmarks_by_tag(db(), "nothing", space), fail(AppError::not_found("标签不存在")));
}

TEST_F(BookmarksTest, RowMappingByNameWithLenientFavoriteAndScreenshot) {
  const auto space = new_space();
  const auto b = make(link("odd"), space);
  ASSERT_TRUE(
      db().execute("UPDATE bookmarks SET is_favorite = 'yes', screenshot = x'00ff' WHERE id = ?1", {b.id}));

  // Columns in another order than the table's, plus extra ones.
  auto mapped = db().query_row("SELECT space_id, updated_at, *, 1 AS extra FROM bookmarks WHERE id = ?1",
                               {b.id}, row_to_bookmark);
  ASSERT_TRUE(mapped) << mapped.error().message;
  // A non-integer is_favorite maps to false and a blob screenshot to none; every other column is
  // found by name despite the reordering.
  EXPECT_FALSE(mapped->is_favorite);
  EXPECT_EQ(mapped->screenshot, std::nullopt);
  EXPECT_EQ(mapped->id, b.id);
  EXPECT_EQ(mapped->url, b.url);
  EXPECT_THAT(mapped->tags, IsEmpty());

  // A column other than those two fails the row.
  ASSERT_TRUE(db().execute("UPDATE bookmarks SET is_folder = 'no' WHERE id = ?1", {b.id}));
  auto bad = db().query_row("SELECT * FROM bookmarks WHERE id = ?1", {b.id}, row_to_bookmark);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "DATABASE_ERROR");
  // A wrong type in any other column fails the row as a database error.
  EXPECT_THAT(bad.error().message, ::testing::StartsWith("Invalid column type Text at index: "));
  // A row that lacks the mapped columns fails too.
  EXPECT_FALSE(db().query_row("SELECT id, title FROM bookmarks WHERE id = ?1", {b.id}, row_to_bookmark));
  // Removes the row, so its text is_folder is not left in the shared database.
  ASSERT_TRUE(db().execute("DELETE FROM bookmarks WHERE id = ?1", {b.id}));
}

TEST_F(BookmarksTest, ExistenceAndFolderProbes) {
  const auto space = new_space();
  const auto f = make(folder("f"), space);
  const auto b = make(link("b"), space);
  EXPECT_EQ(bookmark_exists(db(), f.id), true);
  EXPECT_EQ(bookmark_exists(db(), "nope"), false);
  EXPECT_EQ(is_folder(db(), f.id), true);
  EXPECT_EQ(is_folder(db(), b.id), false);
  // is_folder reports an unknown id as not found, whereas bookmark_exists just answers false.
  EXPECT_EQ(is_folder(db(), "nope"), fail(AppError::not_found("Bookmark not found")));
}

}  // namespace
}  // namespace quorvelline::store
