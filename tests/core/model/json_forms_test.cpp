/*
 * Checks the JSON forms of the model records. to_json writes every member in declared order, with
 * null for unset optionals and an empty list for empty tags; tree nodes add children last;
 * settings written as a plain json value sort by name; invalid UTF-8 is replaced. The read side
 * shows each request's array-form length, the difference between null, absent and empty, integer
 * ranges, and that written settings read back equal.
 */
#include "core/model/json_forms.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/writer.h"

namespace quorvelline::model {
namespace {

using json::dump_compact;

Bookmark sample_bookmark() {
  Bookmark b;
  b.id = "b1";
  b.title = "Title";
  b.url = "https://example.com";
  b.tags = {Tag{"t1", "rust", "#fff", "2024-01-01T00:00:00+00:00"}};
  b.add_date = 1700000000000;
  b.sort_order = -2;
  b.created_at = "2024-01-01T00:00:00+00:00";
  b.updated_at = "2024-01-02T00:00:00.123+00:00";
  return b;
}

TEST(JsonFormsWrite, BookmarkHasEveryMemberInOrder) {
  EXPECT_EQ(dump_compact(to_json(sample_bookmark())),
            R"({"id":"b1","parentId":null,"title":"Title","url":"https://example.com","description":null,)"
            R"("tags":[{"id":"t1","name":"rust","color":"#fff","createdAt":"2024-01-01T00:00:00+00:00"}],)"
            R"("favicon":null,"screenshot":null,"chromeId":null,"addDate":1700000000000,"isFolder":false,)"
            R"("isFavorite":false,"sortOrder":-2,"createdAt":"2024-01-01T00:00:00+00:00",)"
            R"("updatedAt":"2024-01-02T00:00:00.123+00:00"})");

  Bookmark folder;
  folder.id = "f";
  folder.is_folder = true;
  auto j = to_json(folder);
  // Even a bare folder writes all 15 members.
  EXPECT_EQ(j.size(), 15u);
  EXPECT_TRUE(j["url"].is_null());
  EXPECT_TRUE(j["parentId"].is_null());
  EXPECT_EQ(j["tags"], nlohmann::ordered_json::array());
}

TEST(JsonFormsWrite, TreeNodesEndWithChildren) {
  BookmarkWithChildren root;
  // Assigning through the base reference copies only the Bookmark part, leaving children empty.
  static_cast<Bookmark&>(root) = sample_bookmark();
  BookmarkWithChildren leaf;
  leaf.id = "leaf";
  root.children.push_back(leaf);
  auto j = to_json(std::vector<BookmarkWithChildren>{root});
  ASSERT_EQ(j.size(), 1u);
  // 15 bookmark members plus children, which comes last; a leaf writes an empty children list.
  EXPECT_EQ(j[0].size(), 16u);
  EXPECT_EQ(std::prev(j[0].end()).key(), "children");
  EXPECT_EQ(j[0]["children"][0]["id"], "leaf");
  EXPECT_EQ(j[0]["children"][0]["children"], nlohmann::ordered_json::array());
}

TEST(JsonFormsWrite, OtherRecords) {
  Space s{"s1", "Default", "📚", std::nullopt, true, 0, "c", "u"};
  EXPECT_EQ(dump_compact(to_json(s)),
            R"({"id":"s1","name":"Default","icon":"📚","color":null,"isDefault":true,"sortOrder":0,)"
            R"("createdAt":"c","updatedAt":"u"})");
  EXPECT_EQ(dump_compact(to_json(TagInfo{"t", "n", std::nullopt, 3})),
            R"({"id":"t","name":"n","color":null,"count":3})");
  EXPECT_EQ(dump_compact(to_json(std::vector<PathItem>{{"p", "Folder"}})),
            R"([{"id":"p","title":"Folder"}])");
  // not_found gives the NOT_FOUND code beside the message.
  EXPECT_EQ(dump_compact(to_json(AppError::not_found("Bookmark not found"))),
            R"({"code":"NOT_FOUND","message":"Bookmark not found"})");
}

TEST(JsonFormsWrite, AiSettingsInDeclaredOrderAndSortedAsValues) {
  EXPECT_EQ(dump_compact(to_json(AiTagsConfig{})),
            R"({"enabled":false,"maxTags":3,"onlyExistingTags":false,"language":"system"})");
  EXPECT_EQ(dump_compact(to_json(AiTitleConfig{})),
            R"({"enabled":false,"autoGenerate":false,"language":"system"})");
  EXPECT_EQ(dump_compact(to_json(AiSummaryConfig{})), R"({"autoGenerate":false,"language":"system"})");
  EXPECT_EQ(dump_compact(to_json(AiFolderConfig{})), R"({"enabled":false,"language":"system"})");
  // Turned into a plain value (as the settings store keeps it), the members sort by name.
  EXPECT_EQ(dump_compact(nlohmann::json(to_json(AiTagsConfig{}))),
            R"({"enabled":false,"language":"system","maxTags":3,"onlyExistingTags":false})");
}

TEST(JsonFormsWrite, InvalidUtf8IsReplaced) {
  PathItem p{"x", std::string("a\xff"
                              "b")};
  EXPECT_EQ(dump_compact(to_json(p)),
            "{\"id\":\"x\",\"title\":\"a\xef\xbf\xbd"
            "b\"}");
  // dump_pretty indents by two spaces and puts a space after each colon.
  EXPECT_EQ(json::dump_pretty(to_json(PathItem{"x", "y"})), "{\n  \"id\": \"x\",\n  \"title\": \"y\"\n}");
}

// The array form's length message names each record and its member count.
template <class T>
void expect_too_short(const char* name, int members) {
  const std::string want = "invalid length 0, expected struct " + std::string(name) + " with " +
                           std::to_string(members) + " elements";
  auto from_text = json::read_text<T>("[]");
  ASSERT_FALSE(from_text);
  // Text form adds the position of the closing bracket, column 2; the value form has none.
  EXPECT_EQ(from_text.error().to_string(), want + " at line 1 column 2");
  auto from_value = json::read_value<T>(nlohmann::json::array());
  ASSERT_FALSE(from_value);
  EXPECT_EQ(from_value.error().to_string(), want);
}

TEST(JsonFormsRead, MemberCounts) {
  expect_too_short<CreateBookmarkRequest>("CreateBookmarkRequest", 11);
  expect_too_short<UpdateBookmarkRequest>("UpdateBookmarkRequest", 7);
  expect_too_short<MoveBookmarkRequest>("MoveBookmarkRequest", 2);
  expect_too_short<CreateSpaceRequest>("CreateSpaceRequest", 3);
  expect_too_short<UpdateSpaceRequest>("UpdateSpaceRequest", 4);
  expect_too_short<UpdateTagRequest>("UpdateTagRequest", 2);
  expect_too_short<SearchParams>("SearchParams", 5);
  expect_too_short<AiTagsConfig>("AiTagsConfig", 4);
  expect_too_short<AiTitleConfig>("AiTitleConfig", 3);
  expect_too_short<AiSummaryConfig>("AiSummaryConfig", 2);
  expect_too_short<AiFolderConfig>("AiFolderConfig", 2);
}

TEST(JsonFormsRead, CreateBookmarkRequest) {
  auto full = json::read_text<CreateBookmarkRequest>(
      R"({"parentId":"p","title":"","url":"u","description":"d","tags":["a"],"favicon":"f",)"
      R"("screenshot":"s","chromeId":"c","addDate":-5,"isFolder":true,"sortOrder":2147483647,"spaceId":"x"})");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->parent_id, "p");
  EXPECT_EQ(full->title, "");
  EXPECT_EQ(full->tags, std::vector<std::string>{"a"});
  EXPECT_EQ(full->chrome_id, "c");
  EXPECT_EQ(full->add_date, -5);
  EXPECT_TRUE(full->is_folder);
  EXPECT_EQ(full->sort_order, 2147483647);

