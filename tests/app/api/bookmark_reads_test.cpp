/*
 * Drives the bookmark read routes through the in-process server and checks ids, order and exact
 * bodies. Rows are written with SQL, so creation times, spaces, tags and even parent loops can be
 * chosen freely. seed builds a shared set: one root folder and four bookmarks in the default
 * space, plus one row in a second space. The cases cover list and search filters, literal
 * wildcards, the query length cap, single-row lookups, tree shapes, lists longer than one
 * statement binds, and failures when the default space is gone or the lock is poisoned.
 */
#include "app/api/bookmark_reads.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/app/api/bookmark_api_fixture.h"

namespace quorvelline::api {
namespace {

using nlohmann::json;

class BookmarkReads : public testing::BookmarkApiFixture {
 protected:
  // One row with a chosen creation time, so "newest first" is known.
  std::string row(std::string id, std::string parent, std::string title, std::string url, std::string desc,
                  int folder, int order, std::string created, std::string space = "",
                  std::string chrome = "") {
    // The text NULL becomes SQL NULL and anything else a quoted literal, so the default empty
    // chrome argument stores '' rather than NULL.
    auto lit = [](const std::string& s) { return s == "NULL" ? s : "'" + s + "'"; };
    // created must be one digit: it completes the seconds of 2024-01-01T00:00:0, so "3" gives
    // 2024-01-01T00:00:03Z, and a larger digit is newer. An empty space argument puts the row in
    // the default space.
    return "INSERT INTO bookmarks (id, parent_id, title, url, description, is_folder, sort_order, "
           "created_at, updated_at, space_id, chrome_id) VALUES (" +
           lit(id) + "," + lit(parent) + "," + lit(title) + "," + lit(url) + "," + lit(desc) + "," +
           std::to_string(folder) + "," + std::to_string(order) + ",'2024-01-01T00:00:0" + created +
           "Z','2024-01-01T00:00:00Z'," + lit(space.empty() ? space_ : space) + "," + lit(chrome) + ");\n";
  }

