/*
 * Checks the API route table and the router's helpers. The table from api_router has 44 distinct
 * method and path pairs in a fixed order. With every handler swapped for echo, each fixed path
 * must be matched as written and never read as an id, so it either reaches a route with an empty
 * id or gets 405. The content-type check and the decoding helpers are tested on sample inputs.
 */
#include "app/http/router.h"

#include <set>

#include <gtest/gtest.h>

#include "app/api/routes.h"

namespace quorvelline::http {
namespace {

// Returns the matched route's name and the id it read, joined by '|', so a test can see which
// route ran.
Response echo(const RouteInput& in) { return text_response(200, std::string(in.route_name) + "|" + in.id); }

TEST(RouteTable, HasEachMethodAndPathOnce) {
  auto routes = api::api_router();
  ASSERT_EQ(routes.size(), 44u);
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& r : routes)
    EXPECT_TRUE(seen.emplace(r.method, r.path).second) << r.method << " " << r.path;
  EXPECT_EQ(routes.front().name, "get_all_bookmarks");
  EXPECT_EQ(routes.back().name, "suggest_tags_handler");
}

TEST(RouteTable, FixedPathsAreNeverReadAsAnId) {
  auto routes = api::api_router();
  for (auto& r : routes) r.handler = &echo;
  const std::string token(64, '0');
  // Port 9 and the 64-character token match the Host and X-API-Token values sent below.
  Router router(ApiState{nullptr, nullptr, std::make_shared<const std::string>(token)}, 9, routes, nullptr);
  const std::vector<std::string> fixed = {
      "/bookmarks/tree",        "/bookmarks/search",       "/bookmarks/paths",
      "/bookmarks/stats",       "/bookmarks/favorites",    "/bookmarks/recently-added",
      "/bookmarks/by-url",      "/bookmarks/by-chrome-id", "/bookmarks/tags",
      "/bookmarks/by-tag",      "/bookmarks/batch-delete", "/bookmarks/tags/rename",
      "/bookmarks/tags/delete", "/bookmarks/tags/cleanup", "/folders/root/children",
      "/spaces/default",        "/spaces/reorder",         "/folders/bookmark-counts",
  };
  for (const auto& path : fixed) {
    for (std::string method : {"GET", "POST", "PATCH", "DELETE"}) {
      SCOPED_TRACE(method + " " + path);
      RequestHead head{
          method,
          "/api" + path,
          {{"Host", "127.0.0.1:9"}, {"X-API-Token", token}, {"Content-Type", "application/json"}}};
      Response res = router.handle(head, "{}");
      if (res.status == 200) {
        // Taking the body from its '|' onward must leave just "|", meaning the id is empty;
        // "get_space_handler|default" would give "|default" and fail.
        EXPECT_EQ(res.body.substr(res.body.find('|')), "|") << "reached " << res.body;
      } else {
        // A method the fixed path lacks must be refused rather than fall through to an :id route.
        EXPECT_EQ(res.status, 405);
      }
    }
  }
}

TEST(ContentType, JsonTypesAndParameters) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"APPLICATION/Json", true},
      {"application/merge-patch+json", true},
      {"application/vnd.api+JSON;q=\"x y\"", true},
      {" application/json ", true},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/+json-no", false},
      {"application", false},
      {"application/json; charset", false},
      {"application/json\x01", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const auto& [value, ok] : cases) {
    SCOPED_TRACE(value.value_or("(none)"));
    EXPECT_EQ(is_json_content_type(value), ok);
  }
}

TEST(PathSegment, DecodingAndUtf8) {
  // "%zz" is not hex and "%4" is cut short, so both stay as written, while "%2f" still becomes
  // '/'.
  EXPECT_EQ(percent_decode("a%20b%2fc%zz%4"), "a b/c%zz%4");
  EXPECT_EQ(percent_decode("%E4%B8%AD"), "\xE4\xB8\xAD");
  EXPECT_TRUE(valid_utf8("\xE4\xB8\xAD plain"));
  // The strings break UTF-8 in five ways: a byte UTF-8 never uses, an overlong form, an encoded
  // surrogate, a cut-off sequence, and a code point past U+10FFFF.
  for (std::string bad : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xE4\xB8", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(valid_utf8(bad));
  }
}

}  // namespace
}  // namespace quorvelline::http
