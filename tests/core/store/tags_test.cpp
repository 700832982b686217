/*
 * Tests the tag store against one encrypted database file shared by the whole suite and
 * initialised with the full schema. Each test creates spaces and bookmarks of its own, so tests
 * never see each other's rows. The tests check how tag names are trimmed and matched ignoring
 * ASCII case only, and how sync, rename, update, delete, cleanup and get-or-create stay inside one
 * space. They also check that reading tags for many bookmarks gives the same answer as reading
 * each bookmark alone, whether the list is chunked under the parameter limit, read in one pass, or
 * sought id by id.
 */
#include "core/store/tags.h"

#include <sqlcipher/sqlite3.h>
#include <stdlib.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/spaces.h"
#include "tests/core/store/store_test_util.h"

namespace quorvelline::store {
namespace {

using namespace testing_util;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TagsTest : public ::testing::Test {
 protected:
  // Runs once for the suite. If an ASSERT fails here, db_ stays null.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    setenv("XDG_DATA_HOME", dir_->path().c_str(), 1);  // keeps the trace out of the real data dir
    auto db = open_encrypted_db(*dir_ / "tags.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(init_db(*db));
    db_ = std::make_unique<Connection>(std::move(*db));
  }
  static void TearDownTestSuite() {
    db_.reset();
    dir_.reset();
  }

  Connection& db() { return *db_; }

  // Each test works in spaces of its own, so the shared file needs no cleaning.
  std::string new_space() {
    // The counter is static, so every space created in this process gets a distinct name.
    static int n = 0;
    auto s = create_space(db(), {"space " + std::to_string(++n), std::nullopt, std::nullopt});
    EXPECT_TRUE(s) << s.error().message;
    // On failure returns an empty id, letting the test go on and record more failed expectations.
    return s ? s->id : "";
  }

  std::string add_bookmark(const std::string& space, std::vector<std::string> tags = {}) {
    model::CreateBookmarkRequest req;
    req.title = "t";
    req.url = "https://example.com/";
    req.tags = std::move(tags);
    auto b = create_bookmark(db(), std::move(req), space);
    EXPECT_TRUE(b) << b.error().message;
    return b ? b->id : "";
  }

  std::vector<std::string> tag_names(const std::string& bookmark) {
    auto tags = get_tags_for_bookmark(db(), bookmark);
    EXPECT_TRUE(tags) << tags.error().message;
    std::vector<std::string> out;
    if (tags) {
      for (const auto& t : *tags) out.push_back(t.name);
    }
    return out;
  }

  std::vector<std::string> space_tags(const std::string& space) {
    return strings(db(), "SELECT name FROM tags WHERE space_id = ?1 ORDER BY name", {space});
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<Connection> db_;
};
std::unique_ptr<TempDir> TagsTest::dir_;
std::unique_ptr<Connection> TagsTest::db_;

TEST_F(TagsTest, SyncTrimsSkipsBlanksAndMatchesAsciiCaseOnly) {
  const auto space = new_space();
  const auto b = add_bookmark(space);

  // " Work " and "work" trim to names that differ only in ASCII case, so they make one tag, named
  // by the first spelling. "" and " \t" are blank and skipped.
  ASSERT_TRUE(sync_bookmark_tags(db(), b, {" Work ", "work", "", " \t"}, space));
  EXPECT_THAT(tag_names(b), ElementsAre("Work"));
  const auto first_id = strings(db(), "SELECT id FROM tags WHERE space_id = ?1", {space});

  // Later spellings link the tag that exists and keep its name.
  ASSERT_TRUE(sync_bookmark_tags(db(), b, {"WORK"}, space));
  EXPECT_THAT(tag_names(b), ElementsAre("Work"));
  EXPECT_EQ(strings(db(), "SELECT id FROM tags WHERE space_id = ?1", {space}), first_id);

  // NOCASE folds ASCII letters only: these are two tags.
  ASSERT_TRUE(sync_bookmark_tags(db(), b, {"Éclair", "éclair"}, space));
  EXPECT_THAT(tag_names(b), ElementsAre("Éclair", "éclair"));
}

TEST_F(TagsTest, SyncWithEmptyListUnlinksAndKeepsTagsAsOrphans) {
  const auto space = new_space();
  const auto b = add_bookmark(space, {"a", "b"});

  // An empty list unlinks every tag, but the tags stay in the space with a count of 0.
  ASSERT_TRUE(sync_bookmark_tags(db(), b, {}, space));
  EXPECT_THAT(tag_names(b), IsEmpty());
  auto all = get_all_tags(db(), space);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].count, 0);
  EXPECT_EQ((*all)[1].count, 0);
}

TEST_F(TagsTest, SyncRefusesUnknownSpaceOrBookmarkBeforeWriting) {
  const auto space = new_space();
  const auto b = add_bookmark(space, {"kept"});
  struct Case {
    std::string bookmark, space, message;
  };
  const std::vector<Case> cases = {
      {b, "no-such-space", "space_id 'no-such-space' 不存在"},
      {"no-such-bookmark", space, "bookmark_id 'no-such-bookmark' 不存在"},
  };
  // Both refusals are validation errors. The checks below show that no "new" tag was created and
  // that the old link survived, so nothing was written.
  for (const auto& c : cases) {
    auto r = sync_bookmark_tags(db(), c.bookmark, {"new"}, c.space);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AppError::validation(c.message));
  }
  EXPECT_THAT(tag_names(b), ElementsAre("kept"));
  EXPECT_THAT(space_tags(space), ElementsAre("kept"));
}

