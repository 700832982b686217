/*
 * Tests the bookmark write endpoints through the fixture's HTTP helper: create, update, delete and
 * batch delete, favourite toggling, moves, and the rules about spaces and parents. Each test
 * builds rows with the fixture's folder, bookmark and create helpers. Where the API cannot set a
 * state, it edits the database directly with sql. It then checks status codes, exact error bodies
 * and row counts read back with count. Refused requests are shown to write nothing by comparing
 * counts and by first stamping updated_at with the marker 'then', which any write would replace.
 */
#include "app/api/bookmark_writes.h"

#include <gtest/gtest.h>

#include "tests/app/api/bookmark_api_fixture.h"

namespace quorvelline::api {
namespace {

using nlohmann::json;

// get reads one row as JSON. sort_orders lists the sortOrder of each item a list endpoint returns,
// in the order returned.
class BookmarkWrites : public testing::BookmarkApiFixture {
 protected:
  json get(const std::string& id) { return parse(call("GET", "/api/bookmarks/" + id)); }
  std::vector<int> sort_orders(const std::string& parent_query) {
    std::vector<int> out;
    // The implicit conversion to int throws if an item's sortOrder is not a number.
    for (const auto& item : parse(call("GET", parent_query))) out.push_back(item["sortOrder"]);
    return out;
  }
};

TEST_F(BookmarkWrites, Create) {
  const std::string f = folder("F");
  const std::string leaf = bookmark("leaf");
  // Counted before and after the refusals to show that none of them stored a row.
  const std::string count_rows = "SELECT COUNT(*) FROM bookmarks";
  struct Case {
    std::string what;
    std::string body;
    int status;
    std::string error;  // exact body for refusals
  };
  // The parent is looked up before its kind is checked, so an unknown parent is 404 and a page
  // parent is 400. The 422 body comes from body parsing and is plain text: column 23 is the
  // closing brace, the 23rd character of {"title":"a","url":"u"}.
  const std::vector<Case> cases = {
      {"bookmark without URL", R"({"title":"a","isFolder":false})", 400,
       error_body("VALIDATION_ERROR", "Bookmark must have a URL")},
      {"parent that is no row", R"({"title":"a","url":"u","isFolder":false,"parentId":"nope"})", 404,
       error_body("NOT_FOUND", "Bookmark not found")},
      {"parent that is no folder", R"({"title":"a","url":"u","isFolder":false,"parentId":")" + leaf + R"("})",
       400, error_body("VALIDATION_ERROR", "Parent must be a folder")},
      {"space that does not exist", R"({"title":"a","url":"u","isFolder":false,"spaceId":"nope"})", 404,
       error_body("NOT_FOUND", "空间不存在")},
      {"isFolder missing", R"({"title":"a","url":"u"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `isFolder` at line 1 column "
       "23"},
  };
  const auto before = count(count_rows);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = call("POST", "/api/bookmarks", c.body);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.error);
  }
  EXPECT_EQ(count(count_rows), before) << "refused requests store nothing";

