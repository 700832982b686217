// The read indexes and the statements written for them change how the reads run, never what they answer.
// On one library full of edge cases: the tag counts and the statistics against the plain statements
// they stand for, and every list whose plan the indexes change against the same list read with the
// indexes dropped or with statistics that do not know them (rows with equal times or places must keep
// their order).

#include <sqlcipher/sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/model/json_forms.h"
#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/db.h"
#include "core/store/host_queries.h"
#include "core/store/tags.h"
#include "tests/core/store/store_test_util.h"

namespace quorvelline::store {
namespace {

using namespace testing_util;

// These are the six indexes that the list test drops and rebuilds through create_read_indexes and
// migrate_count_indexes. The statistics tests delete their rows from sqlite_stat1.
const std::vector<std::string> kLargeLibraryIndexes = {
    "idx_bookmarks_folders",     "idx_bookmarks_space_created", "idx_bookmarks_described",
    "idx_bookmarks_space_items", "idx_bookmarks_space_links",   "idx_bookmarks_space_parents"};

// Every test reads one file seeded once. A test that adds rows takes them back, through a
// savepoint or the Restore guard, so the other tests' expected numbers hold in any order.
class ReadIndexes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    setenv("XDG_DATA_HOME", dir_->path().c_str(), 1);
    auto db = open_encrypted_db(*dir_ / "reads.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(init_db(*db));
    // The read indexes are built on top of init_db's schema before seeding, and every list is
    // compared from this state.
    create_read_indexes(*db);
    db_ = std::make_unique<Connection>(std::move(*db));
    // init_db creates the default space, so its id is read back from the file. at(0) throws if
    // there is none.
    space_ = strings(*db_, "SELECT id FROM spaces WHERE is_default = 1").at(0);
    seed();
  }
  static void TearDownTestSuite() {
    db_.reset();
    dir_.reset();
  }

  // Tags on folders and on another space's bookmarks, names equal but for case in two spaces, a tag
  // without links, links to a missing bookmark and to a missing tag, descriptions NULL, empty and
  // blank, favourite folders, an odd is_folder value, and many rows with equal times whose ids are
  // not in row order.
  static void seed() {
    // The default space's id as a quoted SQL literal, spliced into the seeding script.
    const std::string d = "'" + space_ + "'";
    // Foreign keys are off during the script so it can store links to the absent bookmark 'ghost'
    // and the absent tag 'missing'. The script turns them back on at its end.
    std::string sql =
        "PRAGMA foreign_keys = OFF;\n"
        "INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
        "VALUES ('other', 'Other', 0, 1, 'x', 'x');\n"
        "INSERT INTO tags (id, name, color, space_id, created_at) VALUES "
        "('t1', 'Work', '#111', " +
        d + ", 'c1'), ('t2', 'alpha', NULL, " + d + ", 'c2'), ('t4', 'orphan', NULL, " + d +
        ", 'c4'), ('t5', 'Zed', NULL, " + d +
        ", 'c5'), ('t3', 'work', NULL, 'other', 'c3'), ('t6', 'zed', NULL, 'other', 'c6');\n";
    // parent, desc and space arrive as SQL text, either a quoted literal or NULL, so the caller
    // chooses between NULL, '' and ' '. Only a folder value of 1 gets a NULL url, so the odd value
    // 2 still has a URL. Every sort_order is 0.
    auto row = [](const std::string& id, const std::string& parent, int folder, const std::string& desc,
                  int favorite, const std::string& created, const std::string& updated,
                  const std::string& space) {
      return "INSERT INTO bookmarks (id, parent_id, title, url, description, is_folder, is_favorite, "
             "sort_order, "
             "created_at, updated_at, space_id) VALUES ('" +
             id + "', " + parent + ", 'T " + id + "', " +
             (folder == 1 ? "NULL" : "'https://x.example/" + id + "'") + ", " + desc + ", " +
             std::to_string(folder) + ", " + std::to_string(favorite) + ", 0, '" + created + "', '" +
             updated + "', " + space + ");\n";
    };
    sql += row("f1", "NULL", 1, "'folder notes'", 1, "2024-01-01", "2024-01-05", d);
    sql += row("f2", "'f1'", 1, "NULL", 0, "2024-01-02", "2024-01-05", d);
    sql += row("b1", "'f1'", 0, "'x'", 1, "2024-01-03", "2024-01-04", d);
    sql += row("b2", "'f2'", 0, "''", 0, "2024-01-03", "2024-01-04", d);
    sql += row("b3", "NULL", 0, "' '", 1, "2024-01-04", "2024-01-04", d);
    // b4's is_folder of 2 matches neither is_folder = 0 nor is_folder = 1, so it counts as neither
    // a bookmark nor a folder.
    sql += row("b4", "NULL", 2, "'odd kind'", 0, "2024-01-04", "2024-01-03", d);
    sql += row("o1", "NULL", 0, "'theirs'", 1, "2024-01-03", "2024-01-03", "'other'");
    sql += row("o2", "NULL", 1, "NULL", 0, "2024-01-03", "2024-01-03", "'other'");
    // Equal times, ids in falling order as rows rise.
    for (int i = 40; i > 0; --i) {
      // i runs from 40 down to 1, so ids m140 to m101 are inserted in falling order while their
      // rowids rise.
      const std::string id = "m" + std::to_string(100 + i);
      // For i = 40 the row gets parent f2 (40 % 3 is 1), description 'm' (40 % 4 is 0), the
      // favourite mark (40 % 5 is 0) and created '2024-02-00'. Thirteen rows, those with i a
      // multiple of 3, sit at the root. Ten have a description and eight are favourites. The
      // created times take only two values, so ties are everywhere.
      sql += row(id, i % 3 ? "'f2'" : "NULL", 0, i % 4 ? "NULL" : "'m'", i % 5 == 0,
                 "2024-02-0" + std::to_string(i % 2), "2024-03-01", d);
    }
    // The links include one from this space's b2 to the other space's tag t3, links to the absent
    // 'ghost' and 'missing', one to the folder f1, and one to b4 of the odd kind.
    sql +=
        "INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES ('b1', 't1'), ('b1', 't2'), ('b2', 't3'), "
        "('f1', 't1'), ('o1', 't1'), ('ghost', 't2'), ('b3', 'missing'), ('m120', 't5'), ('m121', 't5'), "
        "('m101', 't6'), ('b4', 't2');\n"
        "PRAGMA foreign_keys = ON;\n";
    auto r = db_->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().message;
  }

