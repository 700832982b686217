/*
 * Tests the four AI operations end to end against FakeChatServer: each builds its prompts, sends
 * one chat request and post-processes the answer. Before each call, answer() scripts the reply it
 * should get, and last_sent reads back the system and user messages, max_tokens and temperature
 * from the newest request the server recorded. Prompts are compared byte for byte with golden
 * files or with the shared title prompt builders, so any change in prompt wording must update
 * those as well.
 */
#include "host/ai/operations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/ai/title_prompts.h"
#include "tests/host/ai/golden.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::host::ai {
namespace {

using quorvelline::testing::FakeChatServer;

// Names with quotes and non-ASCII text check the escaping in the prompts.
const std::vector<std::string> kNames = {"rust", "say \"hi\"", "编程"};
// Paths Work, Work / Projects and 读书 "笔记".
const std::vector<model::FolderInfo> kFolders = {
    {"w", std::nullopt, "Work", 0}, {"p", "w", "Projects", 0}, {"n", std::nullopt, "读书 \"笔记\"", 1}};

struct Sent {
  std::string system;
  std::string user;
  std::uint32_t max_tokens = 0;
  double temperature = 0;
};

class Operations : public ::testing::Test {
 protected:
  void answer(std::string content) { server.push({200, FakeChatServer::completion_body(content)}); }
  // Records a failure and returns an empty Sent when nothing was sent, so the test goes on without
  // indexing an empty list.
  Sent last_sent() const {
    const auto requests = server.requests();
    EXPECT_FALSE(requests.empty());
    if (requests.empty()) return {};
    const auto body = nlohmann::json::parse(requests.back().body);
    return {body["messages"][0]["content"], body["messages"][1]["content"], body["max_tokens"],
            body["temperature"]};
  }

  FakeChatServer server;
  ChatClient chat = make_chat_client();
  AiConfig ai{server.base_url(), "sk-op", "m"};
};

TEST_F(Operations, TagsFollowTheLocaleAndTheLimit) {
  model::AiTagsConfig config;
  config.max_tags = 5;
  config.only_existing_tags = true;

  // Seven entries, one blank: after the blank is dropped, the limit of 5 keeps the first five.
  answer(R"(["编程", "rust", " ", "书", "a", "b", "c"])");
  auto tags =
      suggest_tags(chat, ai, config, "Rust 编程", "https://example.com/rust", "A \"book\"", "zh-CN", kNames);
  ASSERT_TRUE(tags) << tags.error().message;
  EXPECT_EQ(*tags, (std::vector<std::string>{"编程", "rust", "书", "a", "b"}));
  Sent sent = last_sent();
  // With language left at its default, the zh-CN locale selects the Chinese prompts.
  EXPECT_EQ(sent.system, golden("tags_system_zh.txt"));
  EXPECT_EQ(sent.user, golden("user_zh.txt"));
  EXPECT_EQ(sent.max_tokens, 100u);
  EXPECT_DOUBLE_EQ(sent.temperature, 0.3);

  // An explicit language overrides the locale: English prompts although the locale is still zh-CN.
  config.language = "english";
  answer(R"(["rust"])");
  ASSERT_TRUE(
      suggest_tags(chat, ai, config, "Rust 编程", "https://example.com/rust", "A \"book\"", "zh-CN", kNames));
  sent = last_sent();
  EXPECT_EQ(sent.system, golden("tags_system_en.txt"));
  EXPECT_EQ(sent.user, golden("user_en.txt"));

  config.only_existing_tags = false;
  config.max_tags = 0;
  answer(R"(["rust"])");
  tags = suggest_tags(chat, ai, config, "T", "u", std::nullopt, std::nullopt, kNames);
  ASSERT_TRUE(tags);
  EXPECT_TRUE(tags->empty());
  // Without only_existing_tags the known names stay out of the prompt, and max_tags 0 empties the
  // result even though the answer holds a tag.
  EXPECT_EQ(last_sent().system.find("rust"), std::string::npos);

  answer("no tags today");
  tags = suggest_tags(chat, ai, config, "T", "u", std::nullopt, std::nullopt, {});
  ASSERT_FALSE(tags);
  // Parse errors come back unchanged.
  EXPECT_EQ(tags.error().message, "No JSON array found in response");
}

TEST_F(Operations, FolderUsesThePathsInPromptAndAnswer) {
  model::AiFolderConfig config;
  config.language = "english";
  answer(R"(Sure: {"type": "new", "path": "Work / Projects / Rust", "reason": "code"})");
  auto s = suggest_folder(chat, ai, config, "Rust 编程", "https://example.com/rust", "A \"book\"", "zh-CN",
                          kFolders);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(*s,
            (model::FolderSuggestion{"new", std::nullopt, "Work / Projects / Rust", "Rust", "p", "code"}));
  Sent sent = last_sent();
  EXPECT_EQ(sent.system, golden("folder_system_en.txt"));
  EXPECT_EQ(sent.user, golden("user_en.txt"));
  // Folder requests allow 200 tokens, twice what the other operations ask for.
  EXPECT_EQ(sent.max_tokens, 200u);

  config.language = "system";
  answer(R"({"type": "existing", "path": "读书 \"笔记\""})");
  s = suggest_folder(chat, ai, config, "Rust 编程", "https://example.com/rust", "A \"book\"", "zh", kFolders);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->folder_id, "n");
  // "system" follows the locale: "zh" selects the Chinese prompt.
  EXPECT_EQ(last_sent().system, golden("folder_system_zh.txt"));

  answer(R"({"type": "new", "path": "Reading"})");
  s = suggest_folder(chat, ai, config, "T", "u", std::nullopt, std::nullopt, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->new_folder_name, "Reading");
  // With no folders, the prompt still has the Existing Folders section, holding an empty JSON
  // array.
  EXPECT_NE(last_sent().system.find("\n## Existing Folders\n[]\n"), std::string::npos);

  answer(R"({"type": "new"})");
  s = suggest_folder(chat, ai, config, "T", "u", std::nullopt, std::nullopt, {});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind("Failed to parse folder suggestion: missing field `path`", 0), 0u);
}