  // Accepted shapes.
  auto empty_url = create(json::parse(R"({"title":"e","url":"","isFolder":false,"spaceId":""})"));
  EXPECT_EQ(empty_url["url"], "");
  // A folder may carry a URL and gets it back.
  auto folder_url = create(json::parse(R"({"title":"fu","url":"https://x/","isFolder":true})"));
  EXPECT_EQ(folder_url["url"], "https://x/");
  EXPECT_EQ(folder_url["isFolder"], true);
  // screenshot is accepted but not stored, and no row has one afterwards. The tags are trimmed and
  // merged without regard to case: " a " becomes "a", and "B" joins "b", leaving two tags sorted
  // by name.
  auto full = create(json::parse(
      R"({"title":"t","url":"u","description":"d","favicon":"fav","screenshot":"shot","chromeId":"c",
          "addDate":1700000000000,"isFolder":false,"tags":["b"," a ","B"],"parentId":")" +
      f + R"("})"));
  EXPECT_EQ(full["screenshot"], nullptr);
  EXPECT_EQ(full["chromeId"], "c");
  EXPECT_EQ(full["addDate"], 1700000000000);
  EXPECT_EQ(full["parentId"], f);
  EXPECT_EQ(full["isFavorite"], false);
  EXPECT_EQ(full["createdAt"], full["updatedAt"]);
  ASSERT_EQ(full["tags"].size(), 2u);
  EXPECT_EQ(full["tags"][0]["name"], "a");
  EXPECT_EQ(full["tags"][1]["name"], "b");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks WHERE screenshot IS NOT NULL"), 0);
  // Every row created here, including the one sent with an empty spaceId, lives in the fixture's
  // space.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks WHERE space_id = '" + space_ + "'"), count(count_rows));

  // Positions: after the last sibling unless given, and no renumbering on create.
  const std::string g = folder("G");
  // In an empty folder the first row gets position 0.
  EXPECT_EQ(create({{"title", "g0"}, {"url", "u"}, {"isFolder", false}, {"parentId", g}})["sortOrder"], 0);
  for (int i = 1; i < 5; ++i) bookmark("g" + std::to_string(i), g);
  // After g1 to g4 have positions 1 to 4, a row without a position gets 5, one past the last
  // sibling.
  EXPECT_EQ(create({{"title", "g5"}, {"url", "u"}, {"isFolder", false}, {"parentId", g}})["sortOrder"], 5);
  EXPECT_EQ(create({{"title", "x"},
                    {"url", "u"},
                    {"isFolder", false},
                    {"parentId", g},
                    {"sortOrder", 2}})["sortOrder"],
            2);
  // The explicit position 2 is stored as given and no sibling moves, so the folder now holds two
  // 2s.
  EXPECT_EQ(sort_orders("/api/folders/" + g + "/children"), (std::vector<int>{0, 1, 2, 2, 3, 4, 5}));
}

TEST_F(BookmarkWrites, UpdateDeleteAndFavourite) {
  const std::string id = bookmark("t", std::nullopt, {"one", "two"});
  // Sets fields the API does not take on create, and marks updated_at so a later write can be
  // seen.
  sql("UPDATE bookmarks SET description = 'd', favicon = 'f', sort_order = 7, screenshot = 's', "
      "updated_at = 'then' WHERE id = '" +
      id + "'");
  const json before = get(id);

  // A null description counts as not given and keeps the old value. screenshot is ignored on
  // update. Only the title and updatedAt change.
  auto titled =
      call("PATCH", "/api/bookmarks/" + id, R"({"title":"new","description":null,"screenshot":"x"})");
  ASSERT_EQ(titled.status, 200) << titled.body;
  json after = parse(titled);
  EXPECT_EQ(after["title"], "new");
  EXPECT_NE(after["updatedAt"], before["updatedAt"]);
  for (const char* kept : {"url", "description", "favicon", "sortOrder", "tags", "screenshot", "createdAt"}) {
    EXPECT_EQ(after[kept], before[kept]) << kept;
  }

  // An empty tag list removes every tag, an empty URL is stored as empty, and sortOrder is written
  // as given.
  auto cleared = parse(call("PATCH", "/api/bookmarks/" + id, R"({"tags":[],"url":"","sortOrder":1})"));
  EXPECT_TRUE(cleared["tags"].empty());
  EXPECT_EQ(cleared["url"], "");
  EXPECT_EQ(cleared["sortOrder"], 1);

  // A row without a space needs the space from the body before anything is written.
  sql("UPDATE bookmarks SET space_id = NULL WHERE id = '" + id + "'");
  auto refused = call("PATCH", "/api/bookmarks/" + id, R"({"title":"never"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, error_body("VALIDATION_ERROR", "space_id is required"));
  // The title from before shows the refused PATCH wrote nothing.
  EXPECT_EQ(get(id)["title"], "new");
  // With the space supplied, the tag list replaces the old tags outright.
  auto with_space =
      call("PATCH", "/api/bookmarks/" + id, json{{"spaceId", space_}, {"tags", {"three"}}}.dump());
  ASSERT_EQ(with_space.status, 200) << with_space.body;
  EXPECT_EQ(parse(with_space)["tags"][0]["name"], "three");

  const std::string not_found = error_body("NOT_FOUND", "Bookmark not found");
  // Each route that names a row answers an unknown id with the same 404 body.
  for (auto [method, target, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"PATCH", "/api/bookmarks/nope", "{}"},
           {"DELETE", "/api/bookmarks/nope", ""},
           {"POST", "/api/bookmarks/nope/move", "{}"},
           {"POST", "/api/bookmarks/nope/favorite", ""},
       }) {
    SCOPED_TRACE(method + " " + target);
    auto res = call(method, target, body);
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, not_found);
  }

  // Favourite twice: back where it was, with a newer stamp.
  sql("UPDATE bookmarks SET space_id = '" + space_ + "', updated_at = '2000-01-01T00:00:00Z' WHERE id = '" +
      id + "'");
  auto on = parse(call("POST", "/api/bookmarks/" + id + "/favorite"));
  EXPECT_EQ(on["isFavorite"], true);
  auto off = parse(call("POST", "/api/bookmarks/" + id + "/favorite"));
  EXPECT_EQ(off["isFavorite"], false);
  EXPECT_GT(off["updatedAt"].get<std::string>(), "2000");
  const std::string f = folder("marked folder");
  // Folders can be favourites too.
  EXPECT_EQ(parse(call("POST", "/api/bookmarks/" + f + "/favorite"))["isFavorite"], true);

  // Deleting a folder takes its subtree and the tag links; tags stay.
  const std::string sub = folder("sub", f);
  // Both tagged rows are inside f's subtree, one of them two levels down.
  bookmark("deep", sub, {"kept"});
  bookmark("near", f, {"kept"});
  auto deleted = call("DELETE", "/api/bookmarks/" + f);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  // Only the first bookmark of this test is left, with its single link to "three".
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmark_tags"), 1);  // the survivor's "three"
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE name = 'kept'"), 1);
  // Deleting the same folder again is 404, so a delete is not silently repeated.
  EXPECT_EQ(call("DELETE", "/api/bookmarks/" + f).status, 404);

  struct Batch {
    std::string body;
    std::string want;
  };
  const std::string a = bookmark("a");
  // An empty list deletes nothing. A repeated id and an unknown id are counted once and not at
  // all, giving 1. Asking again for a row already gone gives 0. All three answer 200.
  const std::vector<Batch> batches = {
      {R"({"ids":[]})", R"({"deleted":0})"},
      {json{{"ids", {a, a, "nope"}}}.dump(), R"({"deleted":1})"},
      {json{{"ids", {a}}}.dump(), R"({"deleted":0})"},
  };
  for (const auto& b : batches) {
    auto res = call("POST", "/api/bookmarks/batch-delete", b.body);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, b.want);
  }
  // batch-delete takes only POST, and a body without ids fails parsing with 422.
  EXPECT_EQ(call("DELETE", "/api/bookmarks/batch-delete").status, 405);
  EXPECT_EQ(call("POST", "/api/bookmarks/batch-delete", "{}").status, 422);
}

