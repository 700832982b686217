/*
 * Exercises the bookmark commands through the harness dispatcher: lookups, lists, search, stats,
 * tree building, updates, moves, the same-space rule for parents, deletes, and how arguments are
 * read before any command runs. Every test creates its own space named after itself, so the suite
 * shares one database without seeing other tests' rows. Helpers build rows through create_bookmark
 * and read answers back as parsed JSON. A raw SQL helper sets states the commands do not produce,
 * such as fixed times, browser ids and parent loops. Expected orders and error texts are compared
 * exactly.
 */
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/bookmark_queries.h"
#include "core/store/db_state.h"
#include "core/store/sql.h"
#include "tests/app/commands/command_harness.h"

namespace quorvelline::commands {
namespace {

using nlohmann::json;
using testing_support::err;
using testing_support::str;

// The one answer that every lookup, update, move or delete of a missing row returns here.
const std::string kNotFound = err("NOT_FOUND", "Bookmark not found");

// Each test works in a space of its own inside the suite's one database file.
class BookmarkCommandsTest : public testing_support::CommandsTest {
 protected:
  void SetUp() override {
    // The test's own name makes the space name distinct across the suite. space_ is the default
    // space for add and children.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    space_ = new_space(name);
  }

  // Records a failure with the command and its args but still returns, with a null json in that
  // case, so the test continues.
  json ok(std::string_view command, const json& args) {
    const Answer a = call(dispatcher_, command, args);
    EXPECT_TRUE(a.ok) << command << " " << args << " -> " << a.json;
    return a.ok ? json::parse(a.json) : json();
  }

  std::string new_space(const std::string& name) {
    return ok("create_space", {{"request", {{"name", name}}}})["id"];
  }

  json add(const std::string& title, std::optional<std::string> url, std::optional<std::string> parent = {},
           std::vector<std::string> tags = {}, std::optional<std::string> space = {}) {
    // A row is a folder exactly when no url is given. Tags are always sent; the parent only when
    // one is given.
    json request = {{"title", title}, {"isFolder", !url}, {"tags", tags}};
    if (url) request["url"] = *url;
    if (parent) request["parentId"] = *parent;
    return ok("create_bookmark", {{"request", request}, {"spaceId", space.value_or(space_)}});
  }
  std::string folder(const std::string& title, std::optional<std::string> parent = {}) {
    return add(title, std::nullopt, parent)["id"];
  }
  std::string mark(const std::string& title, std::optional<std::string> parent = {},
                   std::vector<std::string> tags = {}) {
    // The url is built from the title, so distinct titles give distinct URLs.
    return add(title, "https://" + title + ".example/", parent, tags)["id"];
  }

  // Direct SQL for states the commands never make themselves (loops, fixed times).
  void sql(std::string_view statement, const store::Params& params) {
    // Runs the statement on the connection handed out by with, and fails the test with the
    // database's message.
    auto r = (*db_)->with([&](store::Connection& c) { return c.execute(statement, params); });
    ASSERT_TRUE(r) << r.error().message;
  }

  static std::vector<std::string> field(const json& rows, const char* name) {
    std::vector<std::string> out;
    // dump gives JSON text, so strings keep their quotes and null shows as "<null>".
    for (const json& row : rows) out.push_back(row[name].is_null() ? "<null>" : row[name].dump());
    return out;
  }
  static std::vector<std::string> titles(const json& rows) {
    std::vector<std::string> out;
    for (const json& row : rows) out.push_back(row["title"]);
    return out;
  }
  static std::vector<std::string> tag_names(const json& row) {
    std::vector<std::string> out;
    for (const json& t : row["tags"]) out.push_back(t["name"]);
    return out;
  }
  json children(std::optional<std::string> parent) {
    // Leaving out parentId asks for top-level rows.
    json args = {{"spaceId", space_}};
    if (parent) args["parentId"] = *parent;
    return ok("get_bookmarks_by_parent", args);
  }
  std::vector<std::pair<std::string, int>> order(std::optional<std::string> parent) {
    std::vector<std::pair<std::string, int>> out;
    for (const json& row : children(parent)) out.emplace_back(row["title"], row["sortOrder"]);
    return out;
  }