  // One line per tag as id|name|color|count, with NULL written out, so two lists compare as text,
  // order included.
  static std::string tag_rows(const std::vector<model::TagInfo>& tags) {
    std::string out;
    for (const auto& t : tags)
      out += t.id + "|" + t.name + "|" + t.color.value_or("NULL") + "|" + std::to_string(t.count) + "\n";
    return out;
  }

  // Compact JSON of the whole list compares every field and the order of the rows. A failed read
  // records a failure and yields an empty string.
  static std::string text(const Result<std::vector<model::Bookmark>>& list) {
    EXPECT_TRUE(list) << list.error().message;
    return list ? json::dump_compact(model::to_json(*list)) : "";
  }

  // Every list whose plan the indexes change, as JSON text.
  static std::vector<std::string> lists(const std::string& space) {
    Connection& db = *db_;
    // The three searches differ in their query text and in the fields after it. The one on "m1" is
    // aimed at the m rows, whose equal times make the tie order decide the answer.
    const model::SearchParams any{"", std::nullopt, std::nullopt, 100, std::nullopt};
    const model::SearchParams folders_too{"T", true, std::nullopt, 100, std::nullopt};
    const model::SearchParams paged{"m1", false, std::nullopt, 7, 3};
    return {text(get_bookmarks_by_parent(db, std::nullopt, space)),
            text(get_bookmarks_by_parent(db, std::string_view("f2"), space)),
            text(get_all_bookmarks(db, space, true)),
            text(get_all_bookmarks(db, space, false)),
            text(get_recently_added(db, space)),
            text(get_favorites(db, space)),
            text(get_bookmarks_by_tag(db, "zed", space)),
            text(search_bookmarks(db, space, any)),
            text(search_bookmarks(db, space, folders_too)),
            text(search_bookmarks(db, space, paged))};
  }

