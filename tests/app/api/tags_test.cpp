/*
 * Drives the bookmark tag endpoints through the fixture's call helper and checks status codes and
 * exact bodies. ListAndByTag checks per-space tag counts and the lookup of bookmarks by tag.
 * ChangesAsOneTable runs rename, update, delete and cleanup as ordered steps over one database, so
 * each step sees what the earlier ones left. WithoutDefaultSpace checks the error each endpoint
 * returns when no space is marked default, and when the lock is poisoned. Tag names match without
 * regard to case, and a missing or empty space id means the default space.
 */
#include "app/api/tags.h"

#include <gtest/gtest.h>

#include "tests/app/api/bookmark_api_fixture.h"

namespace quorvelline::api {
namespace {

using nlohmann::json;

// Adds two readers over the tag list of the default space. They are used both to check results and
// to find the ids that the PATCH paths need.
class TagEndpoints : public testing::BookmarkApiFixture {
 protected:
  // name -> count of GET /bookmarks/tags, in the answer's order.
  std::vector<std::pair<std::string, int>> listed(const std::string& query = "") {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& t : parse(call("GET", "/api/bookmarks/tags" + query)))
      out.emplace_back(t["name"], t["count"]);
    return out;
  }
  // Compares names exactly, unlike the endpoints, and searches only the default space. A tag held
  // in another space is therefore never found, and a name with no match gives an empty string.
  std::string tag_id(const std::string& name) {
    for (const auto& t : parse(call("GET", "/api/bookmarks/tags")))
      if (t["name"] == name) return t["id"];
    return "";
  }
};

TEST_F(TagEndpoints, ListAndByTag) {
  // a and b carry Work and work. The endpoints fold case, so both count under one tag, and the
  // listing shows it with the spelling given first, Work.
  const std::string a = bookmark("a", std::nullopt, {"Work", "read"});
  const std::string b = bookmark("b", std::nullopt, {"work"});
  // A second space gets its own Work with no bookmarks, and the default space gains lonely, which
  // no bookmark carries. Together they let the counts and the space filter be told apart.
  sql("INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
      "VALUES ('other', 'Other', 0, 1, 'x', 'x');\n"
      "INSERT INTO tags (id, name, space_id, created_at) VALUES ('lonely', 'lonely', '" +
      space_ + "', 'x'), ('ot', 'Work', 'other', 'x');");

  using Listed = std::vector<std::pair<std::string, int>>;
  // Tags with no bookmarks still appear, and the other space's Work does not add to the default's
  // count of 2.
  EXPECT_EQ(listed(), (Listed{{"Work", 2}, {"read", 1}, {"lonely", 0}}));
  // An empty space_id falls back to the default space, the same as leaving it out.
  EXPECT_EQ(listed("?space_id="), listed());
  // The other space's Work counts 0 because a and b belong to the default space.
  EXPECT_EQ(listed("?space_id=other"), (Listed{{"Work", 0}}));
  // An unknown space lists as empty here, whereas by-tag answers 404 for the same space.
  EXPECT_EQ(listed("?space_id=nope"), Listed{});

  // Each case either gives an exact body in want, or leaves want empty and gives the bookmark ids
  // expected, in any order.
  struct Case {
    std::string target;
    int status;
    std::string want;  // exact body, or "" when ids are compared
    std::vector<std::string> ids;
  };
  // WORK finds both a and b by case folding. A tag that exists in the space but has no bookmarks
  // gives an empty list. A tag absent from the space, or an unknown space, gives 404. A missing
  // tag parameter fails at query parsing with a plain-text 400.
  const std::vector<Case> cases = {
      {"/api/bookmarks/by-tag?tag=WORK", 200, "", {a, b}},
      {"/api/bookmarks/by-tag?tag=read", 200, "", {a}},
      {"/api/bookmarks/by-tag?tag=lonely", 200, "[]", {}},
      {"/api/bookmarks/by-tag?tag=Work&space_id=other", 200, "[]", {}},
      {"/api/bookmarks/by-tag?tag=nothing", 404, error_body("NOT_FOUND", "标签不存在"), {}},
      {"/api/bookmarks/by-tag?tag=Work&space_id=nope", 404, error_body("NOT_FOUND", "标签不存在"), {}},
      {"/api/bookmarks/by-tag", 400, "Failed to deserialize query string: missing field `tag`", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = call("GET", c.target);
    EXPECT_EQ(res.status, c.status);
    // The cases that expect [] compare the body directly, so they never reach the id comparison.
    if (!c.want.empty()) {
      EXPECT_EQ(res.body, c.want);
    } else {
      auto list = parse(res);
      auto got = ids(list);
      // Both sides are sorted because these cases do not pin the order of the answer.
      std::sort(got.begin(), got.end());
      auto want = c.ids;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
      // Each returned bookmark must come with its tags filled in, not an empty array.
      for (const auto& item : list) EXPECT_FALSE(item["tags"].empty());
    }
  }
}

// The steps share one database and run in order. Later steps depend on the renames and deletes
// before them, so reordering the table changes the expected bodies.
TEST_F(TagEndpoints, ChangesAsOneTable) {
  const std::string a = bookmark("a", std::nullopt, {"alpha", "beta"});
  const std::string b = bookmark("b", std::nullopt, {"alpha"});
  const std::string c = bookmark("c", std::nullopt, {"alpha", "gamma"});
  // The other space gets its own alpha and a spare tag that no bookmark carries. Both wait for the
  // final cleanup of that space, which counts 2.
  sql("INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
      "VALUES ('other', 'Other', 0, 1, 'x', 'x');\n"
      "INSERT INTO tags (id, name, space_id, created_at) VALUES ('ot', 'alpha', 'other', 'x'), "
      "('orphan-other', 'spare', 'other', 'x');");
  // The ids are read before any step runs. beta's id is checked at the end to show that a rename
  // keeps the same row, and gamma's id builds the PATCH targets.
  const std::string beta = tag_id("beta");
  const std::string gamma = tag_id("gamma");

  struct Step {
    std::string what;
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string want;
  };
  // Rename and PATCH both give this error when the new name equals another tag of the space,
  // compared without regard to case.
  const std::string taken = error_body("VALIDATION_ERROR", "标签名称已存在");
  // beta becomes Bee (trimmed), then BEE finds it by case folding and renames it to bee, still on
  // one bookmark. Renaming gamma to ALPHA or Alpha is refused rather than merged. Deleting ALPHA
  // strips it from a, b and c (3), so a repeat finds nothing (0). The first cleanup removes
  // nothing while c still carries gamma. Once c is deleted, the next cleanup removes gamma (1).
  // PATCH on rename and cleanup answers 405 instead of being taken as a tag id.
  const std::vector<Step> steps = {
      {"rename", "POST", "/api/bookmarks/tags/rename", R"({"oldName":"beta","newName":" Bee "})", 200,
       R"({"updatedCount":1})"},
      {"rename, old name in another case", "POST", "/api/bookmarks/tags/rename",
       R"({"oldName":"BEE","newName":"bee","spaceId":""})", 200, R"({"updatedCount":1})"},
      {"rename a missing tag", "POST", "/api/bookmarks/tags/rename", R"({"oldName":"zzz","newName":"y"})",
       200, R"({"updatedCount":0})"},
      {"merge by rename is refused", "POST", "/api/bookmarks/tags/rename",
       R"({"oldName":"gamma","newName":"ALPHA"})", 400, taken},
      {"rename to blank", "POST", "/api/bookmarks/tags/rename", R"({"oldName":"gamma","newName":" "})", 400,
       error_body("VALIDATION_ERROR", "标签名称不能为空")},
      {"rename in an unknown space", "POST", "/api/bookmarks/tags/rename",
       R"({"oldName":"alpha","newName":"x","spaceId":"nope"})", 404, error_body("NOT_FOUND", "空间不存在")},
      {"rename body incomplete", "POST", "/api/bookmarks/tags/rename", R"({"oldName":"a"})", 422, "*"},
      {"colour", "PATCH", "/api/bookmarks/tags/" + gamma, R"({"color":"#ff0000"})", 200, "*"},
      {"merge by update is refused", "PATCH", "/api/bookmarks/tags/" + gamma, R"({"name":"Alpha"})", 400,
       taken},
      {"update in another space", "PATCH", "/api/bookmarks/tags/ot", R"({"color":"red"})", 404,
       error_body("NOT_FOUND", "标签不存在")},
      {"update of an unknown id", "PATCH", "/api/bookmarks/tags/nope", "{}", 404,
       error_body("NOT_FOUND", "标签不存在")},
      {"fixed path has no PATCH", "PATCH", "/api/bookmarks/tags/rename", "{}", 405, ""},
      {"fixed path has no PATCH either", "PATCH", "/api/bookmarks/tags/cleanup", "{}", 405, ""},
      {"delete a tag of three bookmarks", "POST", "/api/bookmarks/tags/delete", R"({"name":"ALPHA"})", 200,
       R"({"updatedCount":3})"},
      {"delete a missing tag", "POST", "/api/bookmarks/tags/delete", R"({"name":"alpha"})", 200,
       R"({"updatedCount":0})"},
      {"delete in an unknown space", "POST", "/api/bookmarks/tags/delete",
       R"({"name":"gamma","spaceId":"nope"})", 404, error_body("NOT_FOUND", "空间不存在")},
      {"cleanup with every tag carried", "POST", "/api/bookmarks/tags/cleanup", "{}", 200,
       R"({"cleanedCount":0})"},
      {"cleanup in an unknown space", "POST", "/api/bookmarks/tags/cleanup", R"({"spaceId":"nope"})", 404,
       error_body("NOT_FOUND", "空间不存在")},
      {"delete the bookmark carrying gamma", "DELETE", "/api/bookmarks/" + c, "", 204, ""},
      {"cleanup takes the orphan", "POST", "/api/bookmarks/tags/cleanup", R"({"spaceId":""})", 200,
       R"({"cleanedCount":1})"},
      {"cleanup of the other space", "POST", "/api/bookmarks/tags/cleanup", R"({"spaceId":"other"})", 200,
       R"({"cleanedCount":2})"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    auto res = call(s.method, s.target, s.body);
    EXPECT_EQ(res.status, s.status) << res.body;
    // A want of * checks only the status, for bodies this table does not pin, such as the 422 text
    // and the updated tag.
    if (s.want != "*") {
      EXPECT_EQ(res.body, s.want);
    }
  }

  using Listed = std::vector<std::pair<std::string, int>>;
  // Only bee is left in the default space, with a as its one bookmark; alpha and gamma are gone.
  EXPECT_EQ(listed(), (Listed{{"bee", 1}}));
  // The renames kept beta's row, so its id now lists under bee.
  EXPECT_EQ(tag_id("bee"), beta);
  // Deleting alpha left b with no tags at all.
  EXPECT_TRUE(parse(call("GET", "/api/bookmarks/" + b))["tags"].empty());
  // The other space's two tags went with its own cleanup, even though it is not the default space.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE space_id = 'other'"), 0);

  // The colour change answered the stored tag.
  const std::string x = bookmark("x", std::nullopt, {"pink"});
  // Name and colour change in one PATCH. The name is trimmed, and the reply carries its keys in a
  // fixed order.
  auto coloured =
      call("PATCH", "/api/bookmarks/tags/" + tag_id("pink"), R"({"name":" Rose ","color":"#f0c"})");
  ASSERT_EQ(coloured.status, 200);
  // ordered_json keeps the keys in the order they arrive, so the key list below checks the order
  // they were written in.
  auto tag = nlohmann::ordered_json::parse(coloured.body);
  EXPECT_EQ(tag["name"], "Rose");
  EXPECT_EQ(tag["color"], "#f0c");
  std::vector<std::string> keys;
  for (const auto& [k, v] : tag.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "color", "createdAt"}));
}

// With no space marked default, every endpoint that falls back to it fails with the same 500 body.
// This happens before the input is looked at: PATCH on the unknown id x gives 500, not 404.
TEST_F(TagEndpoints, WithoutDefaultSpace) {
  bookmark("a", std::nullopt, {"t"});
  sql("UPDATE spaces SET is_default = 0");
  const std::string no_default = error_body("DATABASE_ERROR", "获取默认空间失败: 默认空间不存在");
  for (auto [method, target, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"GET", "/api/bookmarks/tags", ""},
           {"GET", "/api/bookmarks/by-tag?tag=t", ""},
           {"POST", "/api/bookmarks/tags/rename", R"({"oldName":"t","newName":"u"})"},
           {"POST", "/api/bookmarks/tags/delete", R"({"name":"t"})"},
           {"PATCH", "/api/bookmarks/tags/x", "{}"},
           {"POST", "/api/bookmarks/tags/cleanup", "{}"},
       }) {
    SCOPED_TRACE(target);
    auto res = call(method, target, body);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, no_default);
  }
  // Giving the space id explicitly skips the default lookup, so the listing still works.
  EXPECT_EQ(listed("?space_id=" + space_).size(), 1u);
  // After poison() the same explicit-space request fails with a 500 whose message comes from the
  // lock.
  poison();
  auto res = call("GET", "/api/bookmarks/tags?space_id=" + space_);
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, error_body("DATABASE_ERROR", "poisoned lock: another task failed inside"));
}

}  // namespace
}  // namespace quorvelline::api