  void seed() {
    // Creation seconds run from f1=1 up to o1=6, so newest first in the default space is b4, b3,
    // b2, b1, f1. b4 carries both alpha tags, and b2 and the folder f1 are favorites.
    sql("INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
        "VALUES ('other', 'Other', 0, 1, 'x', 'x');\n" +
        row("f1", "NULL", "Folder Five", "NULL", "NULL", 1, 0, "1") +
        row("b1", "f1", "500 Days", "https://a.example/500", "NULL", 0, 0, "2", "", "c1") +
        row("b2", "NULL", "Title", "https://b.example/x", "CAPITAL word", 0, 1, "3") +
        row("b3", "NULL", "É accent", "https://c.example/", "", 0, 2, "4") +
        row("b4", "NULL", "underscore_x", "https://d.example/Path", "NULL", 0, 3, "5") +
        row("o1", "NULL", "500 other", "https://o.example/", "NULL", 0, 0, "6", "other", "oc") +
        "INSERT INTO tags (id, name, color, space_id, created_at) VALUES "
        "('t1', 'alpha-two', NULL, '" +
        space_ + "', 'x'), ('t2', 'alpha-tag', 'red', '" + space_ +
        "', 'x');\n"
        "INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES ('b4', 't1'), ('b4', 't2');\n"
        "UPDATE bookmarks SET is_favorite = 1 WHERE id IN ('b2', 'f1');\n");
  }
};

TEST_F(BookmarkReads, ListRoutes) {
  seed();
  struct Case {
    std::string target;
    std::vector<std::string> want;
  };
  // Searches leave folders out unless includeFolders is true. Letter case is ignored for capital
  // against CAPITAL word, but é does not find É. A limit of -1 lists everything, while 0 lists
  // nothing. In the snake_case case the default space is searched, and parentId=x does not narrow
  // the result. Favorites and recently-added skip the folder f1. Folder children come by
  // sort_order, and an unknown or non-folder parent gives an empty list rather than an error.
  const std::vector<Case> cases = {
      {"/api/bookmarks", {"b4", "b3", "b2", "b1", "f1"}},
      {"/api/bookmarks?include_folders=true", {"b4", "b3", "b2", "b1", "f1"}},
      {"/api/bookmarks?include_folders=false", {"b4", "b3", "b2", "b1"}},
      {"/api/bookmarks?space_id=", {"b4", "b3", "b2", "b1", "f1"}},
      {"/api/bookmarks?space_id=other", {"o1"}},
      {"/api/bookmarks?space_id=nope", {}},
      {"/api/bookmarks/search?query=", {"b4", "b3", "b2", "b1"}},
      {"/api/bookmarks/search?query=&includeFolders=true", {"b4", "b3", "b2", "b1", "f1"}},
      {"/api/bookmarks/search?query=5%250", {}},  // 5%0: the percent sign is no wildcard
      {"/api/bookmarks/search?query=Tit_e", {}},
      {"/api/bookmarks/search?query=e_x", {"b4"}},
      {"/api/bookmarks/search?query=Folder", {}},
      {"/api/bookmarks/search?query=Folder&includeFolders=true", {"f1"}},
      {"/api/bookmarks/search?query=capital", {"b2"}},
      {"/api/bookmarks/search?query=%C3%A9", {}},  // é does not find É
      {"/api/bookmarks/search?query=%C3%89", {"b3"}},
      {"/api/bookmarks/search?query=alpha", {"b4"}},  // two matching tags, listed once
      {"/api/bookmarks/search?query=alpha&limit=1", {"b4"}},
      {"/api/bookmarks/search?query=&limit=0", {}},
      {"/api/bookmarks/search?query=&limit=-1", {"b4", "b3", "b2", "b1"}},
      {"/api/bookmarks/search?query=&limit=2", {"b4", "b3"}},
      {"/api/bookmarks/search?query=&limit=2&offset=1", {"b3", "b2"}},
      {"/api/bookmarks/search?query=500&spaceId=other", {"o1"}},
      {"/api/bookmarks/search?query=500&spaceId=nope", {}},
      {"/api/bookmarks/search?query=500&space_id=other&parentId=x", {"b1"}},  // snake_case is not read
      {"/api/bookmarks/favorites", {"b2"}},
      {"/api/bookmarks/favorites?space_id=nope", {}},
      {"/api/bookmarks/recently-added", {"b4", "b3", "b2", "b1"}},
      {"/api/folders/root/children", {"f1", "b2", "b3", "b4"}},
      {"/api/folders/root/children?space_id=other", {"o1"}},
      {"/api/folders/f1/children", {"b1"}},
      {"/api/folders/f1/children?space_id=other", {}},
      {"/api/folders/b1/children", {}},
      {"/api/folders/nope/children", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = call("GET", c.target);
    ASSERT_EQ(res.status, 200) << res.body;
    auto list = parse(res);
    EXPECT_EQ(ids(list), c.want);
    // Every listed row carries its tags.
    for (const auto& item : list) {
      ASSERT_TRUE(item["tags"].is_array());
      // b4's tags come in name order, alpha-tag before alpha-two, each with its color or null.
      if (item["id"] == "b4") {
        EXPECT_EQ(item["tags"], json::parse(R"([{"id":"t2","name":"alpha-tag","color":"red","createdAt":"x"},
                                               {"id":"t1","name":"alpha-two","color":null,"createdAt":"x"}])"));
      } else {
        EXPECT_TRUE(item["tags"].empty());
      }
    }
  }
}

// %, _ and the escape character in a query match themselves; LIKE's case rule stays.
TEST_F(BookmarkReads, SearchTakesWildcardsLiterally) {
  // Creation seconds make newest first p7 down to p1. p6 contains an underscore only through its
  // tag half_price, and p7 contains a percent sign only in its description.
  sql(row("p1", "NULL", "100% cotton", "https://a.example/", "NULL", 0, 0, "1") +
      row("p2", "NULL", "1000 threads", "https://b.example/", "NULL", 0, 1, "2") +
      row("p3", "NULL", "snake_case", "https://c.example/", "NULL", 0, 2, "3") +
      row("p4", "NULL", "snakeXcase", "https://d.example/", "NULL", 0, 3, "4") +
      row("p5", "NULL", "C:\\dir", "https://e.example/", "NULL", 0, 4, "5") +
      row("p6", "NULL", "C:dir", "https://f.example/", "NULL", 0, 5, "6") +
      row("p7", "NULL", "plain", "https://g.example/", "50% off", 0, 6, "7") +
      "INSERT INTO tags (id, name, space_id, created_at) VALUES ('t1', 'half_price', '" + space_ +
      "', 'x');\n"
      "INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES ('p6', 't1');\n");
  // Queries are URL-encoded: %25 is a percent sign and %5C a backslash. 100% finds 100% cotton but
  // not 1000 threads, and e_c finds snake_case but not snakeXcase. A backslash then % finds
  // nothing, so a backslash in the query does not escape the next character. SNAKE finds both
  // snake rows.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"100%25", {"p1"}},
      {"%25", {"p7", "p1"}},
      {"0%25", {"p7", "p1"}},
      {"_", {"p6", "p3"}},  // p6 through its tag
      {"e_c", {"p3"}},
      {"half_", {"p6"}},
      {"%5C", {"p5"}},
      {"C:%5Cd", {"p5"}},
      {"%5C%25", {}},
      {"%25%25", {}},
      {"__", {}},
      {"SNAKE", {"p4", "p3"}},
      {"dir", {"p6", "p5"}},
      {"", {"p7", "p6", "p5", "p4", "p3", "p2", "p1"}},
  };
  for (const auto& [query, want] : cases) {
    SCOPED_TRACE(query);
    auto res = call("GET", "/api/bookmarks/search?query=" + query);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(ids(parse(res)), want);
  }
}

// The store searches patterns of up to 50,000 bytes; a longer query is refused plainly rather than
// cut, which would list rows that do not contain it.
TEST_F(BookmarkReads, SearchLongerThanTheStoreTakesIsRefused) {
  // The title is longer than any accepted query, so the longest allowed run of a's still matches
  // it.
  sql(row("p1", "NULL", std::string(60'000, 'a'), "https://a.example/", "NULL", 0, 0, "1"));
  const auto too_long = [](std::size_t bytes) {
    return error_body(
        "VALIDATION_ERROR",
        fmt::format("Search query is too long: {} bytes, at most 49998 (each %, _ and \\ counts twice)",
                    bytes));
  };
  struct Case {
    std::string query;
    int status;
    std::string body;
  };
  // The cap is 49,998 counted bytes, two short of the store's 50,000. 24,999 underscores count as
  // 49,998 and pass, finding nothing because the title has none. 25,000 underscores count as
  // 50,000, and the refusal reports that doubled size, not the 25,000 sent.
  const std::vector<Case> cases = {
      {std::string(55'000, 'a'), 400, too_long(55'000)},
      {std::string(49'999, 'a'), 400, too_long(49'999)},
      {std::string(49'998, 'a'), 200, R"(["p1"])"},
      {std::string(24'999, '_'), 200, "[]"},  // escaped: 49,998 bytes
      {std::string(25'000, '_'), 400, too_long(50'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.size());
    auto res = call("GET", "/api/bookmarks/search?query=" + c.query);
    EXPECT_EQ(res.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(json(ids(parse(res))).dump(), c.body);
    } else {
      EXPECT_EQ(res.body, c.body);
    }
  }
}

TEST_F(BookmarkReads, SingleRowRoutes) {
  seed();
  struct Case {
    std::string target;
    int status;
    std::string want_id;  // "null" for the JSON literal; "" when the body is checked elsewhere
  };
  // by-url matches the whole URL exactly and case-sensitively within one space: the default one
  // unless space_id names another. Lookup by id and by-chrome-id find o1 without naming its space.
  // A lookup that finds nothing answers 200 with the body null.
  const std::vector<Case> cases = {
      {"/api/bookmarks/b1", 200, "b1"},
      {"/api/bookmarks/f1", 200, "f1"},
      {"/api/bookmarks/o1", 200, "o1"},  // another space's row is found
      {"/api/bookmarks/b4", 200, "b4"},
      {"/api/bookmarks/by-url?url=https%3A%2F%2Fa.example%2F500", 200, "b1"},
      {"/api/bookmarks/by-url?url=https%3A%2F%2FA.example%2F500", 200, "null"},
      {"/api/bookmarks/by-url?url=https%3A%2F%2Fc.example", 200, "null"},
      {"/api/bookmarks/by-url?url=https%3A%2F%2Fo.example%2F", 200, "null"},
      {"/api/bookmarks/by-url?url=https%3A%2F%2Fo.example%2F&space_id=other", 200, "o1"},
      {"/api/bookmarks/by-chrome-id?chrome_id=c1", 200, "b1"},
      {"/api/bookmarks/by-chrome-id?chrome_id=oc", 200, "o1"},
      {"/api/bookmarks/by-chrome-id?chrome_id=zz", 200, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = call("GET", c.target);
    ASSERT_EQ(res.status, c.status) << res.body;
    if (c.want_id == "null") {
      EXPECT_EQ(res.body, "null");
    } else {
      EXPECT_EQ(parse(res)["id"], c.want_id);
    }
  }
  EXPECT_EQ(parse(call("GET", "/api/bookmarks/b4"))["tags"].size(), 2u);
  EXPECT_EQ(parse(call("GET", "/api/bookmarks/f1"))["isFolder"], true);

  struct Refusal {
    std::string target;
    int status;
    std::string body;
  };
  // Missing query fields are refused with a plain-text message rather than the JSON error body;
  // bodies marked * are not compared.
  const std::vector<Refusal> refusals = {
      {"/api/bookmarks/nope", 404, error_body("NOT_FOUND", "Bookmark not found")},
      {"/api/bookmarks/by-url", 400, "Failed to deserialize query string: missing field `url`"},
      {"/api/bookmarks/by-chrome-id?space_id=x", 400,
       "Failed to deserialize query string: missing field `chrome_id`"},
      {"/api/bookmarks/search?limit=5", 400, "Failed to deserialize query string: missing field `query`"},
      {"/api/bookmarks/search?query=a&limit=many", 400, "*"},
      {"/api/bookmarks?include_folders=yes", 400, "*"},
      // Fixed paths without a GET are never read as ids.
      {"/api/bookmarks/batch-delete", 405, ""},
      {"/api/bookmarks/paths", 405, ""},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.target);
    auto res = call("GET", r.target);
    EXPECT_EQ(res.status, r.status);
    if (r.body != "*") {
      EXPECT_EQ(res.body, r.body);
    }
  }

  // The full answer of one row.
  auto b1 = nlohmann::ordered_json::parse(call("GET", "/api/bookmarks/b1").body);
  // ordered_json keeps keys in the order read, so comparing dumps checks the answer's exact key
  // order. It also checks that absent values are written as null rather than left out.
  EXPECT_EQ(b1.dump(), nlohmann::ordered_json::parse(R"({"id":"b1","parentId":"f1","title":"500 Days",
      "url":"https://a.example/500","description":null,"tags":[],"favicon":null,"screenshot":null,
      "chromeId":"c1","addDate":null,"isFolder":false,"isFavorite":false,"sortOrder":0,
      "createdAt":"2024-01-01T00:00:02Z","updatedAt":"2024-01-01T00:00:00Z"})")
                           .dump());
}

TEST_F(BookmarkReads, TreeShapesAndLoopingParents) {
  // Rows are made through the API here, so ids are generated. The roots come back as f, g, t, and
  // b's tags come in name order with Alpha before zeta.
  const std::string f = folder("F");
  const std::string b = bookmark("B", f, {"zeta", "Alpha"});
  const std::string g = folder("G");
  const std::string t = bookmark("T");

  auto tree = parse(call("GET", "/api/bookmarks/tree"));
  ASSERT_EQ(ids(tree), (std::vector<std::string>{f, g, t}));
  EXPECT_EQ(ids(tree[0]["children"]), std::vector<std::string>{b});
  EXPECT_TRUE(tree[0]["children"][0]["children"].empty());
  EXPECT_TRUE(tree[1]["children"].empty());
  EXPECT_TRUE(tree[2]["children"].empty());
  // A node is the bookmark as read alone, plus its children.
  json node = tree[0]["children"][0];
  node.erase("children");
  EXPECT_EQ(node, parse(call("GET", "/api/bookmarks/" + b)));
  EXPECT_EQ(node["tags"].size(), 2u);
  EXPECT_EQ(node["tags"][0]["name"], "Alpha");

  EXPECT_EQ(ids(parse(call("GET", "/api/folders/root/children"))), ids(tree));

  struct Case {
    std::string target;
    std::vector<std::string> want;
  };
  // A bookmark, an unknown id, an empty root_id and an unknown space each give an empty list, not
  // the whole tree or an error.
  const std::vector<Case> roots = {
      {"/api/bookmarks/tree?root_id=" + f, {b}}, {"/api/bookmarks/tree?root_id=" + b, {}},
      {"/api/bookmarks/tree?root_id=nope", {}},  {"/api/bookmarks/tree?root_id=", {}},
      {"/api/bookmarks/tree?space_id=nope", {}},
  };
  for (const auto& c : roots) {
    SCOPED_TRACE(c.target);
    auto res = call("GET", c.target);
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(ids(parse(res)), c.want);
  }

  // Parent links that loop (no route makes them) still give an answer.
  sql("INSERT INTO bookmarks (id, parent_id, title, is_folder, sort_order, created_at, updated_at, space_id) "
      "VALUES ('x', NULL, 'X', 1, 0, 'c', 'c', '" +
      space_ + "'), ('y', 'x', 'Y', 1, 0, 'c', 'c', '" + space_ + "'), ('z', NULL, 'Z', 1, 0, 'c', 'c', '" +
      space_ +
      "');\nUPDATE bookmarks SET parent_id = 'y' WHERE id = 'x';\n"
      "UPDATE bookmarks SET parent_id = 'z' WHERE id = 'z';");
  // x and y now point at each other and z at itself. From x the walk gives y, then x again with no
  // children, so it stops on coming back to x. None of the three has a NULL parent, so the full
  // tree is unchanged.
  auto loop = call("GET", "/api/bookmarks/tree?root_id=x");
  ASSERT_EQ(loop.status, 200);
  auto looped = parse(loop);
  ASSERT_EQ(ids(looped), std::vector<std::string>{"y"});
  ASSERT_EQ(ids(looped[0]["children"]), std::vector<std::string>{"x"});
  EXPECT_TRUE(looped[0]["children"][0]["children"].empty());
  auto self = parse(call("GET", "/api/bookmarks/tree?root_id=z"));
  ASSERT_EQ(ids(self), std::vector<std::string>{"z"});
  EXPECT_TRUE(self[0]["children"].empty());
  EXPECT_EQ(ids(parse(call("GET", "/api/bookmarks/tree"))), ids(tree));
}

TEST_F(BookmarkReads, ListsLongerThanOneStatementCanBind) {
  // More rows than SQLite binds parameters in one statement: the tag batch goes in slices.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 33000)\n"
      "INSERT INTO bookmarks (id, title, url, is_folder, sort_order, created_at, updated_at, space_id)\n"
      "SELECT printf('r%05d', i), 'row', 'u', 0, i, printf('2024-%05d', i), 'x', '" +
      space_ + "' FROM n;\n" + "INSERT INTO tags (id, name, space_id, created_at) VALUES ('t', 'last', '" +
      space_ +
      "', 'x');\n"
      "INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES ('r00001', 't'), ('r33000', 't');");
  // Ids r00001 to r33000 and created_at values padded to five digits sort the same as text and as
  // numbers, so newest first begins with r33000. 33,000 is above SQLite's default limit of 32,766
  // bound parameters. Only the first and last rows carry the tag, so both ends of the sliced tag
  // lookup are checked.
  auto res = slow_call("GET", "/api/bookmarks");
  ASSERT_EQ(res.status, 200) << res.body.substr(0, 200);
  // The body is large: it is checked by its text rather than parsed.
  auto occurrences = [&](std::string_view needle) {
    std::size_t n = 0;
    for (auto at = res.body.find(needle); at != std::string::npos; at = res.body.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(occurrences("{\"id\":\"r"), 33000u);
  EXPECT_EQ(occurrences("\"name\":\"last\""), 2u);
  const std::string_view body = res.body;
  // first_end is where the first row object ends, since tag objects have ids starting with t, not
  // r. The tag must appear before it, and again after the start of the last row object.
  const auto first_end = body.find("},{\"id\":\"r");
  EXPECT_EQ(body.substr(0, 15), "[{\"id\":\"r33000\"");
  EXPECT_NE(body.substr(0, first_end).find("\"name\":\"last\""), std::string_view::npos);
  const auto last_start = body.rfind("{\"id\":\"r");
  EXPECT_EQ(body.substr(last_start, 14), "{\"id\":\"r00001\"");
  EXPECT_NE(body.substr(last_start).find("\"name\":\"last\""), std::string_view::npos);

  // The delete names all 33,000 ids, so it too exceeds one statement's parameters; the tag links
  // go with their rows.
  std::string all = "{\"ids\":[";
  for (int i = 1; i <= 33000; ++i) all += fmt::format("{}\"r{:05}\"", i > 1 ? "," : "", i);
  all += "]}";
  auto deleted = slow_call("POST", "/api/bookmarks/batch-delete", all);
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.body, R"({"deleted":33000})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmark_tags"), 0);
}

TEST_F(BookmarkReads, SpaceRuleAndLock) {
  seed();
  // With no default space, every route that falls back to it fails with the same 500 body. This
  // includes an empty space_id and the children of a named folder.
  sql("UPDATE spaces SET is_default = 0");
  const std::string no_default = error_body("DATABASE_ERROR", "获取默认空间失败: 默认空间不存在");
  for (std::string target :
       {"/api/bookmarks", "/api/bookmarks/tree", "/api/bookmarks/search?query=a", "/api/bookmarks/favorites",
        "/api/bookmarks/recently-added", "/api/bookmarks/by-url?url=u", "/api/folders/root/children",
        "/api/folders/f1/children", "/api/bookmarks/tree?space_id="}) {
    SCOPED_TRACE(target);
    auto res = call("GET", target);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, no_default);
  }
  // Routes that name their space, or need none, still work.
  EXPECT_EQ(ids(parse(call("GET", "/api/bookmarks?space_id=other"))), std::vector<std::string>{"o1"});
  EXPECT_EQ(call("GET", "/api/bookmarks/b1").status, 200);
  EXPECT_EQ(call("GET", "/api/bookmarks/by-chrome-id?chrome_id=c1").status, 200);

  // BookmarkReads keeps readers_ at 0, so reads share the writer connection whose lock poison
  // breaks; after that, even routes naming their space fail.
  poison();
  const std::string poisoned = error_body("DATABASE_ERROR", "poisoned lock: another task failed inside");
  for (std::string target : {"/api/bookmarks?space_id=other", "/api/bookmarks/b1", "/api/bookmarks/tree"}) {
    auto res = call("GET", target);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, poisoned);
  }
  // A refused query never reaches the lock.
  EXPECT_EQ(call("GET", "/api/bookmarks/search").status, 400);
}

}  // namespace
}  // namespace quorvelline::api