  static std::unique_ptr<TempDir> dir_;
  static std::unique_ptr<Connection> db_;
  static std::string space_;
};
std::unique_ptr<TempDir> ReadIndexes::dir_;
std::unique_ptr<Connection> ReadIndexes::db_;
std::string ReadIndexes::space_;

// For the default space the plain counts are: t1 3 (b1, f1 and the other space's o1), t2 3 (b1,
// ghost, b4), t5 2 and t4 0. 'Work' precedes 'alpha' at 3 because the names compare by byte value.
TEST_F(ReadIndexes, TagCountsAreThoseOfTheJoinOverBookmarks) {
  // The unknown space "nope" checks that the empty answers match too.
  for (const std::string& space : {space_, std::string("other"), std::string("nope")}) {
    SCOPED_TRACE(space);
    auto tags = get_all_tags(*db_, space);
    ASSERT_TRUE(tags) << tags.error().message;
    // The plain statement joins links to bookmarks of any space, counts the link rows, and orders
    // by count and then by name.
    auto plain = db_->query_map(
        "SELECT t.id, t.name, t.color, COUNT(bt.bookmark_id) as count\n"
        "FROM tags t\n"
        "LEFT JOIN bookmark_tags bt ON t.id = bt.tag_id\n"
        "LEFT JOIN bookmarks b ON bt.bookmark_id = b.id\n"
        "WHERE t.space_id = ?1\n"
        "GROUP BY t.id\n"
        "ORDER BY count DESC, t.name ASC",
        {space}, [](const Row& r) -> Result<model::TagInfo> {
          return model::TagInfo{*r.get<std::string>(0), *r.get<std::string>(1),
                                *r.get<std::optional<std::string>>(2), *r.get<std::int32_t>(3)};
        });
    ASSERT_TRUE(plain) << plain.error().message;
    // Comparing the rendered text checks ids, names, colours, counts and order at once.
    EXPECT_EQ(tag_rows(*tags), tag_rows(*plain));
  }
  // The link to a missing bookmark counts, as the left join keeps it.
  EXPECT_EQ(tag_rows(*get_all_tags(*db_, space_)),
            "t1|Work|#111|3\nt2|alpha|NULL|3\nt5|Zed|NULL|2\nt4|orphan|NULL|0\n");
}

// get_bookmark_stats and count_bookmarks_by_parent are checked against plain COUNT statements for
// the default space, the other space and an unknown one.
TEST_F(ReadIndexes, StatisticsAreThoseOfThePlainCounts) {
  const std::vector<std::pair<std::string, std::string>> plain = {
      {"favorites",
       "SELECT COUNT(*) FROM bookmarks WHERE is_favorite = 1 AND is_folder = 0 AND space_id = ?1"},
      {"totalBookmarks", "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1"},
      {"totalFolders", "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 1 AND space_id = ?1"},
      {"withDescription",
       "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND description IS NOT NULL AND "
       "description != ''"},
      {"withTags",
       "SELECT COUNT(DISTINCT b.id) FROM bookmarks b INNER JOIN bookmark_tags bt ON b.id = bt.bookmark_id "
       "WHERE b.is_folder = 0 AND b.space_id = ?1"},
  };
  for (const std::string& space : {space_, std::string("other"), std::string("nope")}) {
    SCOPED_TRACE(space);
    auto stats = get_bookmark_stats(*db_, space);
    ASSERT_TRUE(stats) << stats.error().message;
    BookmarkStats want;
    // Each name in the plain list becomes a key of want, so the comparison also fails on a missing
    // or an extra statistic.
    for (const auto& [name, sql] : plain) want[name] = static_cast<std::int32_t>(count(*db_, sql, {space}));
    EXPECT_EQ(*stats, want);

    auto folders = count_bookmarks_by_parent(*db_, space);
    ASSERT_TRUE(folders) << folders.error().message;
    // The root count is always written first, followed by one line per parent in the order
    // by_parent yields them.
    std::string got = "root " + std::to_string(folders->root) + "\n";
    for (const auto& [parent, n] : folders->by_parent) got += parent + " " + std::to_string(n) + "\n";
    std::string plain_folders;
    for (const auto& row :
         strings(*db_,
                 "SELECT coalesce(parent_id, 'root') || ' ' || COUNT(*) FROM bookmarks "
                 "WHERE space_id = ?1 AND is_folder = 0 GROUP BY parent_id ORDER BY parent_id",
                 {space}))
      plain_folders += row + "\n";
    // The plain GROUP BY gives no root line when a space has no link at the top level. When
    // present, its NULL group sorts first. So "root 0" is added in front when missing, and for
    // "nope" the whole answer becomes "root 0".
    if (plain_folders.rfind("root ", 0) != 0) plain_folders.insert(0, "root 0\n");
    EXPECT_EQ(got, plain_folders);
  }
  // Traced: the 43 links are b1, b2, b3 and the 40 m rows, b4 being neither kind. The 10
  // favourites are b1, b3 and the eight m rows with i a multiple of 5. The 12 descriptions are
  // b1's 'x', b3's blank ' ' and ten m rows, but not b2's ''. The 6 tagged links are b1, b2, b3,
  // m101, m120 and m121.
  EXPECT_EQ(*get_bookmark_stats(*db_, space_), (BookmarkStats{{"favorites", 10},
                                                              {"totalBookmarks", 43},
                                                              {"totalFolders", 2},
                                                              {"withDescription", 12},
                                                              {"withTags", 6}}));
}

// get_bookmarks_by_tag is compared with the plain join read through list_with_tags. Both order by
// updated_at, which ties for every m row, so the tie order must agree as well.
TEST_F(ReadIndexes, BookmarksOfATagAreThoseOfThePlainJoin) {
  // Many rows of equal times linked in an order other than their row order, and a link from the
  // other space; taken back at the end.
  ASSERT_TRUE(db_->execute_batch(
      "SAVEPOINT by_tag;\n"
      "INSERT INTO bookmark_tags (bookmark_id, tag_id) SELECT id, 't2' FROM bookmarks WHERE id LIKE 'm%' "
      "ORDER BY id;\n"
      "INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES ('o1', 't2'), ('o2', 't6');"));
  // Each space holds its own tag of a name that differs only by case, and several names are asked
  // in a case other than the stored one.
  const std::vector<std::pair<std::string, std::string>> asked = {{"alpha", space_}, {"zed", space_},
                                                                  {"Work", space_},  {"orphan", space_},
                                                                  {"work", "other"}, {"zed", "other"}};
  for (const auto& [name, space] : asked) {
    SCOPED_TRACE(name + " in " + space);
    // The tag is looked up by name regardless of case within the space, so "zed" yields t5 here
    // and t6 in 'other'. at(0) throws if there is none.
    const std::string tag =
        strings(*db_, "SELECT id FROM tags WHERE name = ?1 COLLATE NOCASE AND space_id = ?2", {name, space})
            .at(0);
    const std::string plain = text(list_with_tags(*db_,
                                                  "SELECT b.* FROM bookmarks b\n"
                                                  "INNER JOIN bookmark_tags bt ON b.id = bt.bookmark_id\n"
                                                  "WHERE bt.tag_id = ?1 AND b.space_id = ?2\n"
                                                  "ORDER BY b.updated_at DESC",
                                                  {tag, space}));
    // Equal text means the same rows in the same order, ties included.
    EXPECT_EQ(text(get_bookmarks_by_tag(*db_, name, space)), plain);
  }
  // t2 has 44 links: the seeded b1, ghost and b4, the 40 m rows, and o1. This shows the
  // savepoint's inserts are in place before the rollback.
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM bookmark_tags WHERE tag_id = 't2'"), 44);
  // ROLLBACK TO undoes the added links and RELEASE closes the savepoint, leaving the seeded links.
  ASSERT_TRUE(db_->execute_batch("ROLLBACK TO by_tag; RELEASE by_tag;"));
}

// With the indexes dropped the engine must choose other plans. Equal JSON then shows that the
// indexes change only the plan, rows with equal times included.
TEST_F(ReadIndexes, ListsAnswerTheSameWithoutTheIndexes) {
  for (const std::string& space : {space_, std::string("other")}) {
    SCOPED_TRACE(space);
    const auto with = lists(space);
    for (const auto& name : kLargeLibraryIndexes) ASSERT_TRUE(db_->execute("DROP INDEX " + name));
    const auto without = lists(space);
    // Both builders run, so the file has every index again before the next space or test.
    create_read_indexes(*db_);
    ASSERT_TRUE(migrate_count_indexes(*db_));
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i], without[i]) << "list " << i;
  }
  // After two rounds of dropping and rebuilding, 13 index names match the pattern, so no dropped
  // index stayed missing.
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_bookmarks_%'"), 13);
}

