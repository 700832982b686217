/*
 * Drives the statistics routes through the in-process server: per-space totals, folder paths of
 * bookmarks, and the count of bookmarks under each parent. Rows come from the API helpers, with
 * SQL for what the routes cannot make. Poisoning the connection lock checks the 500 answer.
 */
#include "app/api/bookmark_stats.h"

#include <functional>

#include <gtest/gtest.h>

#include "tests/app/api/bookmark_api_fixture.h"

namespace quorvelline::api {
namespace {

using nlohmann::json;

class BookmarkStats : public testing::BookmarkApiFixture {};

TEST_F(BookmarkStats, CountsInKeyOrder) {
  const std::string x = bookmark("x", std::nullopt, {"one", "two"});
  const std::string blank = bookmark("blank");
  const std::string none = bookmark("none");
  const std::string f = folder("F");
  const std::string b = bookmark("in-f", f);
  // Four bookmarks and one folder. x has a description and two tags, blank has a description of
  // two spaces, and none and folder f are favorites. So withDescription counts blank, and
  // favorites skips f.
  sql("UPDATE bookmarks SET description = 'x' WHERE id = '" + x + "';\n" +
      "UPDATE bookmarks SET description = '  ' WHERE id = '" + blank + "';\n" +
      "UPDATE bookmarks SET is_favorite = 1 WHERE id IN ('" + none + "', '" + f + "');\n" +
      "INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
      "VALUES ('empty', 'Empty', 0, 1, 'x', 'x');");
  // Compared as exact text, so the keys must come in this alphabetical order. An empty space_id
  // means the default space, and an unknown space gives zeros rather than an error.
  const std::string counts =
      R"({"favorites":1,"totalBookmarks":4,"totalFolders":1,"withDescription":2,"withTags":1})";
  const std::string zeros =
      R"({"favorites":0,"totalBookmarks":0,"totalFolders":0,"withDescription":0,"withTags":0})";
  struct Case {
    std::string target;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{{"/api/bookmarks/stats", counts},
                                         {"/api/bookmarks/stats?space_id=", counts},
                                         {"/api/bookmarks/stats?space_id=" + space_, counts},
                                         {"/api/bookmarks/stats?space_id=empty", zeros},
                                         {"/api/bookmarks/stats?space_id=nope", zeros}}) {
    SCOPED_TRACE(c.target);
    auto res = call("GET", c.target);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, c.want);
  }
  EXPECT_EQ(call("DELETE", "/api/bookmarks/stats").status, 405);

  sql("UPDATE spaces SET is_default = 0");
  auto res = call("GET", "/api/bookmarks/stats");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, error_body("DATABASE_ERROR", "获取默认空间失败: 默认空间不存在"));
}

TEST_F(BookmarkStats, Paths) {
  const std::string top = bookmark("top");
  const std::string outer = folder("Outer");
  const std::string inner = folder("Inner", outer);
  const std::string deep = bookmark("deep", inner);

  // deep is asked twice but gets one key. Each path lists ancestor folders from the outermost
  // down, and a root bookmark or unknown id gets an empty list.
  auto res = call("POST", "/api/bookmarks/paths", json{{"bookmarkIds", {top, deep, "nope", deep}}}.dump());
  ASSERT_EQ(res.status, 200) << res.body;
  const json want = {{"paths",
                      {{top, json::array()},
                       {deep, {{{"id", outer}, {"title", "Outer"}}, {{"id", inner}, {"title", "Inner"}}}},
                       {"nope", json::array()}}}};
  EXPECT_EQ(parse(res), want);

  // A missing or non-array bookmarkIds is refused with 422.
  EXPECT_EQ(call("POST", "/api/bookmarks/paths", "{}").status, 422);
  EXPECT_EQ(call("POST", "/api/bookmarks/paths", R"({"bookmarkIds":"x"})").status, 422);

  // Nothing asked: answered without the connection, even a poisoned one.
  poison();
  auto empty = call("POST", "/api/bookmarks/paths", R"({"bookmarkIds":[]})");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, R"({"paths":{}})");
  auto locked = call("POST", "/api/bookmarks/paths", json{{"bookmarkIds", {top}}}.dump());
  EXPECT_EQ(locked.status, 500);
  EXPECT_EQ(locked.body, error_body("DATABASE_ERROR", "poisoned lock: another task failed inside"));
  EXPECT_EQ(call("GET", "/api/bookmarks/stats").status, 500);
}

TEST_F(BookmarkStats, BookmarksUnderEachParent) {
  const std::string f = folder("F");
  const std::string s = folder("S", f);
  folder("Empty");
  bookmark("top 1");
  bookmark("top 2");
  bookmark("f 1", f);
  bookmark("f 2", f);
  const std::string s1 = bookmark("s 1", s);
  // Another space's row under F, and a row under a bookmark: neither is a bookmark of F.
  sql("INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
      "VALUES ('other', 'Other', 0, 1, 'x', 'x');\n"
      "INSERT INTO bookmarks (id, parent_id, title, is_folder, sort_order, created_at, updated_at, space_id) "
      "VALUES ('elsewhere', '" + f + "', 'e', 0, 9, 'x', 'x', 'other'), "
      "('under-bookmark', '" + s1 + "', 'u', 0, 0, 'x', 'x', '" + space_ + "');");

  // Keys are parent ids of non-folder rows in the space, so s1, a bookmark, counts its child. The
  // folder s is not counted under f, Empty is absent rather than 0, and root counts the two top
  // bookmarks.
  const json want = {{"folders", {{f, 2}, {s, 1}, {s1, 1}}}, {"root", 2}};
  for (const std::string& target :
       std::vector<std::string>{"/api/folders/bookmark-counts", "/api/folders/bookmark-counts?space_id=" + space_}) {
    SCOPED_TRACE(target);
    auto res = call("GET", target);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(parse(res), want);
  }
  auto other = call("GET", "/api/folders/bookmark-counts?space_id=other");
  // In space other only elsewhere counts, under f; an unknown space gives empty counts.
  EXPECT_EQ(other.body, R"({"folders":{")" + f + R"(":1},"root":0})");
  EXPECT_EQ(call("GET", "/api/folders/bookmark-counts?space_id=nope").body, R"({"folders":{},"root":0})");

  // Summed over the folders of the tree they give what the whole tree holds beneath each folder.
  const json tree = parse(call("GET", "/api/bookmarks/tree"));
  const json counts = parse(call("GET", "/api/folders/bookmark-counts"))["folders"];
  // check walks the folder nodes, comparing each folder's count with its direct non-folder
  // children, and returns the non-folder nodes it reaches. top 1, top 2, f 1, f 2 and s 1 make 5.
  // under-bookmark is not reached because bookmarks are not descended into.
  std::function<int(const json&)> check = [&](const json& nodes) {
    int below = 0;
    for (const auto& node : nodes) {
      if (!node["isFolder"].get<bool>()) {
        ++below;
        continue;
      }
      int direct = 0;
      for (const auto& child : node["children"]) direct += child["isFolder"].get<bool>() ? 0 : 1;
      EXPECT_EQ(counts.value(node["id"].get<std::string>(), 0), direct) << node["title"];
      below += check(node["children"]);
    }
    return below;
  };
  EXPECT_EQ(check(tree), 5);

  poison();
  EXPECT_EQ(call("GET", "/api/folders/bookmark-counts").status, 500);
}

}  // namespace
}  // namespace quorvelline::api