TEST_F(TagsTest, FailingSyncRollsBackToThePreviousLinks) {
  const auto space = new_space();
  const auto b = add_bookmark(space, {"old"});
  // The temporary trigger aborts only the insert of 'boom', which comes after 'fresh' in the list
  // given.
  ASSERT_TRUE(
      db().execute_batch("CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON main.tags WHEN NEW.name = 'boom' "
                         "BEGIN SELECT RAISE(ABORT, 'boom refused'); END"));

  auto r = sync_bookmark_tags(db(), b, {"fresh", "boom"}, space);
  // Dropped before any assertion, so a failing check cannot leave the trigger on the shared
  // connection.
  ASSERT_TRUE(db().execute_batch("DROP TRIGGER refuse_boom"));

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AppError::database("boom refused"));
  EXPECT_THAT(tag_names(b), ElementsAre("old"));
  EXPECT_THAT(space_tags(space), ElementsAre("old"));  // "fresh" went with the rollback
  // The failed sync has closed its own transaction as well as undoing its writes.
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(TagsTest, SyncInsideAnOpenTransactionIsRefused) {
  const auto space = new_space();
  const auto b = add_bookmark(space);
  // With this transaction open, the BEGIN inside sync is refused; tx rolls back when the test
  // ends.
  auto tx = db().transaction();
  ASSERT_TRUE(tx);
  auto r = sync_bookmark_tags(db(), b, {"x"}, space);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "DATABASE_ERROR");
}

// "three" is on all 3 bookmarks and comes first. Ties at 1 are ordered by name bytes: 'B' (0x42)
// before 'a' (0x61) before "one". An unknown space gives an empty list, not an error.
TEST_F(TagsTest, AllTagsOrderByCountThenNameBytes) {
  const auto space = new_space();
  add_bookmark(space, {"three", "one", "B"});
  add_bookmark(space, {"three", "a"});
  add_bookmark(space, {"three"});
  auto all = get_all_tags(db(), space);
  ASSERT_TRUE(all);
  std::vector<std::pair<std::string, int>> got;
  for (const auto& t : *all) got.emplace_back(t.name, t.count);
  EXPECT_THAT(got, ElementsAre(std::pair<std::string, int>{"three", 3}, std::pair<std::string, int>{"B", 1},
                               std::pair<std::string, int>{"a", 1}, std::pair<std::string, int>{"one", 1}));

  auto none = get_all_tags(db(), "no-such-space");
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
}