  // The array form needs all 11 slots; null fills the optionals while title and isFolder need real
  // values.
  auto arr = json::read_value<CreateBookmarkRequest>(
      nlohmann::json::parse(R"([null,"t",null,null,null,null,null,null,null,false,null])"));
  ASSERT_TRUE(arr) << arr.error().to_string();
  EXPECT_EQ(arr->title, "t");
  EXPECT_FALSE(arr->tags);

  // title is required to be a string, so null fails at the end of the null, column 13.
  EXPECT_EQ(json::read_text<CreateBookmarkRequest>(R"({"title":null,"isFolder":false})").error().to_string(),
            "invalid type: null, expected a string at line 1 column 13");
  EXPECT_EQ(
      json::read_value<CreateBookmarkRequest>(nlohmann::json::parse(R"({"title":"t"})")).error().to_string(),
      "missing field `isFolder`");
}

TEST(JsonFormsRead, UpdateRequestsKeepEmptyApartFromAbsent) {
  // Empty list and empty string stay values; below, null and absence both leave the optional
  // empty.
  auto empty = json::read_text<UpdateBookmarkRequest>(R"({"tags":[],"url":""})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->tags, std::vector<std::string>{});
  EXPECT_EQ(empty->url, "");
  for (const char* absent : {R"({"tags":null,"url":null})", "{}"}) {
    auto r = json::read_text<UpdateBookmarkRequest>(absent);
    ASSERT_TRUE(r) << absent;
    EXPECT_FALSE(r->tags) << absent;
    EXPECT_FALSE(r->url) << absent;
  }
  auto move = json::read_value<MoveBookmarkRequest>(nlohmann::json::parse(R"({"newParentId":null})"));
  ASSERT_TRUE(move);
  EXPECT_FALSE(move->new_parent_id);
  auto search =
      json::read_value<SearchParams>(nlohmann::json::parse(R"({"query":"q","includeFolders":true})"));
  ASSERT_TRUE(search);
  EXPECT_EQ(search->include_folders, true);
  // 2147483648 is one past the i32 maximum; its last digit is column 23.
  EXPECT_EQ(json::read_text<UpdateSpaceRequest>(R"({"sortOrder":2147483648})").error().to_string(),
            "invalid value: integer `2147483648`, expected i32 at line 1 column 23");
  // detail() prefixes the member path, which the to_string() faults elsewhere here leave out.
  EXPECT_EQ(json::read_text<UpdateTagRequest>(R"({"name":1})").error().detail(),
            "name: invalid type: integer `1`, expected a string at line 1 column 9");
}

TEST(JsonFormsRead, AiTagsConfigRange) {
  auto at = [](const std::string& max_tags) {
    return json::read_value<AiTagsConfig>(nlohmann::json::parse(
        R"({"enabled":true,"maxTags":)" + max_tags + R"(,"onlyExistingTags":false,"language":"english"})"));
  };
  ASSERT_TRUE(at("255"));
  // 255 is the u8 maximum; 256 and -1 fall outside and 3.5 has the wrong type.
  EXPECT_EQ(at("255")->max_tags, 255);
  EXPECT_EQ(at("0")->language, "english");
  EXPECT_EQ(at("256").error().to_string(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(at("-1").error().to_string(), "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(at("3.5").error().to_string(), "invalid type: floating point `3.5`, expected u8");
  // language is required even though it has a default when written.
  EXPECT_EQ(json::read_value<AiTagsConfig>(
                nlohmann::json::parse(R"({"enabled":true,"maxTags":3,"onlyExistingTags":false})"))
                .error()
                .to_string(),
            "missing field `language`");
  EXPECT_EQ(json::read_value<AiFolderConfig>(nlohmann::json(nullptr)).error().to_string(),
            "invalid type: null, expected struct AiFolderConfig");
}

TEST(JsonFormsRead, WrittenSettingsReadBack) {
  const AiTitleConfig title{true, true, "chinese"};
  // to_json gives an ordered value, which reads back to an equal config.
  auto back = json::read_value<AiTitleConfig>(nlohmann::ordered_json(to_json(title)));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, title);
  const AiSummaryConfig summary{true, ""};
  // An empty language string survives the round trip through text.
  EXPECT_EQ(*json::read_text<AiSummaryConfig>(dump_compact(to_json(summary))), summary);
}

}  // namespace
}  // namespace quorvelline::model
