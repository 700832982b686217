// GET /api/bookmarks/tree on one seeded library: the whole tree against a golden text and the record
// path, and the folders-only answer against the whole tree with its non-folders taken out.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/model/json_forms.h"
#include "core/store/bookmark_queries.h"
#include "tests/app/api/bookmark_api_fixture.h"

namespace quorvelline::api {
namespace {

using nlohmann::ordered_json;

// Fixture for the tree endpoint: seed() fills the fixture's space and a second space 'other',
// record_tree builds the expected text straight from the store, folders_of derives the expected
// folders-only answer from a whole tree, and golden reads the stored expected text.
class BookmarkTree : public testing::BookmarkApiFixture {
 protected:
  BookmarkTree() { readers_ = 1; }

  // Fixed ids and times, so the answer is the same text in every run. Ties in sort_order between
  // folders and bookmarks and among folders, tags on folders and from another space, a folder below a
  // bookmark, one below another space's folder, parent links that loop, and texts that need escapes.
  void seed() {
    // The fixture's space id wrapped in single quotes, so row() and the tag inserts can paste it
    // as an SQL literal.
    const std::string s = "'" + space_ + "'";
    auto row = [&](const std::string& id, const std::string& parent, const std::string& title, int folder,
                   int order, const std::string& space, const std::string& extra = "NULL, NULL, NULL, NULL") {
      return "INSERT INTO bookmarks (id, parent_id, title, is_folder, sort_order, created_at, updated_at, "
             "space_id, url, description, favicon, add_date) VALUES ('" +
             id + "', " + parent + ", '" + title + "', " + std::to_string(folder) + ", " +
             std::to_string(order) + ", '2024-02-0" + std::to_string(order % 9 + 1) +
             "T10:00:00Z', '2024-03-01T00:00:00Z', " + space + ", " + extra + ");\n";
    };
    // Parent links are checked at the commit, so rows may name parents inserted after them.
    sql("BEGIN; PRAGMA defer_foreign_keys = ON;\n"
        "INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
        "VALUES ('other', 'Other', 0, 1, 'x', 'x');\n" +
        row("f1", "NULL", "Work", 1, 0, s) +
        row("b1", "NULL", "Loose page", 0, 0, s, "'https://loose.example/', 'a \"quoted\" note', NULL, 5") +
        row("f3", "NULL", "Tied B", 1, 1, s) + row("f2", "NULL", "Tied A", 1, 1, s) +
        row("b2", "NULL", "Tagged", 0, 2, s, "'https://t.example/', NULL, 'data:icon', NULL") +
        row("f11", "'f1'", "Inner \\ slash", 1, 0, s) +
        row("b11", "'f1'", "Inner page", 0, 1, s, "'https://i.example/', '', NULL, NULL") +
        row("f12", "'f1'", "Ünïcode 中文 \t tab", 1, 1, s) +
        row("b111", "'f11'", "Deep page", 0, 0, s, "'https://d.example/', NULL, NULL, -1") +
        row("f111", "'f11'", "Empty", 1, 3, s) + row("fx", "'b1'", "Below a bookmark", 1, 0, s) +
        row("bx", "'fx'", "Below that", 0, 0, s, "'https://x.example/', NULL, NULL, NULL") +
        row("of1", "NULL", "Other top", 1, 0, "'other'") +
        row("ob1", "'of1'", "Other page", 0, 0, "'other'", "'https://o.example/', NULL, NULL, NULL") +
        row("fcross", "'of1'", "Mine below theirs", 1, 1, s) +
        row("ocross", "'f2'", "Theirs below mine", 1, 0, "'other'") + row("lx", "'ly'", "Loop X", 1, 0, s) +
        row("ly", "'lx'", "Loop Y", 1, 0, s) + row("lz", "'lz'", "Loop self", 1, 0, s) +
        "UPDATE bookmarks SET is_favorite = 1, chrome_id = 'c-' || id, screenshot = 'shot' WHERE id IN "
        "('f2', 'b2');\n"
        "INSERT INTO tags (id, name, color, space_id, created_at) VALUES "
        "('t1', 'team', '#f00', " +
        s + ", '2024-01-01T00:00:00Z'), ('t2', 'Alpha', NULL, " + s +
        ", '2024-01-02T00:00:00Z'), ('t9', 'elsewhere', NULL, 'other', '2024-01-03T00:00:00Z');\n"
        "INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES ('f1', 't1'), ('f1', 't2'), ('b2', 't1'), "
        "('b2', 't9'), ('f111', 't9'), ('b111', 't2'), ('ocross', 't1');\nCOMMIT;");
  }

  // The answer of the record path: the store's tree written by the DOM writer.
  std::string record_tree(std::optional<std::string> root, const std::string& space) {
    // Runs the store's tree builder on the app's connection; the root's string_view points into
    // the optional, which outlives the call, and nullopt asks for the whole space.
    auto tree = db_->with([&](store::Connection& db) {
      return store::build_tree(db, root ? std::optional<std::string_view>(*root) : std::nullopt, space);
    });
    // gtest only builds the streamed text when the check fails, so error() is read only on a
    // failed build.
    EXPECT_TRUE(tree) << tree.error().message;
    // A failed build yields empty text, so the caller's comparison fails as well.
    return tree ? json::dump_compact(model::to_json(*tree)) : "";
  }

