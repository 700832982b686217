/*
 * Exercises the space endpoints against the fixture's server and database. One journey test starts
 * from the default space the migrations create, then checks member order, creation with trimming,
 * a table of refused and edge requests with exact bodies, partial updates, reordering, deletion of
 * a space together with its rows, and the lack of any default. The table steps run in order
 * against shared state, so earlier steps change what later ones meet. A second test poisons the
 * database lock and checks that reads answer 500 while body validation still answers first.
 */
#include "app/api/spaces.h"

#include <gtest/gtest.h>

#include "tests/app/api/api_server_fixture.h"

namespace quorvelline::api {
namespace {

using nlohmann::json;

class SpaceEndpoints : public testing::ApiServerFixture {};

// nlohmann::json orders keys alphabetically, so "code" always comes before "message" here.
std::string error_body(std::string_view code, std::string_view message) {
  return json{{"code", code}, {"message", message}}.dump();
}

TEST_F(SpaceEndpoints, Journey) {
  // The default space made by the migrations.
  auto listed = call("GET", "/api/spaces");
  ASSERT_EQ(listed.status, 200);
  // value_or turns a missing header into a failed comparison instead of an exception.
  EXPECT_EQ(listed.header("content-type").value_or(""), "application/json");
  ASSERT_EQ(parse(listed).size(), 1u);
  const json def = parse(listed)[0];
  EXPECT_EQ(def["name"], "Default");
  EXPECT_EQ(def["isDefault"], true);
  EXPECT_EQ(parse(call("GET", "/api/spaces/default")), def);
  const std::string def_id = def["id"];

  // Member order of the written record.
  std::vector<std::string> keys;
  {
    auto raw = call("GET", "/api/spaces/" + def_id).body;
    // ordered_json keeps keys in document order, which plain json would sort away.
    auto ordered = nlohmann::ordered_json::parse(raw);
    for (const auto& [k, v] : ordered.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "icon", "color", "isDefault", "sortOrder",
                                              "createdAt", "updatedAt"}));
    EXPECT_EQ(raw.find(' '), std::string::npos) << "compact";
  }

  // The name is trimmed to Work, the icon is kept, and creation answers 200, not 201.
  auto created = call("POST", "/api/spaces", R"({"name":"  Work  ","icon":"W"})");
  ASSERT_EQ(created.status, 200);  // not 201
  const json work = parse(created);
  EXPECT_EQ(work["name"], "Work");
  EXPECT_EQ(work["isDefault"], false);
  EXPECT_EQ(work["sortOrder"], 1);
  // A color left out of the request is stored as null.
  EXPECT_EQ(work["color"], nullptr);
  const std::string work_id = work["id"];

