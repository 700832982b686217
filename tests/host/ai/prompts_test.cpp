/*
 * Checks the prompt builders against golden text files and against exact lines, and checks how a
 * locale is chosen from the language setting and the browser locale. The shared names, folder
 * paths and description hold quotes, backslashes and CJK text, so the golden files also pin how
 * each builder escapes and embeds them. `lines_of` splits a prompt into lines, so single lines can
 * be compared without keeping a golden copy for every variant.
 */
#include "host/ai/prompts.h"

#include <gtest/gtest.h>

#include "tests/host/ai/golden.h"

namespace quorvelline::host::ai {
namespace {

const std::vector<std::string> kNames = {"rust", "say \"hi\"", "编程"};
const FolderPaths kPaths = {{"w", "Work"}, {"p", "Work / Projects"}, {"n", "读书 \"笔记\""}};
const model::OptString kDescription = "A \"book\"";

// Builds a tags config for one case. `max_tags` is cast to `std::uint8_t`, so a value outside
// 0–255 would wrap modulo 256; the tests stay inside that range.
model::AiTagsConfig tags_config(int max_tags, bool only_existing) {
  model::AiTagsConfig c;
  c.max_tags = static_cast<std::uint8_t>(max_tags);
  c.only_existing_tags = only_existing;
  return c;
}

// Splits on every '\n' and keeps empty pieces: the vector starts with one empty line, so "" gives
// {""} and "ab\n" gives {"ab", ""}. The line count therefore includes a trailing empty line when
// the text ends in a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '\n') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

TEST(Locale, SettingDecidesElseBrowserLocaleStartingWithZh) {
  struct Case {
    std::string language;
    model::OptString browser;
    std::string locale;
  };
  // The setting is matched exactly against "chinese" and "english". Any other value, including
  // "Chinese", "" and "klingon", behaves like "system" and uses the browser locale. That locale
  // counts as Chinese only when it starts with lowercase "zh", so "ZH-CN", "z", "" and an absent
  // locale all give "en".
  const Case cases[] = {
      {"chinese", "en-US", "zh"}, {"english", "zh-CN", "en"},
      {"system", "zh-TW", "zh"},  {"system", "zh", "zh"},
      {"system", "ZH-CN", "en"},  {"system", "z", "en"},
      {"system", "", "en"},       {"system", std::nullopt, "en"},
      {"Chinese", "en-US", "en"}, {"Chinese", "zh-HK", "zh"},
      {"", "zh-CN", "zh"},        {"klingon", "de", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(determine_locale(c.language, c.browser), c.locale)
        << c.language << " / " << c.browser.value_or("-");
  }
}

TEST(Prompts, MatchTheGoldenTextsInBothLanguages) {
  struct Case {
    std::string file;
    std::string text;
  };
  // The two user-prompt builders are compared with the same golden file, so the tag and folder
  // requests must send identical user text. Each summary case has a padded description of 13 bytes
  // once trimmed, which is long enough to be kept.
  const Case cases[] = {
      {"tags_system_en.txt", build_system_prompt("en", tags_config(5, true), kNames)},
      {"tags_system_zh.txt", build_system_prompt("zh", tags_config(5, true), kNames)},
      {"user_en.txt", build_user_prompt("Rust 编程", "https://example.com/rust", kDescription, "en")},
      {"user_zh.txt", build_user_prompt("Rust 编程", "https://example.com/rust", kDescription, "zh")},
      {"user_en.txt", build_folder_user_prompt("Rust 编程", "https://example.com/rust", kDescription, "en")},
      {"user_zh.txt", build_folder_user_prompt("Rust 编程", "https://example.com/rust", kDescription, "zh")},
      {"folder_system_en.txt", build_folder_system_prompt("en", kPaths)},
      {"folder_system_zh.txt", build_folder_system_prompt("zh", kPaths)},
      {"summary_system_en.txt", build_summary_system_prompt("en")},
      {"summary_system_zh.txt", build_summary_system_prompt("zh")},
      {"summary_user_en.txt",
       build_summary_user_prompt("Rust 编程", "https://example.com/rust", "  The Rust book  ", "en")},
      {"summary_user_zh.txt",
       build_summary_user_prompt("Rust 编程", "https://example.com/rust", "  The Rust book  ", "zh")},
  };
  for (const auto& c : cases) {
    const std::string expected = golden(c.file);
    // A golden that reads as empty would let an empty prompt pass. The ASSERT stops the test at
    // the first such file.
    ASSERT_FALSE(expected.empty()) << c.file;
    EXPECT_EQ(c.text, expected) << c.file;
  }
}

TEST(Prompts, AnyLocaleButZhIsEnglish) {
  // Only lowercase "zh" selects Chinese here as well: "fr", uppercase "ZH" and the empty string
  // all give the English text.
  EXPECT_EQ(build_summary_system_prompt("fr"), golden("summary_system_en.txt"));
  EXPECT_EQ(build_summary_system_prompt("ZH"), golden("summary_system_en.txt"));
  EXPECT_EQ(build_folder_system_prompt("", kPaths), golden("folder_system_en.txt"));
}

TEST(TagSystemPrompt, ListsExistingNamesOnlyWhenAsked) {
  const auto golden_lines = lines_of(golden("tags_system_en.txt"));
  // The first eight golden lines are the part of the prompt that exists without the existing-tags
  // rule. With `only_existing_tags` off, the whole prompt must be exactly those lines.
  const std::vector<std::string> first_eight(golden_lines.begin(), golden_lines.begin() + 8);

  EXPECT_EQ(lines_of(build_system_prompt("en", tags_config(5, false), kNames)), first_eight);

  // With the rule on and no names, the prompt has ten lines, and line index 8 holds the rule with
  // an empty JSON array.
  auto none = lines_of(build_system_prompt("en", tags_config(5, true), {}));
  ASSERT_EQ(none.size(), 10u);
  EXPECT_EQ(none[8], "6. Only select from existing tags: []");

  // Line index 3 is rule 1. It is checked at both ends of the `uint8_t` range, 0 and 255, in each
  // language.
  EXPECT_EQ(lines_of(build_system_prompt("en", tags_config(0, false), {}))[3], "1. Recommend at most 0 tags");
  EXPECT_EQ(lines_of(build_system_prompt("zh", tags_config(255, false), {}))[3], "1. 最多推荐 255 个标签");

  // Backslash, tab and newline inside names are written as JSON escapes. The raw newline in
  // "nl\nx" therefore does not split the line, and index 8 still holds the whole list.
  auto escaped = lines_of(build_system_prompt("en", tags_config(3, true), {"a\\b", "tab\there", "nl\nx"}));
  EXPECT_EQ(escaped[8], R"(6. Only select from existing tags: ["a\\b", "tab\there", "nl\nx"])");
}

TEST(UserPrompts, DescriptionLines) {
  // An absent description adds no line. An empty one still adds the label followed by nothing.
  EXPECT_EQ(build_user_prompt("T", "u", std::nullopt, "en"), "Page Title: T\nURL: u");
  EXPECT_EQ(build_user_prompt("T", "u", "", "en"), "Page Title: T\nURL: u\nDescription: ");
  EXPECT_EQ(build_user_prompt("T", "u", "", "zh"), "网页标题: T\nURL: u\n描述: ");
  // Inserted values are taken as they are, line feeds included.
  EXPECT_EQ(build_user_prompt(" T\n2 ", "u", std::nullopt, "en"), "Page Title:  T\n2 \nURL: u");

  struct Case {
    model::OptString description;
    bool kept;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"   0123456789   ", false},  // 10 bytes once trimmed
      {"  01234567890 ", true},     // 11
      {"网页描述", true},           // 12 bytes
      {"\u3000\u3000abc\u3000", false},
  };
  for (const auto& c : cases) {
    const std::string prompt = build_summary_user_prompt("T", "u", c.description, "en");
    if (c.kept) {
      EXPECT_EQ(prompt, "Page Title: T\nURL: u\nMeta Description: " + *c.description);
    } else {
      EXPECT_EQ(prompt, "Page Title: T\nURL: u") << c.description.value_or("(none)");
    }
  }
}

TEST(FolderSystemPrompt, PathsAsOneCompactJsonArray) {
  EXPECT_EQ(lines_of(build_folder_system_prompt("en", {}))[3], "[]");
  // Only the path of each folder is listed, never its id. The path is JSON-escaped inside one
  // compact array on line index 3, and an empty map gives "[]".
  EXPECT_EQ(lines_of(build_folder_system_prompt("zh", {{"x", "a\\b\tc"}}))[3], R"(["a\\b\tc"])");
}

}  // namespace
}  // namespace quorvelline::host::ai
