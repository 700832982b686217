/*
 * Pins down what read_json_body returns for request records. When the text isn't JSON it fails
 * with 400; when the JSON doesn't fit the record it fails with 422. Either way the plain-text body
 * must match byte for byte, including field path, line and column. On success the record comes
 * back filled. Some records wrap an inner request in a request member beside their own members
 * such as space_id. Errors inside the inner record carry no field path, while type errors in the
 * wrapper's own members are prefixed with the member name.
 */
#include "app/http/body.h"

#include <gtest/gtest.h>

#include "app/api/body_records.h"
#include "core/model/json_forms.h"

namespace quorvelline::http {
namespace {

using namespace api;

// The defaults, status 200 with empty text, stand for an accepted body, so accepted and rejected
// cases compare through the same two fields.
struct Outcome {
  int status = 200;
  std::string text;  // the rejection body; empty when the body read
};

template <class T>
Outcome read(std::string_view body) {
  auto r = read_json_body<T>(body);
  if (r) return {};
  // This check runs inside read for each failing case, before the case's trace label exists, so a
  // failure here is reported without the case name.
  EXPECT_EQ(r.error().header("content-type").value_or(""), "text/plain; charset=utf-8");
  return {r.error().status, r.error().body};
}

// Fixed prefixes of the two kinds of rejection body, 422 for JSON that doesn't fit the record and
// 400 for syntax-level failures.
const std::string k422 = "Failed to deserialize the JSON body into the target type: ";
const std::string k400 = "Failed to parse the request body as JSON: ";

TEST(BodyReader, RejectionsByteForByte) {
  struct Case {
    const char* what;
    Outcome got;
    int status;
    std::string text;
  };
  // The object and 127 arrays make 128 levels. Entries set aside for an inner record are parsed whole.
  const std::string deep = R"({"x":)" + std::string(127, '[');
  // Columns count characters up to the point of failure. "missing field" points past the closing
  // brace: {"isFolder":false} is 18 characters long. A type error points just after the bad value,
  // as at column 12 in {"spaceId":5}. A record may also arrive as a JSON array of its members in
  // order; too few elements give 422 with the expected count, and too many give 400 for trailing
  // characters. The deep body is 5 characters of {"x": plus 127 brackets, so both deep cases end
  // at column 132. The record that keeps x hits the recursion limit, while the one that skips x
  // only runs out of input.
  const std::vector<Case> cases = {
      {"missing field", read<CreateBookmarkApiRequest>(R"({"isFolder":false})"), 422,
       k422 + "missing field `title` at line 1 column 18"},
      {"both required missing: title first", read<CreateBookmarkApiRequest>(R"({})"), 422,
       k422 + "missing field `title` at line 1 column 2"},
      {"wrong type in the inner record", read<CreateBookmarkApiRequest>(R"({"title":"x","isFolder":1})"), 422,
       k422 + "invalid type: integer `1`, expected a boolean at line 1 column 26"},
      {"wrong type of the own member", read<CreateBookmarkApiRequest>(R"({"spaceId":5})"), 422,
       k422 + "spaceId: invalid type: integer `5`, expected a string at line 1 column 12"},
      {"list element", read<BatchDeleteRequest>(R"({"ids":["a",5]})"), 422,
       k422 + "ids[1]: invalid type: integer `5`, expected a string at line 1 column 13"},
      {"array form too short", read<BatchDeleteRequest>("[]"), 422,
       k422 + "invalid length 0, expected struct BatchDeleteRequest with 1 element at line 1 column 2"},
      {"array form of three", read<RenameTagRequest>(R"(["old","new"])"), 422,
       k422 + "invalid length 2, expected struct RenameTagRequest with 3 elements at line 1 column 13"},
      {"array form too long", read<RenameTagRequest>(R"(["a","b",null,1])"), 400,
       k400 + "trailing characters at line 1 column 15"},
      {"u8 above range",
       read<model::AiTagsConfig>(
           R"({"enabled":true,"maxTags":256,"onlyExistingTags":false,"language":"system"})"),
       422, k422 + "maxTags: invalid value: integer `256`, expected u8 at line 1 column 29"},
      {"u8 below range", read<model::AiTagsConfig>(R"({"maxTags":-1})"), 422,
       k422 + "maxTags: invalid value: integer `-1`, expected u8 at line 1 column 13"},
      {"integral float for u8", read<model::AiTagsConfig>(R"({"maxTags":3.0})"), 422,
       k422 + "maxTags: invalid type: floating point `3.0`, expected u8 at line 1 column 14"},
      {"integral float in the inner record",
       read<CreateBookmarkApiRequest>(R"({"title":"x","isFolder":false,"sortOrder":1e3})"), 422,
       k422 + "invalid type: floating point `1000.0`, expected i32 at line 1 column 46"},
      {"settings body must be whole",
       read<model::AiTagsConfig>(R"({"enabled":true,"maxTags":3,"language":"x"})"), 422,
       k422 + "missing field `onlyExistingTags` at line 1 column 43"},
      {"i32 above range", read<model::UpdateSpaceRequest>(R"({"sortOrder":2147483648})"), 422,
       k422 + "sortOrder: invalid value: integer `2147483648`, expected i32 at line 1 column 23"},
      {"empty body", read<CleanupOrphanTagsRequest>(""), 400,
       k400 + "EOF while parsing a value at line 1 column 0"},
      {"duplicate own member after null", read<CleanupOrphanTagsRequest>(R"({"spaceId":null,"spaceId":"a"})"),
       422, k422 + "duplicate field `spaceId` at line 1 column 25"},
      {"duplicate inner member has no path",
       read<CreateBookmarkApiRequest>(R"({"title":"a","isFolder":false,"title":"b"})"), 422,
       k422 + "duplicate field `title` at line 1 column 42"},
      {"top-level string", read<ReorderSpacesRequest>(R"("5")"), 422,
       k422 + "invalid type: string \"5\", expected struct ReorderSpacesRequest at line 1 column 3"},
      {"inner-record body as array", read<MoveBookmarkApiRequest>("[null,null]"), 422,
       k422 + "invalid type: sequence, expected struct MoveBookmarkApiRequest at line 1 column 0"},
      {"nested 128 deep", read<CreateBookmarkApiRequest>(deep), 400,
       k400 + "x: recursion limit exceeded at line 1 column 132"},
      {"skipped values are not held to the limit", read<CleanupOrphanTagsRequest>(deep), 400,
       k400 + "x: EOF while parsing a list at line 1 column 132"},
      {"not JSON", read<CleanupOrphanTagsRequest>("spaceId"), 400,
       k400 + "expected value at line 1 column 1"},
  };
  // Each result was computed while the vector was built, so SCOPED_TRACE labels only these two
  // comparisons.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.status, c.status);
    EXPECT_EQ(c.got.text, c.text);
  }
}

TEST(BodyReader, AcceptedForms) {
  // Unknown members are skipped whatever their shape, and text after a complete top-level object
  // is ignored.
  EXPECT_TRUE(read_json_body<CleanupOrphanTagsRequest>("{}"));
  auto trailing = read_json_body<BatchDeleteRequest>(R"({"ids":[]} and then anything)");
  ASSERT_TRUE(trailing);
  EXPECT_TRUE(trailing->ids.empty());
  auto extra = read_json_body<BatchDeleteRequest>(R"({"ids":["x"],"extra":{"a":[1]}})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->ids, std::vector<std::string>{"x"});
  // In the array form a null last element leaves the optional space_id unset.
  auto array = read_json_body<RenameTagRequest>(R"(["old","new",null])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->old_name, "old");
  EXPECT_FALSE(array->space_id);

  // Null and absence both leave new_parent_id empty, while an empty string counts as a present
  // value. The wrapper's own spaceId is read alongside the inner members, and the unknown x is
  // ignored.
  auto null_parent = read_json_body<MoveBookmarkApiRequest>(R"({"newParentId":null})");
  auto no_parent = read_json_body<MoveBookmarkApiRequest>("{}");
  auto empty_parent = read_json_body<MoveBookmarkApiRequest>(R"({"newParentId":"","spaceId":"s","x":1})");
  ASSERT_TRUE(null_parent && no_parent && empty_parent);
  EXPECT_FALSE(null_parent->request.new_parent_id);
  EXPECT_FALSE(no_parent->request.new_parent_id);
  EXPECT_EQ(empty_parent->request.new_parent_id, std::optional<std::string>(""));
  EXPECT_EQ(empty_parent->space_id, std::optional<std::string>("s"));

  // For an update, a null url stays unset, but an empty tags list is present and differs from an
  // absent one.
  auto update = read_json_body<UpdateBookmarkApiRequest>(R"({"url":null,"tags":[]})");
  ASSERT_TRUE(update);
  EXPECT_FALSE(update->request.url);
  EXPECT_EQ(update->request.tags, std::optional<std::vector<std::string>>(std::vector<std::string>{}));

  // A negative addDate is accepted as is, and an unknown array member is skipped.
  auto create = read_json_body<CreateBookmarkApiRequest>(
      R"({"spaceId":"s","title":"T","isFolder":false,"addDate":-5,"sortOrder":2,"unknown":[{}]})");
  ASSERT_TRUE(create);
  EXPECT_EQ(create->space_id, std::optional<std::string>("s"));
  EXPECT_EQ(create->request.title, "T");
  EXPECT_EQ(create->request.add_date, std::optional<std::int64_t>(-5));
  EXPECT_EQ(create->request.sort_order, std::optional<std::int32_t>(2));

  // 126 arrays plus the outer object make 127 levels, one below the depth rejected above. Closing
  // them all lets the required members follow.
  const std::string levels_127 =
      R"({"x":)" + std::string(126, '[') + std::string(126, ']') + R"(,"title":"t","isFolder":true})";
  EXPECT_TRUE(read_json_body<CreateBookmarkApiRequest>(levels_127));

  // 255 is the largest u8, just below the rejected 256.
  EXPECT_TRUE(read_json_body<model::AiTagsConfig>(
      R"({"enabled":true,"maxTags":255,"onlyExistingTags":false,"language":"system"})"));
}

}  // namespace
}  // namespace quorvelline::http