  std::string space_;
};

using Order = std::vector<std::pair<std::string, int>>;

TEST_F(BookmarkCommandsTest, LookupsByIdUrlAndBrowserId) {
  const json paper = add("paper", "https://paper.example/", std::nullopt, {"zeta", "Alpha"});
  // The browser id is set directly because the create request has no field for it.
  sql("UPDATE bookmarks SET chrome_id = 'c-1' WHERE id = ?1", {paper["id"].get<std::string>()});
  const std::string other = new_space("LookupsOther");

  const json got = ok("get_bookmark", {{"id", paper["id"]}});
  EXPECT_EQ(got["title"], "paper");
  // Tags come back sorted, not in the order they were given.
  EXPECT_EQ(tag_names(got), (std::vector<std::string>{"Alpha", "zeta"}));
  EXPECT_EQ(call(dispatcher_, "get_bookmark", {{"id", "no-such-row"}}), (Answer{false, kNotFound}));

  EXPECT_EQ(ok("find_bookmark_by_url", {{"url", "https://paper.example/"}, {"spaceId", space_}})["id"],
            paper["id"]);
  EXPECT_EQ(tag_names(ok("find_bookmark_by_url", {{"url", "https://paper.example/"}, {"spaceId", space_}})),
            (std::vector<std::string>{"Alpha", "zeta"}));
  struct Miss {
    const char* command;
    json args;
  };
  // URL matching is exact and limited to the space. Another space, a dropped trailing slash or an
  // upper-case scheme each miss, and a miss is null, not an error.
  const std::vector<Miss> misses = {
      {"find_bookmark_by_url", {{"url", "https://paper.example/"}, {"spaceId", other}}},
      {"find_bookmark_by_url", {{"url", "https://paper.example"}, {"spaceId", space_}}},
      {"find_bookmark_by_url", {{"url", "HTTPS://paper.example/"}, {"spaceId", space_}}},
      {"find_bookmark_by_chrome_id", {{"chromeId", "c-2"}}},
  };
  for (const Miss& m : misses)
    EXPECT_EQ(call(dispatcher_, m.command, m.args), (Answer{true, "null"})) << m.args;
  // No space is compared for the browser id.
  const json by_chrome = ok("find_bookmark_by_chrome_id", {{"chromeId", "c-1"}});
  EXPECT_EQ(by_chrome["id"], paper["id"]);
  EXPECT_EQ(by_chrome["chromeId"], "c-1");
}

TEST_F(BookmarkCommandsTest, ListsInSiblingAndCreationOrder) {
  const std::string box = folder("box");
  mark("top");
  const std::string inner = mark("inner", box, {"t"});
  folder("empty", box);
  // Distinct creation times, oldest first in creation order.
  const std::map<std::string, std::string> created = {{"box", "2024-01-01T00:00:00Z"},
                                                      {"top", "2024-01-02T00:00:00Z"},
                                                      {"inner", "2024-01-03T00:00:00Z"},
                                                      {"empty", "2024-01-04T00:00:00Z"}};
  for (const json& row : ok("get_all_bookmarks", {{"spaceId", space_}})) {
    sql("UPDATE bookmarks SET created_at = ?1 WHERE id = ?2",
        {created.at(row["title"]), row["id"].get<std::string>()});
  }

  // Children come in sibling order, which here is the order each was added under its parent.
  EXPECT_EQ(titles(children(std::nullopt)), (std::vector<std::string>{"box", "top"}));
  EXPECT_EQ(titles(children(box)), (std::vector<std::string>{"inner", "empty"}));
  EXPECT_EQ(tag_names(children(box)[0]), (std::vector<std::string>{"t"}));
  EXPECT_EQ(children(inner), json::array());

  struct Case {
    json include_folders;
    std::vector<std::string> want;
  };
  // get_all_bookmarks spans every level, newest created first: empty, inner, top, box. Folders are
  // included unless includeFolders is false, which drops box and empty.
  const std::vector<Case> cases = {
      {json(), {"empty", "inner", "top", "box"}},
      {true, {"empty", "inner", "top", "box"}},
      {false, {"inner", "top"}},
  };
  for (const Case& c : cases) {
    json args = {{"spaceId", space_}};
    if (!c.include_folders.is_null()) args["includeFolders"] = c.include_folders;
    EXPECT_EQ(titles(ok("get_all_bookmarks", args)), c.want) << c.include_folders;
  }
  // An unknown space is an empty list, not an error.
  EXPECT_EQ(ok("get_all_bookmarks", {{"spaceId", "no-such-space"}}), json::array());
}

TEST_F(BookmarkCommandsTest, SearchMatchesTextAndTagsOnce) {
  const std::string box = folder("cat box");
  add("cat pictures", "https://pics.example/", box, {"cats", "catnip"});
  add("dog", "https://dog.example/", std::nullopt, {"pets"});
  add("cut", "https://cut.example/");
  const json described = add("plain", "https://plain.example/");
  ok("update_bookmark",
     {{"id", described["id"]}, {"request", {{"description", "about a CAT"}}}, {"spaceId", space_}});
  add("for_sale 100%", "https://sale.example/");
  // With the fillers there are 60 rows, 59 of them bookmarks. An empty query without folders
  // therefore finds 59, and offset 58 leaves 1.
  for (int i = 0; i < 54; ++i) add("filler" + std::to_string(i), "https://f.example/" + std::to_string(i));

  struct Case {
    json params;
    std::vector<std::string> want;  // sorted titles, or the count when one entry "#n"
  };
  auto search = [&](const json& params) {
    std::vector<std::string> got = titles(ok("search_bookmarks", {{"params", params}, {"spaceId", space_}}));
    std::sort(got.begin(), got.end());
    return got;
  };
  // "cat" hits the title "cat pictures" (its two tags do not list it twice) and the description
  // "about a CAT" regardless of case, but not "cut". Since _ and % are literal, "c_t" matches
  // nothing, while "r_sale" and "100%" find the title containing them. Limit 0, or an offset of 5
  // past the two hits, returns nothing.
  const std::vector<Case> cases = {
      // Two matching tags still list the bookmark once; the folder is left out by default.
      {{{"query", "cat"}}, {"cat pictures", "plain"}},
      {{{"query", "cat"}, {"includeFolders", true}}, {"cat box", "cat pictures", "plain"}},
      {{{"query", "cat"}, {"includeFolders", false}}, {"cat pictures", "plain"}},
      {{{"query", "pets"}}, {"dog"}},
      // The query's own _ and % match themselves.
      {{{"query", "c_t"}}, {}},
      {{{"query", "d%g"}}, {}},
      {{{"query", "r_sale"}}, {"for_sale 100%"}},
      {{{"query", "100%"}}, {"for_sale 100%"}},
      {{{"query", "cat"}, {"limit", 0}}, {}},
      {{{"query", "cat"}, {"limit", 1}, {"offset", 5}}, {}},
      {{{"query", "nothing like it"}}, {}},
      // parentId is not used.
      {{{"query", "dog"}, {"parentId", box}}, {"dog"}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.params), c.want) << c.params;
  // An empty query matches every bookmark: the newest 50 unless told otherwise.
  EXPECT_EQ(search({{"query", ""}}).size(), 50u);
  EXPECT_EQ(search({{"query", ""}, {"limit", 100}}).size(), 59u);
  EXPECT_EQ(search({{"query", ""}, {"limit", 100}, {"offset", 58}}).size(), 1u);
  // Longer than the store can search: refused, not a database failure.
  EXPECT_EQ(
      call(dispatcher_, "search_bookmarks",
           {{"params", {{"query", std::string(55'000, 'x')}}}, {"spaceId", space_}}),
      (Answer{false,
              err("VALIDATION_ERROR",
                  "Search query is too long: 55000 bytes, at most 49998 (each %, _ and \\ counts twice)")}));
  const json hit = ok("search_bookmarks", {{"params", {{"query", "pictures"}}}, {"spaceId", space_}});
  ASSERT_EQ(hit.size(), 1u);
  // A search hit also carries its tags, sorted.
  EXPECT_EQ(tag_names(hit[0]), (std::vector<std::string>{"catnip", "cats"}));
}

TEST_F(BookmarkCommandsTest, StatsCountTheSpaceWithSortedKeys) {
  // Even with no rows, every counter is present and the keys appear in sorted order.
  EXPECT_EQ(
      call(dispatcher_, "get_bookmark_stats", {{"spaceId", space_}}),
      (Answer{true,
              R"({"favorites":0,"totalBookmarks":0,"totalFolders":0,"withDescription":0,"withTags":0})"}));
  const std::string box = folder("box");
  folder("box2", box);
  const std::string a = mark("a", box, {"x", "y"});
  mark("b", std::nullopt, {"x"});
  const std::string c = mark("c");
  ok("update_bookmark", {{"id", a}, {"request", {{"description", "d"}}}, {"spaceId", space_}});
  ok("update_bookmark", {{"id", c}, {"request", {{"description", ""}}}, {"spaceId", space_}});
  ok("toggle_favorite", {{"id", a}});
  ok("toggle_favorite", {{"id", box}});  // folders are not counted as favourites
  // Another space's rows do not count.
  add("other", "https://o.example/", std::nullopt, {"x"}, new_space("StatsOther"));
  // Three bookmarks (a, b, c) and two folders. withDescription is 1 because c's empty description
  // does not count. withTags is 2 (a and b). favorites is 1 because the favourited folder is left
  // out. The other space's row adds nothing.
  EXPECT_EQ(ok("get_bookmark_stats", {{"spaceId", space_}}), (json{{"favorites", 1},
                                                                   {"totalBookmarks", 3},
                                                                   {"totalFolders", 2},
                                                                   {"withDescription", 1},
                                                                   {"withTags", 2}}));
}

TEST_F(BookmarkCommandsTest, TreeNestsFoldersDepthFirst) {
  const std::string a = folder("A");
  const std::string a1 = folder("A1", a);
  mark("a1x", a1, {"k", "b"});
  folder("A2", a);
  mark("top");

  // Depth-first: each node holds its children in sibling order.
  const json tree = ok("get_bookmark_tree", {{"spaceId", space_}});
  ASSERT_EQ(titles(tree), (std::vector<std::string>{"A", "top"}));
  EXPECT_EQ(titles(tree[0]["children"]), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(titles(tree[0]["children"][0]["children"]), (std::vector<std::string>{"a1x"}));
  EXPECT_EQ(tag_names(tree[0]["children"][0]["children"][0]), (std::vector<std::string>{"b", "k"}));
  // An empty folder and a bookmark both carry an empty list.
  EXPECT_EQ(tree[0]["children"][1]["children"], json::array());
  EXPECT_EQ(tree[1]["children"], json::array());

  struct Case {
    json root;
    std::vector<std::string> want;
  };
  // rootId returns that folder's children. An unknown root gives an empty list, and a null root
  // gives the whole space.
  const std::vector<Case> cases = {
      {a, {"A1", "A2"}},
      {a1, {"a1x"}},
      {"no-such-row", {}},
      {nullptr, {"A", "top"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titles(ok("get_bookmark_tree", {{"rootId", c.root}, {"spaceId", space_}})), c.want) << c.root;
  }
  EXPECT_EQ(ok("get_bookmark_tree", {{"spaceId", "no-such-space"}}), json::array());
}

TEST_F(BookmarkCommandsTest, TreeEndsOnParentLinksThatLoop) {
  const std::string p = folder("P");
  const std::string q = folder("Q", p);
  mark("inside", q);
  // P under Q and Q under P: the pair hangs off nothing and loops.
  sql("UPDATE bookmarks SET parent_id = ?1, sort_order = 1 WHERE id = ?2", {q, p});

  // From P the walk goes to Q, whose children are "inside" (sort 0) and P (sort 1). P appears a
  // second time with no children, so the walk stops instead of looping.
  const json from_p = ok("get_bookmark_tree", {{"rootId", p}, {"spaceId", space_}});
  ASSERT_EQ(titles(from_p), (std::vector<std::string>{"Q"}));
  EXPECT_EQ(titles(from_p[0]["children"]), (std::vector<std::string>{"inside", "P"}));
  EXPECT_EQ(from_p[0]["children"][1]["children"], json::array());
  // The whole-space tree is empty because the loop hangs off no top-level row.
  EXPECT_EQ(ok("get_bookmark_tree", {{"spaceId", space_}}), json::array());

  // The builder also works on a connection whose lock the caller holds.
  auto direct = (*db_)->with([&](store::Connection& c) { return commands::build_tree(c, q, space_); });
  ASSERT_TRUE(direct) << direct.error().message;
  // Rooted at Q: "inside" and P, with Q repeated once under P and cut off there.
  ASSERT_EQ(direct->size(), 2u);
  EXPECT_EQ((*direct)[1].title, "P");
  ASSERT_EQ((*direct)[1].children.size(), 1u);
  EXPECT_EQ((*direct)[1].children[0].title, "Q");
  EXPECT_TRUE((*direct)[1].children[0].children.empty());
}

TEST_F(BookmarkCommandsTest, UpdateWritesGivenFieldsAndSyncsTags) {
  const json start = add("page", "https://page.example/", std::nullopt, {"keep"});
  const std::string id = start["id"];
  const std::string old_time = "2001-01-01T00:00:00Z";
  // Non-empty stored values show which fields an update leaves alone.
  sql("UPDATE bookmarks SET updated_at = ?1, description = 'desc', favicon = 'ico' WHERE id = ?2",
      {old_time, id});

  // Only tags: the other fields are written back as stored, the time moves on.
  json updated =
      ok("update_bookmark", {{"id", id}, {"request", {{"tags", {"b", "a"}}}}, {"spaceId", space_}});
  EXPECT_EQ(tag_names(updated), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(updated["title"], "page");
  EXPECT_EQ(updated["url"], "https://page.example/");
  EXPECT_EQ(updated["description"], "desc");
  EXPECT_EQ(updated["favicon"], "ico");
  EXPECT_NE(updated["updatedAt"], old_time);
  EXPECT_EQ(updated["createdAt"], start["createdAt"]);

  struct Case {
    json request;
    const char* member;
    json want;
  };
  // Both "" and null store an empty url. A null description keeps the stored one. Screenshot,
  // sortOrder and an empty favicon are written as given.
  const std::vector<Case> cases = {
      {{{"url", ""}}, "url", ""},
      {{{"url", nullptr}}, "url", ""},
      {{{"title", "renamed"}, {"description", nullptr}}, "title", "renamed"},
      {{{"description", nullptr}}, "description", "desc"},
      {{{"screenshot", "data:image/png;base64,AA=="}}, "screenshot", "data:image/png;base64,AA=="},
      {{{"sortOrder", 42}}, "sortOrder", 42},
      {{{"favicon", ""}}, "favicon", ""},
  };
  for (const Case& c : cases) {
    updated = ok("update_bookmark", {{"id", id}, {"request", c.request}, {"spaceId", space_}});
    EXPECT_EQ(updated[c.member], c.want) << c.request;
    // Absent tags leave the links alone.
    EXPECT_EQ(tag_names(updated), (std::vector<std::string>{"a", "b"})) << c.request;
  }
  // An empty tags array removes every link, as the fresh read confirms.
  updated = ok("update_bookmark", {{"id", id}, {"request", {{"tags", json::array()}}}, {"spaceId", space_}});
  EXPECT_EQ(updated["tags"], json::array());
  EXPECT_EQ(ok("get_bookmark", {{"id", id}})["tags"], json::array());

  // Nothing is validated: a folder can take a URL.
  const std::string box = folder("box");
  EXPECT_EQ(ok("update_bookmark",
               {{"id", box}, {"request", {{"url", "https://x.example/"}}}, {"spaceId", space_}})["url"],
            "https://x.example/");

  EXPECT_EQ(call(dispatcher_, "update_bookmark",
                 {{"id", "no-such-row"}, {"request", json::object()}, {"spaceId", space_}}),
            (Answer{false, kNotFound}));
  // An unknown space fails validation even though the row itself exists.
  EXPECT_EQ(call(dispatcher_, "update_bookmark",
                 {{"id", id}, {"request", {{"tags", {"x"}}}}, {"spaceId", "no-such-space"}}),
            (Answer{false, err("VALIDATION_ERROR", "space_id 'no-such-space' 不存在")}));
}

TEST_F(BookmarkCommandsTest, MoveReordersWithinAndAcrossFolders) {
  const std::string box = folder("box");
  const std::string empty = folder("empty");
  const std::string lone = folder("lone");
  const std::string a = mark("a", box);
  const std::string b = mark("b", box);
  const std::string c = mark("c", box);
  const std::string only = mark("only", lone);
  // "only" is given position 5 by hand so a later step can show a lone child keeping a position
  // that was not renumbered.
  sql("UPDATE bookmarks SET sort_order = 5 WHERE id = ?1", {only});
  const std::string extra = mark("extra", lone);

  // Nothing asked, nothing written: the row comes back as it was.
  const json before = ok("get_bookmark", {{"id", a}});
  // An empty request, or the current parent with no position, returns the row unchanged.
  EXPECT_EQ(ok("move_bookmark", {{"id", a}, {"request", json::object()}, {"spaceId", space_}}), before);
  EXPECT_EQ(ok("move_bookmark", {{"id", a}, {"request", {{"newParentId", box}}}, {"spaceId", space_}}),
            before);

  struct Step {
    std::string id;
    json request;
    std::optional<std::string> parent;  // whose children to check
    Order want;
  };
  // Steps run in order, each on the state the previous one left. Within box, 0 moves c first and
  // 1000 puts it last. The third step shows that -1 with no parent given puts a last. Leaving a
  // folder renumbers the siblings left behind, as box showing a 0, c 1 before b returns. The last
  // step adds c at the end of the top level as 4.
  const std::vector<Step> steps = {
      {c, {{"newSortOrder", 0}}, box, {{"c", 0}, {"a", 1}, {"b", 2}}},
      {c, {{"newParentId", box}, {"newSortOrder", 1000}}, box, {{"a", 0}, {"b", 1}, {"c", 2}}},
      {a, {{"newSortOrder", -1}}, box, {{"b", 0}, {"c", 1}, {"a", 2}}},
      {a, {{"newParentId", box}, {"newSortOrder", 1}}, box, {{"b", 0}, {"a", 1}, {"c", 2}}},
      // A top-level row with "": still top level, only the position changes.
      {lone,
       {{"newParentId", ""}, {"newSortOrder", 0}},
       std::nullopt,
       {{"lone", 0}, {"box", 1}, {"empty", 2}}},
      // Into an empty folder: last (0) without a position, the old siblings renumbered.
      {b, {{"newParentId", empty}}, empty, {{"b", 0}}},
      {b, {{"newParentId", box}}, box, {{"a", 0}, {"c", 1}, {"b", 2}}},
      // A lone child keeps the position it was given, and so does a folder's last remaining child.
      {c, {{"newParentId", empty}, {"newSortOrder", 7}}, empty, {{"c", 7}}},
      {extra, {{"newParentId", ""}}, lone, {{"only", 5}}},
      // A given position counts before the renumbering: -1 goes first.
      {only, {{"newParentId", box}, {"newSortOrder", -1}}, box, {{"only", 0}, {"a", 1}, {"b", 2}}},
      {c,
       {{"newParentId", ""}},
       std::nullopt,
       {{"lone", 0}, {"box", 1}, {"empty", 2}, {"extra", 3}, {"c", 4}}},
  };
  for (const Step& s : steps) {
    const json moved = ok("move_bookmark", {{"id", s.id}, {"request", s.request}, {"spaceId", space_}});
    EXPECT_EQ(order(s.parent), s.want) << s.request;
    EXPECT_EQ(moved, ok("get_bookmark", {{"id", s.id}})) << s.request;
  }
  // Both folders end empty: "only" went to box and c to the top level.
  EXPECT_EQ(order(lone), Order{});
  EXPECT_EQ(order(empty), Order{});
}

TEST_F(BookmarkCommandsTest, MoveRefusesWhatWouldBreakTheTree) {
  const std::string outer = folder("outer");
  const std::string inner = folder("inner", outer);
  const std::string deepest = folder("deepest", inner);
  const std::string page = mark("page", outer);
  // A bookmark row that has a folder below it; the commands never make one, an import might.
  const std::string odd = mark("odd");
  const std::string below_odd = folder("below odd");
  sql("UPDATE bookmarks SET parent_id = ?1 WHERE id = ?2", {odd, below_odd});

  struct Case {
    std::string id;
    json request;
    std::string want;
  };
  // Self, descendant at any depth, a non-folder target and a missing target or row are refused.
  // The odd bookmark cannot go below its own child, since that would close a loop.
  const std::vector<Case> cases = {
      {outer, {{"newParentId", deepest}}, err("VALIDATION_ERROR", "Cannot move folder into its descendant")},
      {outer, {{"newParentId", inner}}, err("VALIDATION_ERROR", "Cannot move folder into its descendant")},
      {outer, {{"newParentId", outer}}, err("VALIDATION_ERROR", "Cannot move bookmark into itself")},
      {inner, {{"newParentId", page}}, err("VALIDATION_ERROR", "Target must be a folder")},
      {inner, {{"newParentId", "no-such-row"}}, kNotFound},
      {"no-such-row", {{"newParentId", outer}}, kNotFound},
      // Under its own child it would hang off a loop.
      {odd, {{"newParentId", below_odd}}, err("VALIDATION_ERROR", "Cannot move folder into its descendant")},
  };
  const json tree_before = ok("get_bookmark_tree", {{"spaceId", space_}});
  for (const Case& c : cases) {
    EXPECT_EQ(call(dispatcher_, "move_bookmark", {{"id", c.id}, {"request", c.request}, {"spaceId", space_}}),
              (Answer{false, c.want}))
        << c.request;
  }
  // None of the refused moves changed the tree.
  EXPECT_EQ(ok("get_bookmark_tree", {{"spaceId", space_}}), tree_before);
  // A folder may still move up out of its parent.
  EXPECT_EQ(ok("move_bookmark",
               {{"id", deepest}, {"request", {{"newParentId", outer}}}, {"spaceId", space_}})["parentId"],
            outer);
}

// A row below a folder of another space would show in no tree or list of either space.
TEST_F(BookmarkCommandsTest, ParentsMustBeFoldersOfTheSameSpace) {
  const std::string other = new_space("ParentsMustBeFoldersOfTheSameSpace other");
  const std::string foreign = add("foreign", std::nullopt, std::nullopt, {}, other)["id"];
  const std::string page = mark("page");
  const std::string home = folder("home");
  // Lives in the harness's temporary directory.
  const std::string file = (*dir_ / "cross_space_import.html").string();
  {
    std::ofstream out(file);
    // One link, enough for the import to need a target folder.
    out << R"(<DL><p><DT><A HREF="https://imported.example/">imported</A></DL>)";
  }
  const json structure = {{"suggestedStructure", {{{"name", "Inside"}}}},
                          {"bookmarkMoves", {{{"bookmarkId", page}, {"targetPath", {"Inside"}}}}}};
  const json phases = {{"structure", {{{"name", "Inside"}}}},
                       {"assignments", {{{"bookmarkId", page}, {"folderPath", "Inside"}}}}};
  const std::string parent_elsewhere = err("VALIDATION_ERROR", "Parent folder belongs to another space");
  const std::string target_elsewhere = err("VALIDATION_ERROR", "Target folder belongs to another space");
  const json bookmark_there = {
      {"title", "t"}, {"url", "https://t.example/"}, {"isFolder", false}, {"parentId", foreign}};
  const json folder_there = {{"title", "t"}, {"isFolder", true}, {"parentId", foreign}};
  struct Case {
    const char* what;
    const char* command;
    json args;
    std::string want;
  };
  // Every way of giving a row a parent — create, move, import and both organise forms — refuses a
  // folder of another space. The space the move names does not change that, because the row's own
  // space is what counts.
  const std::vector<Case> cases = {
      {"create a bookmark",
       "create_bookmark",
       {{"request", bookmark_there}, {"spaceId", space_}},
       parent_elsewhere},
      {"create a folder",
       "create_bookmark",
       {{"request", folder_there}, {"spaceId", space_}},
       parent_elsewhere},
      {"move",
       "move_bookmark",
       {{"id", page}, {"request", {{"newParentId", foreign}}}, {"spaceId", space_}},
       target_elsewhere},
      // The space a move names only picks sibling sets: the row keeps its own.
      {"move naming the folder's space",
       "move_bookmark",
       {{"id", page}, {"request", {{"newParentId", foreign}}}, {"spaceId", other}},
       target_elsewhere},
      {"import",
       "import_bookmarks_from_file",
       {{"filePath", file},
        {"options", {{"targetFolderId", foreign}, {"source", "auto"}}},
        {"spaceId", space_}},
       target_elsewhere},
      {"import below a bookmark",
       "import_bookmarks_from_file",
       {{"filePath", file}, {"options", {{"targetFolderId", page}, {"source", "auto"}}}, {"spaceId", space_}},
       err("VALIDATION_ERROR", "Target must be a folder")},
      {"organise",
       "ai_organize_apply",
       {{"result", structure}, {"parentId", foreign}, {"spaceId", space_}},
       parent_elsewhere},
      {"organise in two phases",
       "ai_organize_apply_two_phase",
       {{"result", phases}, {"parentId", foreign}, {"spaceId", space_}},
       parent_elsewhere},
  };
  // Both spaces' trees are taken first, so each refused call can be shown to leave both unchanged.
  const json tree = ok("get_bookmark_tree", {{"spaceId", space_}});
  const json other_tree = ok("get_bookmark_tree", {{"spaceId", other}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(dispatcher_, c.command, c.args), (Answer{false, c.want}));
    EXPECT_EQ(ok("get_bookmark_tree", {{"spaceId", space_}}), tree);
    EXPECT_EQ(ok("get_bookmark_tree", {{"spaceId", other}}), other_tree);
  }

  // Folders of the row's own space are as welcome as ever.
  EXPECT_EQ(add("t", "https://t.example/", home)["parentId"], home);
  EXPECT_EQ(ok("move_bookmark",
               {{"id", page}, {"request", {{"newParentId", home}}}, {"spaceId", space_}})["parentId"],
            home);
  EXPECT_EQ(ok("import_bookmarks_from_file", {{"filePath", file},
                                              {"options", {{"targetFolderId", home}, {"source", "auto"}}},
                                              {"spaceId", space_}})["success"],
            true);
}

TEST_F(BookmarkCommandsTest, DeletesTakeSubtreesAndCountListedRows) {
  const std::string box = folder("box");
  const std::string sub = folder("sub", box);
  const std::string deep = mark("deep", sub, {"kept"});
  const std::string a = mark("a");
  const std::string b = mark("b");
  const std::string c = mark("c");

  // Deleting a folder removes its whole subtree, down to the bookmark two levels below it.
  EXPECT_EQ(call(dispatcher_, "delete_bookmark", {{"id", box}}), (Answer{true, "null"}));
  for (const std::string& gone : {box, sub, deep}) {
    EXPECT_EQ(call(dispatcher_, "get_bookmark", {{"id", gone}}), (Answer{false, kNotFound}));
  }
  // The tag itself stays, without links.
  const json tags = ok("get_all_tags", {{"spaceId", space_}});
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]["count"], 0);
  EXPECT_EQ(call(dispatcher_, "delete_bookmark", {{"id", box}}), (Answer{false, kNotFound}));

  struct Case {
    json ids;
    const char* want;
  };
  // The answer counts rows actually removed: unknown ids and repeats add nothing, so [a, a,
  // missing] gives 1 and an empty list gives 0.
  const std::vector<Case> cases = {
      {json::array(), "0"},
      {{"no-such-row"}, "0"},
      {{a, a, "no-such-row"}, "1"},
      {{b, c}, "2"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(call(dispatcher_, "delete_bookmarks", {{"ids", k.ids}}), (Answer{true, k.want})) << k.ids;
  EXPECT_EQ(ok("get_all_bookmarks", {{"spaceId", space_}}), json::array());
}

TEST_F(BookmarkCommandsTest, DeletingMoreIdsThanOneStatementBinds) {
  const std::string first = mark("first");
  const std::string last = mark("last");
  const std::string kept = mark("kept");
  // Past the engine's 32,766 parameters, with real rows at both ends of the list.
  json ids = json::array({first});
  for (int i = 0; i < 33'000; ++i) ids.push_back("missing-" + std::to_string(i));
  ids.push_back(last);
  // Both real ids, at the two ends of the 33,002-entry list, are removed, and only kept remains.
  EXPECT_EQ(call(dispatcher_, "delete_bookmarks", {{"ids", ids}}), (Answer{true, "2"}));
  EXPECT_EQ(titles(ok("get_all_bookmarks", {{"spaceId", space_}})), (std::vector<std::string>{"kept"}));
}

TEST_F(BookmarkCommandsTest, ArgumentsAreReadBeforeAnythingRuns) {
  struct Case {
    const char* command;
    json args;
    std::string text;
  };
  // Each bad or missing argument fails with text naming the argument and the command. The required
  // space and browser id are reported as missing keys.
  const std::vector<Case> cases = {
      {"search_bookmarks",
       {{"params", json::object()}, {"spaceId", space_}},
       "invalid args `params` for command `search_bookmarks`: missing field `query`"},
      {"search_bookmarks",
       {{"params", {{"query", "x"}, {"limit", "ten"}}}, {"spaceId", space_}},
       "invalid args `params` for command `search_bookmarks`: invalid type: string \"ten\", expected i32"},
      {"move_bookmark",
       {{"id", "x"}, {"request", {{"newSortOrder", 1.5}}}, {"spaceId", space_}},
       "invalid args `request` for command `move_bookmark`: invalid type: floating point `1.5`, expected "
       "i32"},
      {"update_bookmark",
       {{"id", "x"}, {"request", {{"tags", "a"}}}, {"spaceId", space_}},
       "invalid args `request` for command `update_bookmark`: invalid type: string \"a\", expected a "
       "sequence"},
      {"delete_bookmarks",
       {{"ids", "a"}},
       "invalid args `ids` for command `delete_bookmarks`: invalid type: string \"a\", expected a sequence"},
      {"update_bookmark",
       {{"id", "x"}, {"request", json::object()}},
       "invalid args `spaceId` for command `update_bookmark`: command update_bookmark missing required key "
       "spaceId"},
      {"find_bookmark_by_chrome_id", json::object(),
       "invalid args `chromeId` for command `find_bookmark_by_chrome_id`: command find_bookmark_by_chrome_id "
       "missing required key chromeId"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(dispatcher_, c.command, c.args), (Answer{false, str(c.text)}))
        << c.command << " " << c.args;
  }
  // Unknown members of a request are ignored.
  const std::string id = mark("m");
  EXPECT_EQ(ok("update_bookmark", {{"id", id}, {"request", {{"bogus", 1}}}, {"spaceId", space_}})["title"],
            "m");
}

}  // namespace
}  // namespace quorvelline::commands