TEST_F(Operations, SummaryIsCleanedAndExchangeErrorsPassThrough) {
  model::AiSummaryConfig config;
  config.language = "chinese";
  answer("  \"'Rust 的官方教程。'\" ");
  auto summary =
      suggest_summary(chat, ai, config, "Rust 编程", "https://example.com/rust", "  The Rust book  ", "en");
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(*summary, "Rust 的官方教程。");
  Sent sent = last_sent();
  // The explicit language "chinese" wins over the locale "en".
  EXPECT_EQ(sent.system, golden("summary_system_zh.txt"));
  EXPECT_EQ(sent.user, golden("summary_user_zh.txt"));
  EXPECT_EQ(sent.max_tokens, 100u);

  config.language = "system";
  answer("x");
  ASSERT_TRUE(
      suggest_summary(chat, ai, config, "Rust 编程", "https://example.com/rust", "  The Rust book  ", "de"));
  // Under "system", the locale "de" gets the English prompts.
  EXPECT_EQ(last_sent().system, golden("summary_system_en.txt"));
  EXPECT_EQ(last_sent().user, golden("summary_user_en.txt"));

  server.push({500, "down"});
  summary = suggest_summary(chat, ai, config, "T", "u", std::nullopt, std::nullopt);
  ASSERT_FALSE(summary);
  // A failed exchange's message passes through unchanged.
  EXPECT_EQ(summary.error().message, "AI API error: 500 Internal Server Error - down");
}

TEST_F(Operations, TitleUsesTheSharedPromptsAndStripsDoubleQuotes) {
  model::AiTitleConfig config;
  // After trimming, only one pair of surrounding double quotes is removed and the rest is trimmed
  // again (" spaced " gives "spaced"); a lone double quote becomes empty, while single and curly
  // quotes and quotes inside the title stay.
  const std::pair<std::string, std::string> answers[] = {
      {"  \"The Rust Book\"  ", "The Rust Book"},
      {"\"\"", ""},
      {"\"", ""},
      {"'Single'", "'Single'"},
      {"“Curly”", "“Curly”"},
      {"\" spaced \"", "spaced"},
      {"Say \"hi\" there", "Say \"hi\" there"},
  };
  for (const auto& [raw, title] : answers) {
    answer(raw);
    auto got = generate_title(chat, ai, config, "https://example.com/rust", "old title");
    ASSERT_TRUE(got) << raw;
    EXPECT_EQ(*got, title) << raw;
  }
  Sent sent = last_sent();
  // The default config gives the builder the language "system".
  EXPECT_EQ(sent.system, quorvelline::ai::build_title_system_prompt("system"));
  EXPECT_EQ(sent.user, quorvelline::ai::build_title_user_prompt("https://example.com/rust", "old title"));
  EXPECT_EQ(sent.max_tokens, 100u);

  config.language = "english";
  answer("T");
  ASSERT_TRUE(generate_title(chat, ai, config, "https://example.com/", ""));
  EXPECT_EQ(last_sent().system, quorvelline::ai::build_title_system_prompt("english"));
  // An empty old title reaches the prompt builder as no title at all.
  EXPECT_EQ(last_sent().user, quorvelline::ai::build_title_user_prompt("https://example.com/", std::nullopt));
}

}  // namespace
}  // namespace quorvelline::host::ai
