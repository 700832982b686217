/*
 * Tests parse_native_request, which turns a request body into the NativeRequest alternative chosen
 * by its "action" member. The cases cover reading each action's members, a one-to-one mapping from
 * action name to variant index, the exact error texts for unreadable bodies, and which surrounding
 * characters and bytes are allowed.
 */
#include "host/request.h"

#include <gtest/gtest.h>

namespace quorvelline::host {
namespace {

TEST(NativeRequestReader, ReadsEachActionWithItsMembers) {
  // Unknown members are ignored, and "action" may come last. Empty strings and arrays stay empty
  // rather than absent. A null parentId reads as absent, as does a favicon that is left out.
  auto save = parse_native_request(
      R"({"url":"https://a.example/","title":"","tags":[],"spaceId":"","ogImage":"img","parentId":null,)"
      R"("unknown":{"x":1},"action":"saveBookmark"})");
  ASSERT_TRUE(save) << save.error();
  const auto& s = std::get<SaveBookmark>(*save);
  EXPECT_EQ(s.url, "https://a.example/");
  EXPECT_EQ(s.title, "");
  EXPECT_EQ(s.tags, std::vector<std::string>{});
  EXPECT_EQ(s.space_id, "");
  EXPECT_EQ(s.og_image, "img");
  EXPECT_EQ(s.parent_id, std::nullopt);
  EXPECT_EQ(s.favicon, std::nullopt);

  // 255 is the largest maxTags accepted; 256 fails later as not a u8. The extra config member is
  // ignored even when null.
  auto config = parse_native_request(
      R"({"action":"setAiTagsConfig","config":{"enabled":true,"maxTags":255,"onlyExistingTags":false,)"
      R"("language":"english","extra":null}})");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(std::get<SetAiTagsConfig>(*config).config, (model::AiTagsConfig{true, 255, false, "english"}));

  auto folder = parse_native_request(R"({"action":"createFolder","title":"T","parentId":"p"})");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(std::get<CreateFolder>(*folder).parent_id, "p");

  auto title = parse_native_request(R"({"action":"generateTitle","url":"u","currentTitle":null})");
  ASSERT_TRUE(title) << title.error();
  EXPECT_EQ(std::get<GenerateTitle>(*title).current_title, std::nullopt);
}

TEST(NativeRequestReader, EveryActionNameSelectsItsVariant) {
  // The bodies follow the variant's order of alternatives, so body i must give index i. The size
  // check fails if the variant gains or loses an alternative while this list stays the same.
  const std::vector<std::string> bodies = {
      R"({"action":"saveBookmark","url":"u","title":"t"})",
      R"({"action":"checkUrl","url":"u"})",
      R"({"action":"ping","spaceId":5})",
      R"({"action":"getSpaces"})",
      R"({"action":"getFolders","spaceId":null})",
      R"({"action":"getTags"})",
      R"({"action":"getAiTagsConfig"})",
      R"({"action":"setAiTagsConfig","config":{"enabled":false,"maxTags":0,"onlyExistingTags":true,"language":""}})",
      R"({"action":"suggestTags","title":"t","url":"u","browserLocale":"de"})",
      R"({"action":"getAiSummaryConfig"})",
      R"({"action":"setAiSummaryConfig","config":{"autoGenerate":true,"language":"chinese"}})",
      R"({"action":"suggestSummary","title":"t","url":"u"})",
      R"({"action":"getAiFolderConfig"})",
      R"({"action":"setAiFolderConfig","config":{"enabled":true,"language":"system"}})",
      R"({"action":"suggestFolder","title":"t","url":"u","spaceId":"s"})",
      R"({"action":"createFolder","title":"t"})",
      R"({"action":"getAiTitleConfig"})",
      R"({"action":"generateTitle","url":"u"})",
  };
  ASSERT_EQ(bodies.size(), std::variant_size_v<NativeRequest>);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    auto r = parse_native_request(bodies[i]);
    ASSERT_TRUE(r) << bodies[i] << ": " << r.error();
    EXPECT_EQ(r->index(), i) << bodies[i];
  }
}

TEST(NativeRequestReader, UnreadableBodiesGiveTheReadersText) {
  // Errors about the action itself or the JSON syntax carry a line and column; errors inside an
  // action's members carry none. Action names match case-sensitively, so "Ping" is rejected, and a
  // repeated member is an error rather than last-wins.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"action":"Ping"})",
       "unknown variant `Ping`, expected one of `saveBookmark`, `checkUrl`, `ping`, `getSpaces`, "
       "`getFolders`, "
       "`getTags`, `getAiTagsConfig`, `setAiTagsConfig`, `suggestTags`, `getAiSummaryConfig`, "
       "`setAiSummaryConfig`, `suggestSummary`, `getAiFolderConfig`, `setAiFolderConfig`, `suggestFolder`, "
       "`createFolder`, `getAiTitleConfig`, `generateTitle` at line 1 column 16"},
      {R"({"url":"x"})", "missing field `action` at line 1 column 11"},
      {R"({"action":"ping","action":"ping"})", "duplicate field `action` at line 1 column 25"},
      {R"({"action":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 11"},
      {R"({"action":"saveBookmark","url":"u"})", "missing field `title`"},
      {R"({"action":"saveBookmark","url":"u","title":null})", "invalid type: null, expected a string"},
      {R"({"action":"checkUrl","url":5})", "invalid type: integer `5`, expected a string"},
      {R"({"action":"checkUrl","url":"a","url":"a"})", "duplicate field `url`"},
      {R"({"action":"saveBookmark","url":"u","title":"t","tags":"a"})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"action":"setAiTagsConfig","config":{"enabled":true,"maxTags":256,"onlyExistingTags":false,"language":"x"}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"action":"setAiTagsConfig","config":{"enabled":true,"maxTags":-1,"onlyExistingTags":false,"language":"x"}})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"action":"setAiTagsConfig","config":{"enabled":true,"maxTags":3,"onlyExistingTags":false}})",
       "missing field `language`"},
      {R"({"action":"ping"} x)", "trailing characters at line 1 column 19"},
      {R"({"action":)", "EOF while parsing a value at line 1 column 10"},
  };
  for (const auto& [body, message] : cases) {
    auto r = parse_native_request(body);
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), message) << body;
  }
}

TEST(NativeRequestReader, WhiteSpaceAroundTheValueIsAllowed) {
  // Spaces, newlines, carriage returns and tabs are accepted before and after the value.
  EXPECT_TRUE(parse_native_request(" \n{\"action\":\"ping\"}\r\n\t "));
  // A leading byte-order mark is rejected, and so is a 0xFF byte inside a string.
  EXPECT_FALSE(parse_native_request("\xEF\xBB\xBF{\"action\":\"ping\"}"))
      << "a byte-order mark is not white space";
  EXPECT_FALSE(parse_native_request("{\"action\":\"ping\",\"x\":\"\xFF\"}")) << "invalid UTF-8";
}

}  // namespace
}  // namespace quorvelline::host
