/*
 * Tests response_to_json on each respond:: constructor. Each answer writes success and message
 * first, then the members of its kind in a fixed order, with absent optional values written as
 * null. The tests also check that only a saved-bookmark response carries a bookmark, and that
 * string escaping covers only what JSON requires.
 */
#include "host/response.h"

#include <gtest/gtest.h>

namespace quorvelline::host {
namespace {

// The quotes in the title test escaping inside a nested object. Fields left unset appear as null
// or false in the expected JSON.
model::Bookmark sample_bookmark() {
  model::Bookmark b;
  b.id = "b1";
  b.title = "T \"q\"";
  b.url = "https://example.com/";
  b.tags = {model::Tag{"t1", "rust", std::nullopt, "2025-01-01T00:00:00+00:00"}};
  b.sort_order = 2;
  b.created_at = "2025-01-01T00:00:00+00:00";
  b.updated_at = "2025-01-01T00:00:00+00:00";
  return b;
}

TEST(NativeResponseJson, EachConstructorWritesItsMembersInOrder) {
  // Positional initialisation gives id, name, icon, color, isDefault, sortOrder, createdAt and
  // updatedAt, the same order the JSON below shows.
  model::Space space{"s1", "Main", std::nullopt, "#fff", true, 0, "c", "u"};
  // Default-constructed configs write false flags and the language "system", as the summary,
  // folder and title cases show.
  const std::vector<std::pair<NativeResponse, std::string>> cases = {
      {respond::ping_response(false), R"({"success":true,"message":"pong","isDev":false})"},
      {respond::error("Parent must be a folder"), R"({"success":false,"message":"Parent must be a folder"})"},
      {respond::success("AI tags config saved"), R"({"success":true,"message":"AI tags config saved"})"},
      {respond::url_exists_error(), R"({"success":false,"message":"URL already exists","exists":true})"},
      {respond::url_check(false), R"({"success":true,"message":"URL not found","exists":false})"},
      {respond::url_check(true), R"({"success":true,"message":"URL exists","exists":true})"},
      {respond::tags({}), R"({"success":true,"message":"Tags retrieved successfully","tags":[]})"},
      {respond::tags({model::TagInfo{"t1", "go", std::nullopt, 3}}),
       R"({"success":true,"message":"Tags retrieved successfully","tags":[{"id":"t1","name":"go","color":null,"count":3}]})"},
      {respond::spaces({space}),
       R"({"success":true,"message":"Spaces retrieved successfully","spaces":[{"id":"s1","name":"Main","icon":null,"color":"#fff","isDefault":true,"sortOrder":0,"createdAt":"c","updatedAt":"u"}]})"},
      {respond::folders(
           {model::FolderInfo{"f1", std::nullopt, "Top", 1}, model::FolderInfo{"f2", "f1", "Sub", 0}}),
       R"({"success":true,"message":"Folders retrieved successfully","folders":[{"id":"f1","parentId":null,"title":"Top","sortOrder":1},{"id":"f2","parentId":"f1","title":"Sub","sortOrder":0}]})"},
      {respond::folder_created(model::FolderInfo{"f3", std::nullopt, "New", 4}),
       R"({"success":true,"message":"Folder created successfully","createdFolder":{"id":"f3","parentId":null,"title":"New","sortOrder":4}})"},
      {respond::success_with_bookmark("Bookmark saved successfully", sample_bookmark()),
       R"({"success":true,"message":"Bookmark saved successfully","bookmark":{"id":"b1","parentId":null,"title":"T \"q\"","url":"https://example.com/","description":null,"tags":[{"id":"t1","name":"rust","color":null,"createdAt":"2025-01-01T00:00:00+00:00"}],"favicon":null,"screenshot":null,"chromeId":null,"addDate":null,"isFolder":false,"isFavorite":false,"sortOrder":2,"createdAt":"2025-01-01T00:00:00+00:00","updatedAt":"2025-01-01T00:00:00+00:00"}})"},
      {respond::ai_tags_config(model::AiTagsConfig{true, 255, false, "english"}),
       R"({"success":true,"message":"AI tags config retrieved successfully","aiTagsConfig":{"enabled":true,"maxTags":255,"onlyExistingTags":false,"language":"english"}})"},
      {respond::ai_summary_config({}),
       R"({"success":true,"message":"AI summary config retrieved successfully","aiSummaryConfig":{"autoGenerate":false,"language":"system"}})"},
      {respond::ai_folder_config({}),
       R"({"success":true,"message":"AI folder config retrieved successfully","aiFolderConfig":{"enabled":false,"language":"system"}})"},
      {respond::ai_title_config({}),
       R"({"success":true,"message":"AI title config retrieved successfully","aiTitleConfig":{"enabled":false,"autoGenerate":false,"language":"system"}})"},
      {respond::suggested_tags({"a", "b"}),
       R"({"success":true,"message":"Tags suggested successfully","suggestedTags":["a","b"]})"},
      {respond::suggested_summary("S"),
       R"({"success":true,"message":"Summary generated successfully","suggestedSummary":"S"})"},
      {respond::generated_title("Ti"),
       R"({"success":true,"message":"Title generated successfully","generatedTitle":"Ti"})"},
      {respond::suggested_folder(
           model::FolderSuggestion{"new", std::nullopt, "A / B", "B", std::nullopt, std::nullopt}),
       R"({"success":true,"message":"Folder suggested successfully","suggestedFolder":{"suggestionType":"new","folderId":null,"folderPath":"A / B","newFolderName":"B","parentId":null,"reason":null}})"},
  };
  for (const auto& [response, json] : cases) {
    EXPECT_EQ(response_to_json(response), json);
  }
}

// The bookmark member is set by success_with_bookmark and left empty by success and
// folder_created.
TEST(NativeResponseJson, OnlySavedBookmarkCarriesABookmark) {
  EXPECT_TRUE(respond::success_with_bookmark("m", sample_bookmark()).bookmark);
  EXPECT_FALSE(respond::success("m").bookmark);
  EXPECT_FALSE(respond::folder_created({}).bookmark);
}

TEST(NativeResponseJson, EscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(response_to_json(respond::error("é \\ \" \n\x01 / 日本")),
            "{\"success\":false,\"message\":\"é \\\\ \\\" \\n\\u0001 / 日本\"}");
}

}  // namespace
}  // namespace quorvelline::host