TEST_F(ReadIndexes, ListsAnswerTheSameWhereStatisticsPredateTheIndexes) {
  // A file analysed before the read indexes were built holds statistics for every index but them.
  for (const std::string& space : {space_, std::string("other")}) {
    SCOPED_TRACE(space);
    const auto plain = lists(space);
    // ANALYZE first writes statistics for every index, and the rows of the six read indexes are
    // then deleted from sqlite_stat1.
    std::string forget = "ANALYZE;\nDELETE FROM sqlite_stat1 WHERE idx IN (";
    for (const auto& name : kLargeLibraryIndexes) forget += "'" + name + "',";
    // The trailing comma after the last name is overwritten with the closing parenthesis.
    forget.back() = ')';
    // ANALYZE sqlite_schema makes the engine load the statistics table as edited. Without it, the
    // connection keeps planning from the statistics it had read before.
    ASSERT_TRUE(db_->execute_batch(forget + ";\nANALYZE sqlite_schema;"));
    const auto analysed = lists(space);
    // All statistics are deleted and reloaded, so the next space and later tests plan without any.
    ASSERT_TRUE(db_->execute_batch("DELETE FROM sqlite_stat1;\nANALYZE sqlite_schema;"));
    ASSERT_EQ(plain.size(), analysed.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], analysed[i]) << "list " << i;
  }
}