TEST_F(TagsTest, RenameStaysInsideItsSpace) {
  const auto a = new_space();
  const auto other = new_space();
  add_bookmark(a, {"Work", "Home"});
  add_bookmark(other, {"Work", "Job"});

  struct Case {
    std::string old_name, new_name;
    Result<std::int32_t> want;
    std::vector<std::string> tags_after;
  };
  const std::vector<Case> cases = {
      {"Work", " ", fail(AppError::validation("标签名称不能为空")), {"Home", "Work"}},
      {"work", "HOME", fail(AppError::validation("标签名称已存在")), {"Home", "Work"}},
      {"absent", "x", 0, {"Home", "Work"}},
      {" work ", "WORK", 1, {"Home", "WORK"}},  // a change of case alone passes
      {"WORK", " Job ", 1, {"Home", "Job"}},    // "Job" of the other space is no conflict
  };
  // The cases run in order on the same tags, each starting from the state the previous one left. A
  // blank new name and a name taken ignoring case ("HOME" against Home) are refused, an absent old
  // name changes 0 rows, and old names are trimmed and matched ignoring case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old_name + " -> " + c.new_name);
    EXPECT_EQ(rename_tag(db(), c.old_name, c.new_name, a), c.want);
    EXPECT_EQ(space_tags(a), c.tags_after);
  }
  EXPECT_THAT(space_tags(other), ElementsAre("Job", "Work"));
}

TEST_F(TagsTest, UpdateNameAndColour) {
  const auto space = new_space();
  const auto other = new_space();
  add_bookmark(space, {"Red", "Blue"});
  add_bookmark(other, {"Green"});
  // Each space holds just one tag named Red or one tag at all, so index 0 is the only row.
  const auto red = strings(db(), "SELECT id FROM tags WHERE name = 'Red' AND space_id = ?1", {space})[0];
  const auto green = strings(db(), "SELECT id FROM tags WHERE space_id = ?1", {other})[0];

  struct Case {
    std::string label, id;
    model::UpdateTagRequest req;
    std::optional<AppError> error;
    std::string name;
    std::optional<std::string> color;
  };
  const std::vector<Case> cases = {
      {"colour set", red, {std::nullopt, "#f00"}, {}, "Red", "#f00"},
      {"no colour keeps it", red, {" Crimson ", std::nullopt}, {}, "Crimson", "#f00"},
      {"empty colour clears", red, {std::nullopt, ""}, {}, "Crimson", std::nullopt},
      {"case-only change", red, {"CRIMSON", std::nullopt}, {}, "CRIMSON", std::nullopt},
      {"taken in any case",
       red,
       {"blue", "#00f"},
       AppError::validation("标签名称已存在"),
       "CRIMSON",
       std::nullopt},
      {"tag of another space",
       green,
       {"x", std::nullopt},
       AppError::not_found("标签不存在"),
       "",
       std::nullopt},
      {"unknown id", "nope", {"x", std::nullopt}, AppError::not_found("标签不存在"), "", std::nullopt},
  };
  // The cases run in sequence on one tag. A name is trimmed; a missing colour keeps the stored
  // one, and an empty colour clears it to NULL. A refused rename to "blue" writes neither its name
  // nor "#00f", which the stored row at the end confirms. A tag from another space is reported as
  // not found, just like an unknown id.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = update_tag(db(), c.id, c.req, space);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->id, c.id);
      EXPECT_EQ(r->name, c.name);
      EXPECT_EQ(r->color, c.color);
    }
  }
  auto stored = strings(db(), "SELECT name || ':' || ifnull(color, 'NULL') FROM tags WHERE id = ?1", {red});
  EXPECT_THAT(stored, ElementsAre("CRIMSON:NULL"));
  EXPECT_THAT(space_tags(other), ElementsAre("Green"));
}

TEST_F(TagsTest, DeleteCountsBookmarksAndLeavesOtherSpaces) {
  const auto space = new_space();
  const auto other = new_space();
  const auto b1 = add_bookmark(space, {"Work", "keep"});
  const auto b2 = add_bookmark(space, {"work"});
  add_bookmark(space, {"WORK"});
  const auto o = add_bookmark(other, {"Work"});

  // " wOrK " trims and folds onto the one tag shared by the three bookmarks, so the result 3
  // counts unlinked bookmarks. The tag itself is removed, and "Work" in the other space is
  // untouched.
  EXPECT_EQ(delete_tag(db(), " wOrK ", space), 3);
  EXPECT_THAT(tag_names(b1), ElementsAre("keep"));
  EXPECT_THAT(tag_names(b2), IsEmpty());
  EXPECT_THAT(space_tags(space), ElementsAre("keep"));
  EXPECT_THAT(tag_names(o), ElementsAre("Work"));

  // A name with no tag, and an empty name, both give 0 rather than an error.
  EXPECT_EQ(delete_tag(db(), "absent", space), 0);
  EXPECT_EQ(delete_tag(db(), "", space), 0);
}