  // Takes the nodes by value and keeps only folders, in their order. A dropped non-folder takes
  // its whole subtree with it, including folders below it. A kept folder's children are filtered
  // the same way and always come back as an array, and a missing or null children value becomes
  // [].
  static ordered_json folders_of(ordered_json nodes) {
    ordered_json out = ordered_json::array();
    for (auto& node : nodes) {
      // get<bool> throws when isFolder is missing or not a boolean, which fails the test.
      if (!node["isFolder"].get<bool>()) continue;
      node["children"] = folders_of(node["children"]);
      out.push_back(std::move(node));
    }
    return out;
  }

  // Reads the expected text from the source tree named by QV_SOURCE_DIR. Trailing newlines are
  // stripped so a file ending in a newline still matches the compact body. A file that cannot be
  // opened gives empty text and a failed comparison.
  static std::string golden() {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/api/seeded_tree.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
};

// The plain tree must match the golden text. Each query must then match the store's own tree for
// the same root and space, including roots inside a parent loop, a bookmark root, the other space,
// and folders_only=false, which must be the plain answer.
TEST_F(BookmarkTree, WholeTreeIsTheRecordPathsText) {
  seed();
  auto whole = call("GET", "/api/bookmarks/tree");
  ASSERT_EQ(whole.status, 200) << whole.body;
  EXPECT_EQ(whole.body, golden());
  struct Case {
    std::string query;
    std::optional<std::string> root;
    std::string space;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, space_},
      {"?root_id=f1", "f1", space_},
      {"?root_id=lx", "lx", space_},
      {"?root_id=lz", "lz", space_},
      {"?root_id=b1", "b1", space_},
      {"?space_id=other", std::nullopt, "other"},
      {"?root_id=of1&space_id=other", "of1", "other"},
      {"?folders_only=false", std::nullopt, space_},
  };
  for (const auto& c : cases) {
    // Labels any failure inside the loop with the query that caused it.
    SCOPED_TRACE(c.query);
    auto res = call("GET", "/api/bookmarks/tree" + c.query);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.body, record_tree(c.root, c.space));
  }
}

// Past a few thousand rows the tags come from the link index; rows or tags that cannot be read fail
// the tree with the record path's error.
TEST_F(BookmarkTree, LargeAndBrokenTreesAnswerAsTheRecordPath) {
  // Adds 40 folders g00 to g39: the first eight sit under f2, and each later gN sits under g(N %
  // 8), so g08 goes under g00. Then 6000 pages r0000 to r5999 spread over the groups by i % 40.
  // Every third page is linked to t2 and every fourth to the other space's t9.
  seed();
  sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)\n"
      "INSERT INTO bookmarks (id, parent_id, title, is_folder, sort_order, created_at, updated_at, "
      "space_id)\n"
      "SELECT printf('g%02d', i), CASE WHEN i < 8 THEN 'f2' ELSE printf('g%02d', i % 8) END, 'Group ' || i, "
      "1, "
      "i % 5, 'c', 'u', '" +
      space_ +
      "' FROM n;\n"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5999)\n"
      "INSERT INTO bookmarks (id, parent_id, title, url, is_folder, sort_order, created_at, updated_at, "
      "space_id)\n"
      "SELECT printf('r%04d', i), printf('g%02d', i % 40), 'Row ' || i, 'https://r.example/' || i, 0, i % 7, "
      "'c', 'u', '" +
      space_ +
      "' FROM n;\n"
      "INSERT INTO bookmark_tags (bookmark_id, tag_id) SELECT id, 't2' FROM bookmarks WHERE id LIKE 'r%' AND "
      "CAST(substr(id, 2) AS INTEGER) % 3 = 0;\n"
      "INSERT INTO bookmark_tags (bookmark_id, tag_id) SELECT id, 't9' FROM bookmarks WHERE id LIKE 'r%' AND "
      "CAST(substr(id, 2) AS INTEGER) % 4 = 0;\n");
  // Builds the store's tree at the same moment as the request. When the store succeeds, the body
  // must be its text. When it fails, the answer must be 500 with DATABASE_ERROR and the store's
  // own message. EXPECT_TRUE on == keeps a mismatch from printing both large texts.
  auto expect_record_answer = [&](const std::string& query, std::optional<std::string> root) {
    SCOPED_TRACE(query);
    auto res = slow_call("GET", "/api/bookmarks/tree" + query);
    auto want = db_->with([&](store::Connection& db) {
      return store::build_tree(db, root ? std::optional<std::string_view>(*root) : std::nullopt, space_);
    });
    if (want) {
      ASSERT_EQ(res.status, 200) << res.body.substr(0, 300);
      EXPECT_TRUE(res.body == json::dump_compact(model::to_json(*want)));
    } else {
      EXPECT_EQ(res.status, 500);
      EXPECT_EQ(res.body, error_body("DATABASE_ERROR", want.error().message));
    }
  };
  expect_record_answer("", std::nullopt);
  expect_record_answer("?root_id=f2", "f2");
  auto whole = slow_call("GET", "/api/bookmarks/tree");
  auto folders = call("GET", "/api/bookmarks/tree?folders_only=true");
  // On the large tree, too, the folders-only answer must equal the whole answer with its
  // non-folders removed.
  EXPECT_TRUE(folders.body == folders_of(ordered_json::parse(whole.body)).dump());

  // Puts text in sort_order where the tree reads a number. The first check ties the answer to the
  // store's error, and the next pins the status to 500.
  sql("UPDATE bookmarks SET sort_order = 'late' WHERE id = 'r5999'");
  expect_record_answer("", std::nullopt);
  EXPECT_EQ(call("GET", "/api/bookmarks/tree").status, 500);
  // Restores the number, then stores t9's name as a blob instead of text. The whole tree and the
  // f1 subtree must each answer as the store does, and the whole tree must still fail.
  sql("UPDATE bookmarks SET sort_order = 1 WHERE id = 'r5999';\nUPDATE tags SET name = x'00ff' WHERE id = "
      "'t9'");
  expect_record_answer("", std::nullopt);
  expect_record_answer("?root_id=f1", "f1");
  EXPECT_EQ(call("GET", "/api/bookmarks/tree").status, 500);
}