// The engine's plan for a statement, one step a line; its parameters stay unbound.
std::vector<std::string> query_plan(Connection& db, const std::string& sql) {
  std::vector<std::string> steps;
  sqlite3_stmt* st = nullptr;
  const std::string explain = "EXPLAIN QUERY PLAN " + sql;
  EXPECT_EQ(sqlite3_prepare_v2(db.handle(), explain.c_str(), -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.handle());
  // Column 3 of an EXPLAIN QUERY PLAN row is the step's text. If prepare failed, st stays null,
  // the loop does not run, and the empty plan fails the caller's comparison.
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW)
    steps.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
  sqlite3_finalize(st);
  return steps;
}

// find_bookmark_by_url must answer with u2, the lowest rowid carrying the URL, together with its
// one tag.
TEST_F(ReadIndexes, ByUrlLookupsSeekTheUrlIndexWithOrWithoutStatistics) {
  // The same URL twice in one space and once in the other, rows of the space both before and
  // after them; taken back at the end.
  ASSERT_TRUE(db_->execute_batch(
      "SAVEPOINT by_url;\n"
      "INSERT INTO bookmarks (id, title, url, sort_order, created_at, updated_at, space_id) VALUES "
      "('u2', 'second', 'https://twice.example/', 9, 'c', 'u', '" +
      space_ + "'), ('u1', 'first', 'https://twice.example/', 8, 'c', 'u', '" + space_ +
      "'), ('u3', 'theirs', 'https://twice.example/', 0, 'c', 'u', 'other');\n"
      "INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES ('u2', 't1');\n"));
  // The copies "u2-again" and "u1-again" add two more rows with the URL, later in rowid order.
  for (const char* id : {"u2", "u1"}) {
    ASSERT_TRUE(
        db_->execute("INSERT INTO bookmarks (id, title, url, sort_order, created_at, updated_at, "
                     "space_id) SELECT id || '-again', title, url, sort_order, created_at, "
                     "updated_at, space_id FROM bookmarks WHERE id = ?1",
                     {id}));
  }

  // Statistics the engine may find in a file. The app never writes any; another tool may have,
  // at any size of the library.
  const std::string forget_read_indexes =
      "DELETE FROM sqlite_stat1 WHERE idx IN ('idx_bookmarks_folders', 'idx_bookmarks_space_created', "
      "'idx_bookmarks_described', 'idx_bookmarks_space_items', 'idx_bookmarks_space_parents');\n";
  // Each script edits the rows of a fresh ANALYZE. In a stat value, the first number is the
  // index's row count and each following one is the average number of rows per value of its
  // leading columns. So '10 5' makes the URL index look weak, five rows per URL, and '1000000
  // 1000000 1 1' claims one space holding a million rows.
  const std::vector<std::pair<std::string, std::string>> statistics = {
      {"none", "DELETE FROM sqlite_stat1;"},
      {"analysed now", ""},
      {"analysed before the read indexes", forget_read_indexes},
      // Analysed when each space held a row or two and many links shared a URL.
      {"a small library's",
       "UPDATE sqlite_stat1 SET stat = '10 5' WHERE idx = 'idx_bookmarks_url';\n"
       "UPDATE sqlite_stat1 SET stat = '10 1 1 1' WHERE idx LIKE 'idx_bookmarks_space%' OR idx IN "
       "('idx_bookmarks_folders', 'idx_bookmarks_described');\n"
       "UPDATE sqlite_stat1 SET stat = '10' WHERE idx IS NULL AND tbl = 'bookmarks';"},
      {"a large library's, one space",
       "UPDATE sqlite_stat1 SET stat = '1000000 2' WHERE idx = 'idx_bookmarks_url';\n"
       "UPDATE sqlite_stat1 SET stat = '1000000 1000000 1 1' WHERE idx LIKE 'idx_bookmarks_space%';\n"
       "UPDATE sqlite_stat1 SET stat = '1000000' WHERE idx IS NULL AND tbl = 'bookmarks';"},
  };

  // name labels the trace, call runs the lookup and renders its answer, and plain holds the answer
  // from a table scan.
  struct Lookup {
    const char* name;
    std::function<std::string()> call;
    std::string plain;  // the same question without any index
  };
  // Renders a Result<bool> as "yes" or "no". An error records a failure and reads as "no".
  auto exists = [](const Result<bool>& r) {
    EXPECT_TRUE(r) << r.error().message;
    return r && *r ? std::string("yes") : std::string("no");
  };
  // Renders the found bookmark as its id and tag count, or "none" when there is no match or an
  // error.
  auto found = [](const Result<std::optional<model::Bookmark>>& r) {
    EXPECT_TRUE(r) << r.error().message;
    if (!r || !*r) return std::string("none");
    return (*r)->id + " " + std::to_string((*r)->tags.size()) + " tags";
  };
  const std::string url = "https://twice.example/";
  std::vector<Lookup> lookups;
  for (const std::string& space : {space_, std::string("other"), std::string("nope")}) {
    // NOT INDEXED makes the reference count scan the table, so its answer depends on no index. The
    // extra condition is appended to the WHERE clause.
    auto any = [&](const std::string& sql) {
      return count(*db_, "SELECT COUNT(*) FROM bookmarks NOT INDEXED WHERE url = ?1 AND space_id = ?2" + sql,
                   {url, space}) > 0
                 ? "yes"
                 : "no";
    };
    // space is captured by copy because the loop variable changes before the lambdas run. The
    // reference answers are computed now, before any statistics change.
    lookups.push_back(
        {"url_exists", [&, space] { return exists(url_exists(*db_, url, space, std::nullopt)); }, any("")});
    lookups.push_back({"url_exists but u1",
                       [&, space] { return exists(url_exists(*db_, url, space, std::string_view("u1"))); },
                       any(" AND id != 'u1'")});
    // The expected find answer is the first row by rowid, with the number of its tag links.
    auto first =
        strings(*db_,
                "SELECT id || ' ' || (SELECT COUNT(*) FROM bookmark_tags WHERE bookmark_id = b.id) || "
                "' tags' FROM bookmarks b NOT INDEXED WHERE url = ?1 AND space_id = ?2 ORDER BY rowid "
                "LIMIT 1",
                {url, space});
    lookups.push_back({"find_bookmark_by_url",
                       [&, space] { return found(find_bookmark_by_url(*db_, url, space)); },
                       first.empty() ? "none" : first.front()});
  }
  // lookups[0] is url_exists in the default space and lookups[2] is find_bookmark_by_url there.
  // Pinning their reference answers checks the scans themselves.
  EXPECT_EQ(lookups[0].plain, "yes");
  EXPECT_EQ(lookups[2].plain, "u2 1 tags");

  for (const auto& [name, script] : statistics) {
    SCOPED_TRACE("statistics: " + name);
    // ANALYZE rebuilds the statistics, the script edits them, and ANALYZE sqlite_schema loads the
    // result before any lookup runs.
    ASSERT_TRUE(db_->execute_batch("ANALYZE;\n" + script + "\nANALYZE sqlite_schema;"));
    for (const auto& lookup : lookups) {
      SCOPED_TRACE(lookup.name);
      // seen collects the SQL of the statements prepared while it lives, here those of a single
      // lookup.
      const PreparedStatements seen(*db_);
      EXPECT_EQ(lookup.call(), lookup.plain);
      int by_url = 0;
      for (const auto& sql : seen.sql()) {
        // Statements without "url" in their text, such as a read of tags, are not checked. Exactly
        // one statement containing it must run, and its plan must be a single equality search of
        // the URL index.
        if (sql.find("url") == std::string::npos) continue;
        ++by_url;
        EXPECT_EQ(query_plan(*db_, sql),
                  std::vector<std::string>{"SEARCH bookmarks USING INDEX idx_bookmarks_url (url=?)"})
            << sql;
      }
      EXPECT_EQ(by_url, 1);
    }
  }
  // Statistics are removed and reloaded before the savepoint is undone, so later tests plan
  // without them and find only the seeded rows.
  ASSERT_TRUE(
      db_->execute_batch("DELETE FROM sqlite_stat1;\nANALYZE sqlite_schema;\nROLLBACK TO by_url;\n"
                         "RELEASE by_url;"));
}