TEST_F(TagsTest, CleanupRemovesOnlyThisSpacesOrphans) {
  const auto space = new_space();
  const auto other = new_space();
  const auto b = add_bookmark(space, {"gone1", "gone2", "stays"});
  const auto o = add_bookmark(other, {"orphan elsewhere"});
  // These syncs leave gone1 and gone2 orphaned in space and "orphan elsewhere" orphaned in other.
  ASSERT_TRUE(sync_bookmark_tags(db(), b, {"stays"}, space));
  ASSERT_TRUE(sync_bookmark_tags(db(), o, {}, other));

  // Only this space's two orphans go; a second run finds none and returns 0.
  EXPECT_EQ(cleanup_orphan_tags(db(), space), 2);
  EXPECT_THAT(space_tags(space), ElementsAre("stays"));
  EXPECT_THAT(space_tags(other), ElementsAre("orphan elsewhere"));
  EXPECT_EQ(cleanup_orphan_tags(db(), space), 0);
}

TEST_F(TagsTest, GetOrCreateTagRefusesBlankNamesAndUnknownSpaces) {
  const auto space = new_space();
  EXPECT_EQ(get_or_create_tag(db(), "  ", space), fail(AppError::validation("标签名不能为空")));
  EXPECT_EQ(get_or_create_tag(db(), "x", "missing"),
            fail(AppError::validation("space_id 'missing' 不存在，无法创建标签")));
  // The name is stored trimmed, and "NEW" resolves to the same id instead of creating another tag.
  auto id = get_or_create_tag(db(), " New ", space);
  ASSERT_TRUE(id);
  EXPECT_EQ(get_or_create_tag(db(), "NEW", space), *id);
  EXPECT_THAT(space_tags(space), ElementsAre("New"));
}

class TagsForBookmarksTest : public TagsTest {
 protected:
  void SetUp() override {
    space_ = new_space();
    // Bookmark i gets i % 3 + 1 tags counting down from 'c': i=0 gives {c}, i=1 gives {c,b}, i=2
    // gives {c,b,a}, and the pattern repeats up to i=6.
    for (int i = 0; i < 7; ++i) {
      std::vector<std::string> tags;
      for (int t = 0; t <= i % 3; ++t) tags.push_back(std::string(1, static_cast<char>('c' - t)));
      ids_.push_back(add_bookmark(space_, tags));
    }
    untagged_ = add_bookmark(space_);
  }

  // The batch map must have exactly one key per distinct requested id, with repeats collapsing,
  // and each value must equal the single-bookmark read.
  void expect_batch(const std::vector<std::string>& ask) {
    auto got = get_tags_for_bookmarks(db(), ask);
    ASSERT_TRUE(got) << got.error().message;
    std::set<std::string> distinct(ask.begin(), ask.end());
    EXPECT_EQ(got->size(), distinct.size());
    for (const auto& id : distinct) {
      ASSERT_EQ(got->count(id), 1u) << id;
      auto one = get_tags_for_bookmark(db(), id);
      ASSERT_TRUE(one);
      EXPECT_EQ(got->at(id), *one) << id;
    }
  }

  std::string space_;
  std::vector<std::string> ids_;
  std::string untagged_;
};

