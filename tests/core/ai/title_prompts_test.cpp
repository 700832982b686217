/*
 * Checks the title prompt builders byte for byte. The user prompt has two forms: one asks for a
 * title from the URL alone, the other asks to improve a given title. The system prompt is fixed
 * text around a single language rule chosen from the language argument.
 */
#include "core/ai/title_prompts.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvelline::ai {
namespace {

// Full-width punctuation spelled out, so a half-width look-alike in the prompts cannot slip through.
#define FW_COLON "\uFF1A"
#define FW_COMMA "\uFF0C"
#define FW_LPAREN "\uFF08"
#define FW_RPAREN "\uFF09"
#define FW_QUESTION "\uFF1F"
#define IDEO_STOP "\u3002"
#define IDEO_COMMA "\u3001"

// A missing or empty title gives the URL-only form. Any other title, even a single space or one
// ending in a newline, is inserted verbatim, so the title's own newline adds to the blank line
// that follows.
TEST(TitleUserPrompt, TitleOrUrlOnlyForms) {
  struct Case {
    std::optional<std::string> title;
    std::string expected;
  };
  // The URL holds a query and a space to show that it is copied without escaping.
  const std::string url = "https://example.com/a?b=1 c";
  const Case cases[] = {
      {std::nullopt,
       "URL: https://example.com/a?b=1 c\n\n\u8BF7\u6839\u636E URL "
       "\u751F\u6210\u4E00\u4E2A\u7B80\u6D01\u7684\u6807\u9898" FW_COLON},
      {"",
       "URL: https://example.com/a?b=1 c\n\n\u8BF7\u6839\u636E URL "
       "\u751F\u6210\u4E00\u4E2A\u7B80\u6D01\u7684\u6807\u9898" FW_COLON},
      {" ",
       "URL: https://example.com/a?b=1 c\n\u539F\u6807\u9898:  \n\n"
       "\u8BF7\u4F18\u5316\u8FD9\u4E2A\u6807\u9898" FW_COLON},
      {"Rust - 知乎\n",
       "URL: https://example.com/a?b=1 c\n\u539F\u6807\u9898: Rust - 知乎\n\n\n"
       "\u8BF7\u4F18\u5316\u8FD9\u4E2A\u6807\u9898" FW_COLON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.value_or("<none>"));
    EXPECT_EQ(build_title_user_prompt(url, c.title), c.expected);
  }
}

// The fixed text before rule 5, paired with kTail after it; each case expects kHead plus the rule
// plus kTail.
const std::string kHead = "你是一个专业的网页标题优化助手" IDEO_STOP
                          "你的任务是将网页标题优化为更简洁" IDEO_COMMA "更有意义的书签标题" IDEO_STOP
                          "\n"
                          "\n"
                          "规则" FW_COLON
                          "\n"
                          "1. 去除无用的后缀" FW_LPAREN "如\x22- 知乎\x22" IDEO_COMMA
                          "\x22| Medium\x22" IDEO_COMMA "\x22- YouTube\x22等网站名称" FW_RPAREN
                          "\n"
                          "2. 去除多余的符号和空格\n"
                          "3. 保留核心信息" FW_COMMA
                          "使标题简洁明了\n"
                          "4. 如果原标题已经很简洁" FW_COMMA
                          "可以保持不变\n"
                          "5. ";

const std::string kTail = "\n6. 只返回优化后的标题文本" FW_COMMA
                          "不要添加任何解释\n"
                          "\n"
                          "示例" FW_COLON
                          "\n"
                          "输入" FW_COLON "如何学习 Python 编程语言" FW_QUESTION
                          " - 知乎\n"
                          "输出" FW_COLON
                          "如何学习 Python 编程语言\n"
                          "\n"
                          "输入" FW_COLON
                          "Building a REST API with Node.js | Tutorial - Medium\n"
                          "输出" FW_COLON "Building a REST API with Node.js";

TEST(TitleSystemPrompt, GoldenBytesForEachLanguageRule) {
  struct Case {
    std::string language;
    std::string rule;
  };
  const std::string same_language = "使用与原标题相同的语言";
  // Only the exact strings chinese and english select their own rule. Any other value, including
  // other letter case, short codes, empty and a trailing space, gets the same-language rule.
  const Case cases[] = {
      {"chinese", "使用中文"},    {"english", "Use English"}, {"system", same_language},
      {"Chinese", same_language}, {"ENGLISH", same_language}, {"en", same_language},
      {"zh", same_language},      {"", same_language},        {"english ", same_language},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(build_title_system_prompt(c.language), kHead + c.rule + kTail);
  }
}

// The prompt ends on the last example's final character, with no line feed after it.
TEST(TitleSystemPrompt, EndsWithoutALineFeed) {
  std::string prompt = build_title_system_prompt("english");
  EXPECT_EQ(prompt.back(), 's');
  EXPECT_NE(prompt.find("5. Use English\n6. "), std::string::npos);
}

}  // namespace
}  // namespace quorvelline::ai