// Whether the engine's program for the statement reads a table's row: a column or the row id read
// through a cursor opened on a table, not on an index.
bool reads_table_rows(Connection& db, const std::string& sql) {
  struct Op {
    std::string opcode;
    int p1;
    std::string p4;
  };
  std::vector<Op> program;
  sqlite3_stmt* st = nullptr;
  const std::string explain = "EXPLAIN " + sql;
  EXPECT_EQ(sqlite3_prepare_v2(db.handle(), explain.c_str(), -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db.handle());
  // EXPLAIN rows give the opcode in column 1, p1 in column 2 and p4 in column 5. A NULL p4 is kept
  // as "".
  while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
    const auto* p4 = reinterpret_cast<const char*>(sqlite3_column_text(st, 5));
    program.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_int(st, 2),
                       p4 != nullptr ? p4 : ""});
  }
  sqlite3_finalize(st);
  // The cursor numbers opened on tables. A Column or Rowid on one of them reads the table's row.
  std::set<int> tables;
  for (const Op& op : program) {
    // An index cursor is opened with the index's key description, "k(...)".
    if (op.opcode == "OpenRead" && !op.p4.starts_with("k(")) tables.insert(op.p1);
  }
  return std::any_of(program.begin(), program.end(), [&](const Op& op) {
    return (op.opcode == "Column" || op.opcode == "Rowid") && tables.contains(op.p1);
  });
}