TEST_F(TagsForBookmarksTest, EveryRequestedIdIsAKeyWithItsTagsByName) {
  auto empty = get_tags_for_bookmarks(db(), {});
  ASSERT_TRUE(empty);
  EXPECT_THAT(*empty, IsEmpty());

  // ids_[2] was tagged c, b, a and reads back ordered a, b, c. Untagged and unknown ids still
  // appear as keys, with empty lists.
  auto got = get_tags_for_bookmarks(db(), {ids_[2], untagged_, "unknown"});
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  std::vector<std::string> names;
  for (const auto& t : got->at(ids_[2])) names.push_back(t.name);
  EXPECT_THAT(names, ElementsAre("a", "b", "c"));
  EXPECT_THAT(got->at(untagged_), IsEmpty());
  EXPECT_THAT(got->at("unknown"), IsEmpty());
}

TEST_F(TagsForBookmarksTest, ListsBeyondTheParameterLimitAreReadInChunks) {
  std::vector<std::string> ask = ids_;
  ask.push_back(untagged_);
  ask.push_back(ids_[0]);  // a repeat that lands in another chunk
  ask.push_back(ids_[4]);
  sqlite3* h = db().handle();
  // A limit of 3 variables forces the ten requested ids into several chunks, so the repeated ids
  // fall in different ones. The check is then repeated with the saved limit restored.
  const int saved = sqlite3_limit(h, SQLITE_LIMIT_VARIABLE_NUMBER, 3);
  expect_batch(ask);
  sqlite3_limit(h, SQLITE_LIMIT_VARIABLE_NUMBER, saved);
  expect_batch(ask);
}

TEST_F(TagsForBookmarksTest, LongListsAreReadInOnePassWithTheSameAnswer) {
  std::vector<std::string> ask;
  // 6000 unknown ids around the real ones make this list 6009 long.
  for (int i = 0; i < 6000; ++i) ask.push_back("missing-" + std::to_string(i));
  ask.insert(ask.begin() + 10, ids_.begin(), ids_.end());
  ask.push_back(untagged_);
  ask.push_back(ids_[1]);
  expect_batch(ask);
}

TEST_F(TagsForBookmarksTest, LongRecordListsGetTheirTagsFromOnePass) {
  std::vector<model::Bookmark> list(kSeekLimit + 1);
  for (std::size_t i = 0; i < list.size(); ++i) list[i].id = "missing-" + std::to_string(i);
  // Every third record holds a real bookmark id; the rest are unknown.
  for (std::size_t i = 0; i < ids_.size(); ++i) list[i * 3].id = ids_[i];
  list.back().id = untagged_;
  // attach_tags must replace this stale tag with the stored tags of "missing-1", which has none.
  list[1].tags = {{"stale", "stale", std::nullopt, "x"}};
  ASSERT_TRUE(attach_tags(db(), list));
  for (const auto& b : list) {
    auto one = get_tags_for_bookmark(db(), b.id);
    ASSERT_TRUE(one);
    EXPECT_EQ(b.tags, *one) << b.id;
  }
}

TEST_F(TagsForBookmarksTest, LongListsFailOnlyOnTheBadRowsTheyNeed) {
  // Rows no writer of ours makes, in another space: a tag whose name is a blob, linked to one
  // bookmark there; a tag whose id is a blob; a link whose bookmark id is a blob.
  const std::string other = new_space();
  const std::string hurt = add_bookmark(other);
  // Foreign keys are off only while the rows that break them are inserted.
  ASSERT_TRUE(db().execute("PRAGMA foreign_keys = OFF"));
  ASSERT_TRUE(
      db().execute_batch("INSERT INTO tags (id, name, color, space_id, created_at) VALUES\n"
                         "  ('bad-name-tag', X'00', NULL, '" +
                         other +
                         "', 'x'),\n"
                         "  (X'01', 'blob id', NULL, '" +
                         other +
                         "', 'x');\n"
                         "INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES ('" +
                         hurt +
                         "', 'bad-name-tag'),\n"
                         "  (X'02', 'bad-name-tag');"));
  ASSERT_TRUE(db().execute("PRAGMA foreign_keys = ON"));
  // The destructor removes the bad rows even when an assertion ends the test early, so the shared
  // database is clean for later tests.
  struct Cleanup {
    Connection& db;
    ~Cleanup() {
      EXPECT_TRUE(
          db.execute_batch("DELETE FROM bookmark_tags WHERE tag_id = 'bad-name-tag';\n"
                           "DELETE FROM tags WHERE id IN ('bad-name-tag', X'01');"));
    }
  } cleanup{db()};

  std::vector<std::string> ask;
  for (std::size_t i = 0; i <= kSeekLimit; ++i) ask.push_back("missing-" + std::to_string(i));
  ask.insert(ask.end(), ids_.begin(), ids_.end());
  ask.push_back(untagged_);
  // None of the requested ids touches the bad rows, so both the batch read and attach_tags must
  // succeed.
  expect_batch(ask);
  std::vector<model::Bookmark> list(ask.size());
  for (std::size_t i = 0; i < ask.size(); ++i) list[i].id = ask[i];
  ASSERT_TRUE(attach_tags(db(), list));
  // ask ends with the seven ids_ and then untagged_, so index ask.size() - 2 - i walks ids_
  // backwards; each of them has at least one tag.
  for (std::size_t i = 0; i < ids_.size(); ++i) EXPECT_FALSE(list[ask.size() - 2 - i].tags.empty());

  // The bookmark that carries the bad tag fails, short list or long.
  EXPECT_FALSE(get_tags_for_bookmark(db(), hurt));
  EXPECT_FALSE(get_tags_for_bookmarks(db(), {hurt}));
  // Once hurt is requested, its blob-named tag makes the long read fail with a database error.
  ask.push_back(hurt);
  auto long_list = get_tags_for_bookmarks(db(), ask);
  ASSERT_FALSE(long_list);
  EXPECT_EQ(long_list.error().code, "DATABASE_ERROR");
}