  struct Step {
    const char* what;
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string want;  // exact body; "*" when only the status matters
  };
  // The steps depend on order: "work" is created in the fourth step, which makes the later rename
  // to "work" a taken name. The 422 texts carry parser positions: column 12 is just past the 12
  // characters of {"icon":"x"}, 2147483648 is one past the i32 maximum 2147483647 and ends at
  // column 23, and {} ends at column 2.
  const std::vector<Step> steps = {
      {"same trimmed name", "POST", "/api/spaces", R"({"name":"Work"})", 400,
       error_body("VALIDATION_ERROR", "空间名称已存在")},
      {"blank name", "POST", "/api/spaces", R"({"name":" \t "})", 400,
       error_body("VALIDATION_ERROR", "空间名称不能为空")},
      {"name missing", "POST", "/api/spaces", R"({"icon":"x"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `name` at line 1 column 12"},
      {"another letter case is another name", "POST", "/api/spaces", R"({"name":"work"})", 200, "*"},
      {"read one", "GET", "/api/spaces/" + work_id, "", 200, created.body},
      {"unknown id", "GET", "/api/spaces/nope", "", 404, error_body("NOT_FOUND", "空间不存在")},
      {"update to a taken name", "PATCH", "/api/spaces/" + work_id, R"({"name":"work"})", 400,
       error_body("VALIDATION_ERROR", "空间名称已存在")},
      {"update of a missing space is checked first", "PATCH", "/api/spaces/nope", R"({"name":""})", 404,
       error_body("NOT_FOUND", "空间不存在")},
      {"update with a blank name", "PATCH", "/api/spaces/" + work_id, R"({"name":"  "})", 400,
       error_body("VALIDATION_ERROR", "空间名称不能为空")},
      {"sort order out of range", "PATCH", "/api/spaces/" + work_id, R"({"sortOrder":2147483648})", 422,
       "Failed to deserialize the JSON body into the target type: sortOrder: invalid value: integer "
       "`2147483648`, "
       "expected i32 at line 1 column 23"},
      {"delete the default space", "DELETE", "/api/spaces/" + def_id, "", 400,
       error_body("VALIDATION_ERROR", "无法删除默认空间")},
      {"delete an unknown space", "DELETE", "/api/spaces/nope", "", 404,
       error_body("NOT_FOUND", "空间不存在")},
      {"fixed path has no PATCH", "PATCH", "/api/spaces/default", R"({"name":"x"})", 405, ""},
      {"fixed path has no DELETE", "DELETE", "/api/spaces/reorder", "", 405, ""},
      {"reorder without the list", "POST", "/api/spaces/reorder", "{}", 422,
       "Failed to deserialize the JSON body into the target type: missing field `spaceIds` at line 1 column "
       "2"},
      {"reorder with an empty list", "POST", "/api/spaces/reorder", R"({"spaceIds":[]})", 204, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    auto res = call(s.method, s.target, s.body);
    EXPECT_EQ(res.status, s.status);
    // "*" skips the body comparison and checks the status alone.
    if (s.want != "*") {
      EXPECT_EQ(res.body, s.want);
    }
  }

  // Renaming and emptying: fields left out keep their values.
  auto patched = call("PATCH", "/api/spaces/" + work_id, R"({"name":" Job ","color":""})");
  ASSERT_EQ(patched.status, 200);
  EXPECT_EQ(parse(patched)["name"], "Job");
  // An empty color is stored as an empty string, not null, and the icon left out of the request
  // keeps W.
  EXPECT_EQ(parse(patched)["color"], "");
  EXPECT_EQ(parse(patched)["icon"], "W");
  auto unchanged = call("PATCH", "/api/spaces/" + work_id, "{}");
  ASSERT_EQ(unchanged.status, 200);
  EXPECT_EQ(parse(unchanged)["name"], "Job");

  // Reverse the order.
  std::vector<std::string> ids;
  for (const auto& s : parse(call("GET", "/api/spaces"))) ids.push_back(s["id"]);
  // Default, the renamed Job and the lowercase work space.
  ASSERT_EQ(ids.size(), 3u);
  std::vector<std::string> reversed(ids.rbegin(), ids.rend());
  auto reordered = call("POST", "/api/spaces/reorder", json{{"spaceIds", reversed}}.dump());
  EXPECT_EQ(reordered.status, 204);
  EXPECT_EQ(reordered.body, "");
  // A 204 answer carries no body and no Content-Type header.
  EXPECT_FALSE(reordered.has("content-type"));
  std::vector<std::string> after;
  for (const auto& s : parse(call("GET", "/api/spaces"))) after.push_back(s["id"]);
  EXPECT_EQ(after, reversed);

  // Delete a space with something in it; its rows go with it.
  ASSERT_TRUE(db_->with([&](store::Connection& db) {
    // The bookmark row is written straight into the Work space with SQL, so the delete has
    // something to take with it.
    return db.execute_batch(
        "INSERT INTO bookmarks (id, title, is_folder, sort_order, created_at, updated_at, "
        "space_id) VALUES ('b1', 't', 0, 0, 'x', 'x', '" +
        work_id + "')");
  }));
  auto deleted = call("DELETE", "/api/spaces/" + work_id);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  EXPECT_EQ(call("GET", "/api/spaces/" + work_id).status, 404);
  auto left = db_->with(
      [](store::Connection& db) { return db.query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks"); });
  ASSERT_TRUE(left);
  // Deleting the space removed its bookmark row too.
  EXPECT_EQ(*left, 0);

  // No default space at all.
  ASSERT_TRUE(
      db_->with([](store::Connection& db) { return db.execute_batch("UPDATE spaces SET is_default = 0"); }));
  auto none = call("GET", "/api/spaces/default");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, error_body("NOT_FOUND", "默认空间不存在"));
}

TEST_F(SpaceEndpoints, PoisonedLockAnswersDatabaseError) {
  try {
    // The throw inside `with` poisons the lock, and the exception passes out to be ignored here.
    db_->with([](store::Connection&) -> Result<void> { throw std::runtime_error("holder failed"); });
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = error_body("DATABASE_ERROR", "poisoned lock: another task failed inside");
  for (std::string target : {"/api/spaces", "/api/spaces/default", "/api/spaces/x"}) {
    auto res = call("GET", target);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, poisoned);
  }
  // A refused body never reaches the lock.
  EXPECT_EQ(call("POST", "/api/spaces", "{}").status, 422);
}

}  // namespace
}  // namespace quorvelline::api