// Each count of the statistics reads its index and never a row, on a file as init_db leaves it (the
// native host's) and as the app leaves it after its own indexes, new or older; and it answers as the
// plain counts do, odd marks and descriptions included.
TEST_F(ReadIndexes, StatisticsReadTheirIndexesAlone) {
  // Rows and indexes as the other tests find them, whatever happens here (the migration cannot run
  // inside a savepoint).
  struct Restore {
    // The destructor runs however the test ends, a failed ASSERT included, so the s rows are
    // removed and both kinds of index are rebuilt for the other tests.
    ~Restore() {
      EXPECT_TRUE(db_->execute("DELETE FROM bookmarks WHERE id IN ('s1', 's2', 's3', 's4')"));
      create_read_indexes(*db_);
      EXPECT_TRUE(migrate_count_indexes(*db_));
    }
  } restore;
  // s1's description is '0' and its favourite mark is 2. s2's description is an empty blob. s3 has
  // is_folder 2. s4 is a folder in 'other' without a URL.
  ASSERT_TRUE(db_->execute_batch(
      "INSERT INTO bookmarks (id, title, url, description, is_folder, is_favorite, created_at, updated_at, "
      "space_id) VALUES ('s1', 'T', 'u', '0', 0, 2, 'c', 'u', '" +
      space_ + "'), ('s2', 'T', 'u', x'', 0, 1, 'c', 'u', '" + space_ +
      "'), ('s3', 'T', 'u', 'd', 2, 1, 'c', 'u', '" + space_ +
      "'), ('s4', 'T', NULL, 'd', 1, 1, 'c', 'u', 'other');"));
  // One plan per statement of get_bookmark_stats, in the order it runs them, with steps joined by
  // "|". The withTags plan intersects the space's links with the bookmark ids read from the link
  // index.
  const std::vector<std::string> plans = {
      "SEARCH bookmarks USING COVERING INDEX idx_bookmarks_space_links (space_id=?)",
      "SEARCH bookmarks USING COVERING INDEX idx_bookmarks_folders (space_id=?)",
      "SEARCH bookmarks USING INDEX idx_bookmarks_described (space_id=? AND is_folder=?)",
      "CO-ROUTINE (subquery-2)|MERGE (INTERSECT)|LEFT|SEARCH bookmarks USING COVERING INDEX "
      "idx_bookmarks_space_items (space_id=?)|RIGHT|SCAN bookmark_tags USING COVERING INDEX "
      "idx_bookmark_tags_bookmark_id|SCAN (subquery-2)",
      "SEARCH bookmarks USING COVERING INDEX idx_bookmarks_space_links (space_id=? AND is_favorite=?)",
  };
  // The plain counts, in the same order as plans and names.
  const std::vector<std::string> plain = {
      "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1",
      "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 1 AND space_id = ?1",
      "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND description IS NOT NULL AND "
      "description != ''",
      "SELECT COUNT(DISTINCT b.id) FROM bookmarks b INNER JOIN bookmark_tags bt ON b.id = bt.bookmark_id "
      "WHERE b.is_folder = 0 AND b.space_id = ?1",
      "SELECT COUNT(*) FROM bookmarks WHERE is_favorite = 1 AND is_folder = 0 AND space_id = ?1",
  };
  const char* const names[] = {"totalBookmarks", "totalFolders", "withDescription", "withTags", "favorites"};
  // The engine weighs indexes it finds equally good in the order they were built: a new file gets
  // the count indexes first, a file of an earlier version gets them after the app's own.
  const std::pair<const char*, const char*> files[] = {
      {"a new file, as the app leaves it", ""},
      {"an earlier file, as the app leaves it",
       "DROP INDEX idx_bookmarks_folders; DROP INDEX idx_bookmarks_described; DROP INDEX "
       "idx_bookmarks_space_items; DROP INDEX idx_bookmarks_space_links;"},
      {"as init_db leaves it",
       "DROP INDEX idx_bookmarks_space_created; DROP INDEX idx_bookmarks_space_parents;"},
  };
  // The file changes are cumulative. The second drops the four count indexes, so
  // migrate_count_indexes rebuilds them after the read indexes. The third then drops the two read
  // indexes.
  for (const auto& [file, change] : files) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(db_->execute_batch(change));
    // migrate_count_indexes runs for every file state, including a file that already has its
    // indexes.
    ASSERT_TRUE(migrate_count_indexes(*db_));
    for (const std::string& space : {space_, std::string("other"), std::string("nope")}) {
      SCOPED_TRACE(space);
      std::vector<std::string> ran;
      // The lambda runs at once, so seen records only the statements of get_bookmark_stats and not
      // the plain counts run afterwards.
      auto stats = [&] {
        const PreparedStatements seen(*db_);
        auto answer = get_bookmark_stats(*db_, space);
        ran = seen.sql();
        return answer;
      }();
      ASSERT_TRUE(stats) << stats.error().message;
      nlohmann::json want;
      for (std::size_t i = 0; i < plain.size(); ++i) want[names[i]] = count(*db_, plain[i], {space});
      // Both sides become JSON objects whose dumps compare every name and value. nlohmann::json
      // keeps object keys sorted, so the order of the names plays no part.
      EXPECT_EQ(nlohmann::json(*stats).dump(), want.dump());
      // Exactly five statements must have run, matched to plans by position.
      ASSERT_EQ(ran.size(), plans.size());
      for (std::size_t i = 0; i < plans.size(); ++i) {
        SCOPED_TRACE(ran[i]);
        std::string plan;
        for (const auto& step : query_plan(*db_, ran[i])) plan += (plan.empty() ? "" : "|") + step;
        EXPECT_EQ(plan, plans[i]);
        // Besides the plan, the program must not read a column or a rowid through a table cursor.
        EXPECT_FALSE(reads_table_rows(*db_, ran[i]));
      }
    }
  }
  // Traced after the inserts: the 45 links add s1 and s2 to the 43, and s3's is_folder of 2 counts
  // nowhere. The 11 favourites add s2 only, since s1's mark is 2. The 14 descriptions add s1's '0'
  // and s2's empty blob, which never equals the empty text. s4 sits in 'other'.
  EXPECT_EQ(*get_bookmark_stats(*db_, space_), (BookmarkStats{{"favorites", 11},
                                                              {"totalBookmarks", 45},
                                                              {"totalFolders", 2},
                                                              {"withDescription", 14},
                                                              {"withTags", 6}}));
}

}  // namespace
}  // namespace quorvelline::store