TEST_F(TagsForBookmarksTest, EveryOneOfThousandsOfLinkedBookmarksFindsItsOwnTags) {
  // Enough linked ids that lookups in the one-pass index collide and have to probe on; and links
  // enough that a list of them all, though longer than kSeekLimit, seeks each id's links instead,
  // while the same list padded beyond link_seek_limit reads the one pass.
  for (char c = 'd'; c <= 'i'; ++c) ASSERT_TRUE(get_or_create_tag(db(), std::string(1, c), space_));
  // Inserts bookmarks many-1 to many-6000 and links each one to every tag where (number + code
  // point of the name) % 3 != 0. The space holds the nine consecutive letters a to i, whose code
  // points fall into each remainder three times, so every bookmark gets exactly 6 tags.
  ASSERT_TRUE(db().execute_batch(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)\n"
      "INSERT INTO bookmarks (id, title, is_folder, sort_order, created_at, updated_at, space_id)\n"
      "SELECT printf('many-%d', i), 't', 0, i, 'x', 'x', '" +
      space_ +
      "' FROM n;\n"
      "INSERT INTO bookmark_tags (bookmark_id, tag_id)\n"
      "SELECT b.id, t.id FROM bookmarks b JOIN tags t ON t.space_id = b.space_id\n"
      "WHERE b.id LIKE 'many-%' AND (CAST(substr(b.id, 6) AS INTEGER) + unicode(t.name)) % 3 != 0"));
  std::vector<model::Bookmark> list;
  // Ids many-0 and many-6001 do not exist, so 6000 of these 6002 records are linked, as checked
  // below.
  for (int i = 0; i <= 6001; ++i) list.emplace_back().id = "many-" + std::to_string(i);
  const std::size_t limit = link_seek_limit(db());
  ASSERT_GT(list.size(), kSeekLimit);
  ASSERT_LT(list.size(), limit);
  std::vector<model::Bookmark> padded = list;
  while (padded.size() <= limit) padded.emplace_back().id = "missing-" + std::to_string(padded.size());
  for (auto* l : {&list, &padded}) {
    SCOPED_TRACE(l->size());
    ASSERT_TRUE(attach_tags(db(), *l));
    std::size_t linked = 0;
    std::vector<std::string> ask;
    for (const auto& b : *l) {
      auto one = get_tags_for_bookmark(db(), b.id);
      ASSERT_TRUE(one);
      ASSERT_EQ(b.tags, *one) << b.id;
      linked += !b.tags.empty();
      ask.push_back(b.id);
    }
    EXPECT_EQ(linked, 6000u);
    expect_batch(ask);
  }
}

}  // namespace
}  // namespace quorvelline::store
