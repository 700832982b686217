/*
 * Checks that each API response record serialises to compact JSON with the expected member names,
 * including empty lists and maps.
 */
#include "app/api/response_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/writer.h"

namespace quorvelline::api {
namespace {

TEST(ResponseRecords, CompactObjectsWithTheirMembers) {
  // A negative count is written as given, not clamped.
  EXPECT_EQ(json::dump_compact(to_json(BatchDeleteResponse{-3})), R"({"deleted":-3})");
  EXPECT_EQ(json::dump_compact(to_json(TagOperationResponse{2})), R"({"updatedCount":2})");
  // Quotes inside the title are escaped.
  EXPECT_EQ(json::dump_compact(to_json(GenerateTitleResponse{"T \"q\""})), R"({"title":"T \"q\""})");
  // Suggested tags keep their given order rather than being sorted.
  EXPECT_EQ(json::dump_compact(to_json(SuggestTagsResponse{{"b", "a"}})), R"({"tags":["b","a"]})");
  EXPECT_EQ(json::dump_compact(to_json(SuggestTagsResponse{})), R"({"tags":[]})");
  EXPECT_EQ(json::dump_compact(to_json(GetBookmarkPathsResponse{})), R"({"paths":{}})");

  GetBookmarkPathsResponse paths;
  paths.paths["b1"] = {{"f1", "Top"}, {"f2", "Inner"}};
  // A bookmark with no ancestors still appears, with an empty array.
  paths.paths["b2"] = {};
  // Member order of the map is not defined; compare as values.
  EXPECT_EQ(nlohmann::json::parse(json::dump_compact(to_json(paths))),
            nlohmann::json::parse(
                R"({"paths":{"b2":[],"b1":[{"id":"f1","title":"Top"},{"id":"f2","title":"Inner"}]}})"));
}

}  // namespace
}  // namespace quorvelline::api