TEST_F(BookmarkWrites, Move) {
  const std::string a = folder("A");
  const std::string a1 = folder("A1", a);
  const std::string a2 = folder("A2", a1);
  const std::string b = folder("B");
  const std::string leaf = bookmark("leaf", a);
  std::vector<std::string> in_b;
  for (int i = 0; i < 3; ++i) in_b.push_back(bookmark("b" + std::to_string(i), b));
  // Stamps every row so that any write by a refused move would show.
  sql("UPDATE bookmarks SET updated_at = 'then'");

  struct Refusal {
    std::string what;
    std::string id;
    json body;
    int status;
    std::string message;
  };
  // A move into itself has its own message. The descendant check reaches a grandchild as well as a
  // child. An unknown target is 404 and a page target is 400.
  const std::vector<Refusal> refusals = {
      {"into itself", a, {{"newParentId", a}}, 400, "Cannot move bookmark into itself"},
      {"into its child", a, {{"newParentId", a1}}, 400, "Cannot move folder into its descendant"},
      {"into a grandchild", a, {{"newParentId", a2}}, 400, "Cannot move folder into its descendant"},
      {"into nothing", a, {{"newParentId", "nope"}}, 404, "Bookmark not found"},
      {"into a bookmark", b, {{"newParentId", leaf}}, 400, "Target must be a folder"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    auto res = call("POST", "/api/bookmarks/" + r.id + "/move", r.body.dump());
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(json::parse(res.body)["message"], r.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks WHERE updated_at != 'then'"), 0) << "nothing changed";

  // No change asked: nothing written.
  const json unchanged = get(leaf);
  // An empty body answers the row exactly as it was, updatedAt included.
  auto same = call("POST", "/api/bookmarks/" + leaf + "/move", "{}");
  ASSERT_EQ(same.status, 200);
  EXPECT_EQ(parse(same), unchanged);
  // At the top level already: an empty parent changes nothing.
  EXPECT_EQ(parse(call("POST", "/api/bookmarks/" + b + "/move", R"({"newParentId":""})")), get(b));

  // Between folders: both ends are renumbered without gaps.
  auto moved = call("POST", "/api/bookmarks/" + in_b[0] + "/move", json{{"newParentId", a}}.dump());
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(parse(moved)["parentId"], a);
  EXPECT_NE(parse(moved)["updatedAt"], "then");
  EXPECT_EQ(sort_orders("/api/folders/" + b + "/children"), (std::vector<int>{0, 1}));
  EXPECT_EQ(sort_orders("/api/folders/" + a + "/children"), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ids(parse(call("GET", "/api/folders/" + a + "/children"))),
            (std::vector<std::string>{a1, leaf, in_b[0]}));

  // Same parent with a position: only reordered.
  auto reordered = call("POST", "/api/bookmarks/" + in_b[0] + "/move",
                        json{{"newParentId", a}, {"newSortOrder", 0}}.dump());
  ASSERT_EQ(reordered.status, 200);
  EXPECT_EQ(ids(parse(call("GET", "/api/folders/" + a + "/children"))),
            (std::vector<std::string>{in_b[0], a1, leaf}));

  // To the top level, after the last item there; then reordered among the top-level items.
  auto top = parse(call("POST", "/api/bookmarks/" + leaf + "/move", R"({"newParentId":""})"));
  EXPECT_EQ(top["parentId"], nullptr);
  EXPECT_EQ(ids(parse(call("GET", "/api/folders/root/children"))), (std::vector<std::string>{a, b, leaf}));
  EXPECT_EQ(sort_orders("/api/folders/" + a + "/children"), (std::vector<int>{0, 1}));
  // With position 0 at the top level, leaf goes first and the top level is renumbered 0, 1, 2.
  parse(call("POST", "/api/bookmarks/" + leaf + "/move", R"({"newParentId":"","newSortOrder":0})"));
  EXPECT_EQ(ids(parse(call("GET", "/api/folders/root/children"))), (std::vector<std::string>{leaf, a, b}));
  EXPECT_EQ(sort_orders("/api/folders/root/children"), (std::vector<int>{0, 1, 2}));

  // A folder moves into a folder outside its own subtree.
  auto nested = call("POST", "/api/bookmarks/" + a1 + "/move", json{{"newParentId", b}}.dump());
  ASSERT_EQ(nested.status, 200) << nested.body;
  EXPECT_EQ(parse(nested)["parentId"], b);
}

// A row below a folder of another space would show in no tree or list of either space.
TEST_F(BookmarkWrites, ParentsMustBeFoldersOfTheSameSpace) {
  auto made = call("POST", "/api/spaces", R"({"name":"Other"})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string other = parse(made)["id"];
  // foreign is a folder in the second space, made through the API with that spaceId.
  const std::string foreign = create({{"title", "foreign"}, {"isFolder", true}, {"spaceId", other}})["id"];
  const std::string home = folder("home");
  const std::string leaf = bookmark("leaf");
  sql("UPDATE bookmarks SET updated_at = 'then'");

  struct Case {
    std::string what;
    std::string target;
    json body;
    std::string message;
  };
  // The first case sends no spaceId, so the new row is in the default space while its parent is
  // not. The folder case names the fixture's space explicitly. Each case answers 400, with
  // "Parent" for creates and "Target" for moves.
  const std::vector<Case> cases = {
      {"bookmark",
       "/api/bookmarks",
       {{"title", "t"}, {"url", "u"}, {"isFolder", false}, {"parentId", foreign}},
       "Parent folder belongs to another space"},
      {"folder",
       "/api/bookmarks",
       {{"title", "t"}, {"isFolder", true}, {"parentId", foreign}, {"spaceId", space_}},
       "Parent folder belongs to another space"},
      {"move",
       "/api/bookmarks/" + leaf + "/move",
       {{"newParentId", foreign}},
       "Target folder belongs to another space"},
      // The space a move names only picks sibling sets: the row keeps its own.
      {"move naming the folder's space",
       "/api/bookmarks/" + leaf + "/move",
       {{"newParentId", foreign}, {"spaceId", other}},
       "Target folder belongs to another space"},
  };
  const auto rows = count("SELECT COUNT(*) FROM bookmarks");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = call("POST", c.target, c.body.dump());
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, error_body("VALIDATION_ERROR", c.message));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), rows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks WHERE updated_at != 'then'"), 0) << "nothing changed";

  // Folders of the row's own space are as welcome as ever, in either space.
  EXPECT_EQ(create({{"title", "t"},
                    {"url", "u"},
                    {"isFolder", false},
                    {"parentId", foreign},
                    {"spaceId", other}})["parentId"],
            foreign);
  EXPECT_EQ(create({{"title", "t"}, {"url", "u"}, {"isFolder", false}, {"parentId", home}})["parentId"],
            home);
  auto moved = call("POST", "/api/bookmarks/" + leaf + "/move", json{{"newParentId", home}}.dump());
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(parse(moved)["parentId"], home);
}

// The space a move names picks the siblings it renumbers: naming another space than the row's own
// would place the row among siblings it does not have, so it is refused as a folder of another space
// is, whether the move reorders, goes to the top level or into a folder of the row's own space.
TEST_F(BookmarkWrites, AMoveNamingAnotherSpaceThanTheRowsOwnIsRefused) {
  auto made = call("POST", "/api/spaces", R"({"name":"Other"})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string other = parse(made)["id"];
  const std::string f = folder("F");
  const std::string a = bookmark("a", f);
  const std::string b = bookmark("b", f);
  const std::string x = bookmark("x");
  const std::string y = bookmark("y");
  const std::string elsewhere =
      create({{"title", "elsewhere"}, {"url", "u"}, {"isFolder", false}, {"spaceId", other}})["id"];
  create({{"title", "there too"}, {"url", "u"}, {"isFolder", false}, {"spaceId", other}});
  sql("UPDATE bookmarks SET updated_at = 'then'");
  // Every row's parent and position.
  auto snapshot = [&] {
    auto placed = db_->with([](store::Connection& db) {
      return db.query_value<std::string>(
          "SELECT group_concat(id || ':' || ifnull(parent_id, '') || ':' || sort_order, ' ') FROM "
          "(SELECT * FROM bookmarks ORDER BY id)");
    });
    return placed ? *placed : placed.error().message;
  };
  const std::string before = snapshot();

  struct Case {
    std::string what;
    std::string id;
    json body;
  };
  // Each case names a space other than the row's own or, for the last two, leaves it to the
  // default space. Each is refused with the same message as a move into another space's folder.
  const std::vector<Case> cases = {
      {"reorder in its folder", b, {{"newParentId", f}, {"newSortOrder", 0}, {"spaceId", other}}},
      {"reorder without a parent", b, {{"newSortOrder", 0}, {"spaceId", other}}},
      {"reorder at the top level", y, {{"newParentId", ""}, {"newSortOrder", 0}, {"spaceId", other}}},
      {"to the top level", a, {{"newParentId", ""}, {"spaceId", other}}},
      {"to the top level with a position", a, {{"newParentId", ""}, {"newSortOrder", 0}, {"spaceId", other}}},
      {"into a folder of its own space", x, {{"newParentId", f}, {"spaceId", other}}},
      // Without a space the move works in the default one, which is not this row's.
      {"reorder of another space's row without a space", elsewhere, {{"newSortOrder", 5}}},
      {"another space's row to the top level without a space",
       elsewhere,
       {{"newParentId", ""}, {"newSortOrder", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = call("POST", "/api/bookmarks/" + c.id + "/move", c.body.dump());
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, error_body("VALIDATION_ERROR", "Target folder belongs to another space"));
  }
  EXPECT_EQ(snapshot(), before) << "no parent or position changed";
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks WHERE updated_at != 'then'"), 0) << "nothing written";

  // The same requests naming the row's own space are moves as ever.
  auto reordered =
      call("POST", "/api/bookmarks/" + b + "/move", json{{"newSortOrder", 0}, {"spaceId", space_}}.dump());
  ASSERT_EQ(reordered.status, 200) << reordered.body;
  EXPECT_EQ(ids(parse(call("GET", "/api/folders/" + f + "/children"))), (std::vector<std::string>{b, a}));
  // a goes to the top level after f, x and y, and F keeps only b.
  auto top =
      call("POST", "/api/bookmarks/" + a + "/move", json{{"newParentId", ""}, {"spaceId", space_}}.dump());
  ASSERT_EQ(top.status, 200) << top.body;
  EXPECT_EQ(ids(parse(call("GET", "/api/folders/root/children"))), (std::vector<std::string>{f, x, y, a}));
  // The second space's row reorders once its own space is named.
  auto there = call("POST", "/api/bookmarks/" + elsewhere + "/move",
                    json{{"newSortOrder", 5}, {"spaceId", other}}.dump());
  EXPECT_EQ(there.status, 200) << there.body;
  // A move that asks for nothing writes nothing, whatever space it names.
  EXPECT_EQ(call("POST", "/api/bookmarks/" + x + "/move", json{{"spaceId", other}}.dump()).status, 200);
}

// Another client deleted the space a page still shows: each write into it says the space is not
// found, in the spaces' own words, and writes nothing; reads of it keep answering empty lists.
TEST_F(BookmarkWrites, AWriteIntoASpaceThatIsGoneIsNotFound) {
  auto made = call("POST", "/api/spaces", R"({"name":"Going"})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string gone = parse(made)["id"];
  // The folder is made in the space before the space is deleted. The leaf lives in the default
  // space with the tag 'kept', whose id the tag-colour case needs.
  const std::string gone_folder = create({{"title", "went"}, {"isFolder", true}, {"spaceId", gone}})["id"];
  const std::string leaf = bookmark("leaf", std::nullopt, {"kept"});
  const std::string tag = parse(call("GET", "/api/bookmarks/" + leaf))["tags"][0]["id"];
  ASSERT_EQ(call("DELETE", "/api/spaces/" + gone).status, 204);
  sql("UPDATE bookmarks SET updated_at = 'then'");

  struct Case {
    std::string what;
    std::string method;
    std::string target;
    json body;
  };
  // Each case names the deleted space: creates, a move, a PATCH with tags, and each tag operation.
  const std::vector<Case> cases = {
      {"bookmark",
       "POST",
       "/api/bookmarks",
       {{"title", "t"}, {"url", "u"}, {"isFolder", false}, {"spaceId", gone}}},
      {"folder", "POST", "/api/bookmarks", {{"title", "t"}, {"isFolder", true}, {"spaceId", gone}}},
      {"into a folder that went with it",
       "POST",
       "/api/bookmarks",
       {{"title", "t"}, {"url", "u"}, {"isFolder", false}, {"parentId", gone_folder}, {"spaceId", gone}}},
      {"move", "POST", "/api/bookmarks/" + leaf + "/move", {{"newParentId", ""}, {"spaceId", gone}}},
      {"tags of an update",
       "PATCH",
       "/api/bookmarks/" + leaf,
       {{"title", "never"}, {"tags", {"x"}}, {"spaceId", gone}}},
      {"tag rename",
       "POST",
       "/api/bookmarks/tags/rename",
       {{"oldName", "kept"}, {"newName", "x"}, {"spaceId", gone}}},
      {"tag delete", "POST", "/api/bookmarks/tags/delete", {{"name", "kept"}, {"spaceId", gone}}},
      {"tag colour", "PATCH", "/api/bookmarks/tags/" + tag, {{"color", "#f00"}, {"spaceId", gone}}},
      {"tag cleanup", "POST", "/api/bookmarks/tags/cleanup", {{"spaceId", gone}}},
  };
  // Counted before the cases so that neither rows nor tags may change.
  const auto rows = count("SELECT COUNT(*) FROM bookmarks");
  const auto tags = count("SELECT COUNT(*) FROM tags");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = call(c.method, c.target, c.body.dump());
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, error_body("NOT_FOUND", "空间不存在"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks"), rows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bookmarks WHERE updated_at != 'then'"), 0) << "nothing changed";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), tags);
  // The tag still has no colour, so the colour PATCH did not write.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE name = 'kept' AND color IS NULL"), 1);

  // A write that does not go into the space it names keeps its answer.
  auto titled = call("PATCH", "/api/bookmarks/" + leaf, json{{"title", "renamed"}, {"spaceId", gone}}.dump());
  EXPECT_EQ(titled.status, 200) << titled.body;
  // Reading a deleted space is not an error: each list answers an empty array.
  for (const std::string target : {"/api/folders/root/children?space_id=", "/api/bookmarks/tree?space_id=",
                                   "/api/bookmarks/favorites?space_id="}) {
    SCOPED_TRACE(target);
    auto res = call("GET", target + gone);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "[]");
  }
}

// F is made while a default space still exists, so the update further down can find its space on
// the row.
TEST_F(BookmarkWrites, WithoutDefaultSpace) {
  const std::string f = folder("F");
  sql("UPDATE spaces SET is_default = 0");
  const std::string no_default = error_body("DATABASE_ERROR", "获取默认空间失败: 默认空间不存在");
  // A create without a space and even a move that asks for nothing both need the default space, so
  // both fail with the store's message.
  for (auto [target, body] : std::vector<std::pair<std::string, std::string>>{
           {"/api/bookmarks", R"({"title":"a","url":"u","isFolder":false})"},
           {"/api/bookmarks/" + f + "/move", "{}"},
       }) {
    SCOPED_TRACE(target);
    auto res = call("POST", target, body);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, no_default);
  }
  auto explicit_space =
      call("POST", "/api/bookmarks",
           json{{"title", "a"}, {"url", "u"}, {"isFolder", false}, {"spaceId", space_}}.dump());
  // Naming the space on create avoids the default lookup and answers 201.
  EXPECT_EQ(explicit_space.status, 201);
  // The update finds the space on the row.
  EXPECT_EQ(call("PATCH", "/api/bookmarks/" + f, R"({"title":"G"})").status, 200);

  // After poison(), each write route fails with the lock's message, even an empty PATCH and an
  // empty batch.
  poison();
  const std::string poisoned = error_body("DATABASE_ERROR", "poisoned lock: another task failed inside");
  for (auto [method, target, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "/api/bookmarks", R"({"title":"a","url":"u","isFolder":false})"},
           {"PATCH", "/api/bookmarks/" + f, "{}"},
           {"DELETE", "/api/bookmarks/" + f, ""},
           {"POST", "/api/bookmarks/batch-delete", R"({"ids":[]})"},
           {"POST", "/api/bookmarks/" + f + "/favorite", ""},
       }) {
    SCOPED_TRACE(method + " " + target);
    auto res = call(method, target, body);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, poisoned);
  }
}

}  // namespace
}  // namespace quorvelline::api