TEST_F(BookmarkTree, FoldersOnlyIsTheWholeTreeWithoutItsBookmarks) {
  seed();
  // Unknown or empty roots and spaces must also answer 200. For each query, the folders-only
  // answer must equal the filtered whole answer.
  for (std::string query : {"", "root_id=f1", "root_id=f11", "root_id=lx", "root_id=ly", "root_id=lz",
                            "root_id=b1", "root_id=nope", "root_id=", "space_id=other",
                            "root_id=of1&space_id=other", "space_id=nope", "space_id="}) {
    SCOPED_TRACE(query);
    auto whole = call("GET", "/api/bookmarks/tree?" + query);
    // Adds the separator only when there is already a query to join.
    auto folders =
        call("GET", "/api/bookmarks/tree?" + query + (query.empty() ? "" : "&") + "folders_only=true");
    ASSERT_EQ(whole.status, 200) << whole.body;
    ASSERT_EQ(folders.status, 200) << folders.body;
    EXPECT_EQ(folders.body, folders_of(ordered_json::parse(whole.body)).dump());
  }
  // The seeded library's folders, nested, in sibling order (ties as the whole tree has them).
  auto top = ordered_json::parse(call("GET", "/api/bookmarks/tree?folders_only=true").body);
  // b1 and b2 drop out, and fx and bx go with b1. f3 comes before f2 because both have sort_order
  // 1 and the whole tree lists them in that order.
  ASSERT_EQ(ids(top), (std::vector<std::string>{"f1", "f3", "f2"}));
  EXPECT_EQ(ids(top[0]["children"]), (std::vector<std::string>{"f11", "f12"}));
  EXPECT_EQ(ids(top[0]["children"][0]["children"]), std::vector<std::string>{"f111"});
  // f1's links to t1 and t2 come through in the folders-only answer.
  EXPECT_EQ(top[0]["tags"].size(), 2u);
  // f111's only tag is the other space's t9, so tags keep their links across spaces.
  EXPECT_EQ(top[0]["children"][0]["children"][0]["tags"][0]["name"], "elsewhere");

  struct Refusal {
    std::string query;
    int status;
  };
  // Only the literal words are accepted: yes, 1, an empty value and a repeated key are each
  // refused with 400.
  for (const auto& r : std::vector<Refusal>{{"folders_only=yes", 400},
                                            {"folders_only=1", 400},
                                            {"folders_only=", 400},
                                            {"folders_only=true&folders_only=true", 400}}) {
    SCOPED_TRACE(r.query);
    EXPECT_EQ(call("GET", "/api/bookmarks/tree?" + r.query).status, r.status);
  }
}

// With no default space, a request without space_id fails with the store's message, and naming a
// space avoids the default lookup. After poison() the same request fails with the lock's message
// instead.
TEST_F(BookmarkTree, FoldersOnlyFollowsTheSpaceRuleAndTheLock) {
  seed();
  sql("UPDATE spaces SET is_default = 0");
  auto res = call("GET", "/api/bookmarks/tree?folders_only=true");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, error_body("DATABASE_ERROR", "获取默认空间失败: 默认空间不存在"));
  EXPECT_EQ(call("GET", "/api/bookmarks/tree?folders_only=true&space_id=other").status, 200);
  poison();
  res = call("GET", "/api/bookmarks/tree?folders_only=true&space_id=other");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, error_body("DATABASE_ERROR", "poisoned lock: another task failed inside"));
}

}  // namespace
}  // namespace quorvelline::api
