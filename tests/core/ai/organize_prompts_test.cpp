/*
 * Tests the text side of bookmark organizing: system prompts against golden files in the source
 * tree, user prompts in English and Chinese, pulling JSON out of free-form model answers, and
 * parsing it into result records. It also covers domain extraction and cutting UTF-8 text by
 * characters. Every builder picks its language through is_english_locale, so one locale rule
 * decides all the English and Chinese branches.
 */
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/ai/organize_prompts.h"

namespace quorvelline::ai {
namespace {

// Reads a golden file under QV_SOURCE_DIR in binary so the comparison is byte for byte; a missing
// file fails the test and yields an empty string.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/core/ai/golden/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OrganizePromptsTest, SystemPromptsMatchTheirGoldenTextsByteForByte) {
  struct Case {
    std::string_view (*build)(std::string_view);
    std::string file;
    std::size_t bytes;
  };
  // The byte counts catch a change even when a prompt and its golden file are edited together.
  const Case cases[] = {
      {build_system_prompt, "organize_system_en.txt", 1710},
      {build_system_prompt, "organize_system_zh.txt", 1602},
      {build_phase1_system_prompt, "phase1_system_en.txt", 1171},
      {build_phase1_system_prompt, "phase1_system_zh.txt", 1013},
      {build_phase2_system_prompt, "phase2_system_en.txt", 889},
      {build_phase2_system_prompt, "phase2_system_zh.txt", 764},
  };
  for (const auto& c : cases) {
    // The locale comes from the file name: "_en" means English, anything else Chinese.
    const std::string locale = c.file.find("_en") != std::string::npos ? "en" : "zh";
    const std::string_view prompt = c.build(locale);
    EXPECT_EQ(prompt, golden(c.file)) << c.file;
    EXPECT_EQ(prompt.size(), c.bytes) << c.file;
    // No prompt may contain a carriage return or tab, or end with a newline.
    EXPECT_EQ(prompt.find_first_of("\r\t"), std::string_view::npos) << c.file;
    EXPECT_NE(prompt.back(), '\n') << c.file;
  }
}

TEST(OrganizePromptsTest, EnglishOnlyForALowercaseEnPrefix) {
  // English is chosen only when the locale starts with lowercase "en"; anything after the prefix
  // is ignored.
  for (std::string_view en : {"en", "en-US", "english", "en_GB"}) EXPECT_TRUE(is_english_locale(en)) << en;
  for (std::string_view zh : {"EN", "En", "e", "", "zh", "zh-CN", " en"})
    EXPECT_FALSE(is_english_locale(zh)) << zh;
  EXPECT_EQ(build_system_prompt("EN"), build_system_prompt("zh"));
}

TEST(OrganizePromptsTest, SinglePhaseUserPrompt) {
  const std::vector<BookmarkForAnalysis> bookmarks = {
      {"id-1", "Bare", "", "", std::nullopt},
      {"id-2", "Full {}", "https://a.example/x", "A/B", std::string("About \"it\"")},
      {"id-3", "Empty description", "u", "", std::string("")},
  };
  // Bookmarks are numbered from 1, and the URL line appears even when empty. Description appears
  // only when present and non-empty, and Current Location only when non-empty. Braces and quotes
  // pass through unescaped, and an extra blank line precedes the closing request.
  EXPECT_EQ(build_user_prompt(bookmarks, "en-US"),
            "Please organize the following 3 bookmarks:\n\n"
            "1. [ID: id-1]\n   Title: Bare\n   URL: \n\n"
            "2. [ID: id-2]\n   Title: Full {}\n   URL: https://a.example/x\n   Description: About \"it\"\n"
            "   Current Location: A/B\n\n"
            "3. [ID: id-3]\n   Title: Empty description\n   URL: u\n\n"
            "\nPlease analyze the content and purpose of these bookmarks, and output the organization "
            "suggestion in "
            "JSON format.");
  EXPECT_EQ(build_user_prompt(bookmarks, "zh"),
            "请整理以下 3 个书签：\n\n"
            "1. [ID: id-1]\n   标题: Bare\n   URL: \n\n"
            "2. [ID: id-2]\n   标题: Full {}\n   URL: https://a.example/x\n   描述: About \"it\"\n   "
            "当前位置: A/B\n\n"
            "3. [ID: id-3]\n   标题: Empty description\n   URL: u\n\n"
            "\n请分析这些书签的内容和用途，输出整理建议的 JSON。");
}

TEST(OrganizePromptsTest, PhaseOneUserPromptLeavesIdsOut) {
  const std::vector<BookmarkBrief> bookmarks = {{"secret-id", "Rust", "rust-lang.org"},
                                                {"x", "无", "unknown"}};
  // Phase one lists each bookmark as "- title (domain)" with no id; the third member is written
  // inside the parentheses as given.
  EXPECT_EQ(build_phase1_user_prompt(bookmarks, "en"),
            "Please generate a suitable folder structure based on the following 2 bookmarks:\n\n"
            "- Rust (rust-lang.org)\n- 无 (unknown)\n"
            "\nPlease output the folder structure in JSON format.");
  // An empty list still gives the header with a count of 0, followed by the blank lines and the
  // closing request.
  EXPECT_EQ(build_phase1_user_prompt({}, "zh"),
            "请根据以下 0 个书签生成合适的文件夹分类结构：\n\n\n请输出 JSON 格式的文件夹结构。");
}

TEST(OrganizePromptsTest, PhaseTwoUserPrompt) {
  Phase2Input input{{"Dev", "Dev/Web"}, {{"b1", "Vite", "vite.dev"}}, 0, 2};
  // The zero-based batch index is shown plus one over the total, so index 0 of 2 reads "1/2";
  // bookmark ids appear in brackets.
  EXPECT_EQ(build_phase2_user_prompt(input, "en"),
            "This is batch 1/2.\n\n## Available Folder Paths\n\n- Dev\n- Dev/Web\n"
            "\n## Bookmarks to Assign (1 items)\n\n- [b1] Vite (vite.dev)\n"
            "\nPlease assign each bookmark to the most appropriate folder, output in JSON format.");
  EXPECT_EQ(build_phase2_user_prompt(input, "zh"),
            "这是第 1/2 批书签。\n\n## 可用文件夹路径\n\n- Dev\n- Dev/Web\n"
            "\n## 需要分配的书签（1 个）\n\n- [b1] Vite (vite.dev)\n"
            "\n请将每个书签分配到最合适的文件夹，输出 JSON 格式。");

  // With a total of 1 or less, including zero and negatives, the batch line is left out and the
  // index is ignored.
  for (std::int32_t total : {1, 0, -5}) {
    Phase2Input single{{}, {}, 7, total};
    EXPECT_EQ(build_phase2_user_prompt(single, "en"),
              "## Available Folder Paths\n\n\n## Bookmarks to Assign (0 items)\n\n"
              "\nPlease assign each bookmark to the most appropriate folder, output in JSON format.")
        << total;
  }
  Phase2Input last{{}, {}, 2147483647, 3};
  // An index of 2147483647 is shown as 2147483648, so adding one does not wrap at 32 bits.
  EXPECT_EQ(build_phase2_user_prompt(last, "en").substr(0, 30), "This is batch 2147483648/3.\n\n#");
}

TEST(OrganizePromptsTest, ExtractJsonBlock) {
  struct Case {
    std::string answer;
    std::string block;
  };
  // A fenced block wins even if unclosed, and text after the opening fence up to the first newline
  // is skipped as a tag. Without a fence, the span from the first '{' to the last '}' is taken. If
  // '}' comes before '{', the trimmed answer comes back unchanged, and a lone fence is returned as
  // is.
  const Case cases[] = {
      {"Here:\n```json\n {\"a\":1} \n```\nbye", "{\"a\":1}"},
      {"```\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```js {\"x\":0}\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```json\n{\"a\":1}", "{\"a\":1}"},
      {"```json {\"a\":1} and more", "{\"a\":1}"},
      {"Sure! {\"a\":{\"b\":2}} Hope it helps.", "{\"a\":{\"b\":2}}"},
      {"} then {", "} then {"},
      {"  \n plain \t", "plain"},
      {"", ""},
      {"```", "```"},
      {"```json```", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_json_block(c.answer), c.block) << c.answer;
}

// Each parser extracts the block first, so fenced answers and JSON wrapped in prose both parse.
TEST(OrganizePromptsTest, ParsersReadTheExtractedBlock) {
  auto organized = parse_ai_response(
      "```json\n{\"suggestedStructure\":[{\"name\":\"Dev\"}],\"bookmarkMoves\":[{\"bookmarkId\":\"b\","
      "\"targetPath\":[\"Dev\"]}]}\n```");
  ASSERT_TRUE(organized) << organized.error().message;
  EXPECT_EQ(organized->suggested_structure.at(0).name, "Dev");
  EXPECT_EQ(organized->bookmark_moves.at(0).target_path, std::vector<std::string>{"Dev"});

  auto phase1 = parse_phase1_response("The plan: {\"structure\":[]} done");
  ASSERT_TRUE(phase1);
  EXPECT_TRUE(phase1->structure.empty());
  auto phase2 =
      parse_phase2_response("{\"assignments\":[{\"bookmarkId\":\"x\",\"folderPath\":\"nowhere\"}]}");
  ASSERT_TRUE(phase2);
  EXPECT_EQ(phase2->assignments.at(0).folder_path, "nowhere");
}

TEST(OrganizePromptsTest, ParserFaults) {
  auto organized = parse_ai_response("Answer: {\"suggestedStructure\":[]}");
  ASSERT_FALSE(organized);
  // parse_ai_response's error joins a fixed prefix, the reader's fault with its position and the
  // extracted block as raw content; the surrounding "Answer: " is not part of it.
  EXPECT_EQ(
      organized.error(),
      AppError::validation("解析 AI 响应失败: missing field `bookmarkMoves` at line 1 column 25. 原始内容: "
                           "{\"suggestedStructure\":[]}"));

  auto empty = parse_ai_response("");
  ASSERT_FALSE(empty);
  // An empty answer gives an end-of-input fault at column 0 and empty raw content.
  EXPECT_EQ(empty.error().message,
            "解析 AI 响应失败: EOF while parsing a value at line 1 column 0. 原始内容: ");

  auto phase1 = parse_phase1_response("} no json {");
  ASSERT_FALSE(phase1);
  // The phase parsers use the same prefix but append no raw content.
  EXPECT_EQ(phase1.error(), AppError::validation("解析 AI 响应失败: expected value at line 1 column 1"));

  auto phase2 = parse_phase2_response("{\"assignments\":null}");
  ASSERT_FALSE(phase2);
  EXPECT_EQ(
      phase2.error(),
      AppError::validation("解析 AI 响应失败: invalid type: null, expected a sequence at line 1 column 19"));
}

TEST(OrganizePromptsTest, ExtractDomain) {
  struct Case {
    std::string url;
    std::string domain;
  };
  const Case cases[] = {
      {"https://Docs.Example.com:8443/path?q=1", "Docs.Example.com"},
      {"http://a.b/c", "a.b"},
      {"//cdn.example/x.js", "cdn.example"},
      {"HTTPS://Loud.example/", "HTTPS"},
      {"https://", "unknown"},
      {"", "unknown"},
      {"plainword", "plainword"},
      {"host?x=1:2/", "host"},
      {"https://http://x", "http"},
      {"mailto:someone@example.com", "mailto"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_domain(c.url), c.domain) << c.url;
}

TEST(OrganizePromptsTest, Utf8HeadCutsOnCharacters) {
  std::string chinese;
  for (int i = 0; i < 600; ++i) chinese += "书";
  EXPECT_EQ(utf8_length(chinese), 600u);
  // utf8_head counts characters, not bytes: 500 of a three-byte character is 1500 bytes.
  const std::string_view head = utf8_head(chinese, 500);
  EXPECT_EQ(head.size(), 1500u);
  EXPECT_EQ(utf8_length(head), 500u);
  // Text shorter than the limit comes back whole, and a limit of 0 gives an empty view.
  EXPECT_EQ(utf8_head("short", 500), "short");
  EXPECT_EQ(utf8_head("ab", 0), "");
  EXPECT_EQ(utf8_length("a\xC3\xA9z"), 3u);
}

}  // namespace
}  // namespace quorvelline::ai
