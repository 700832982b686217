/*
 * Tests the AI suggestion code in two layers: first the tag prompt builders, the language choice,
 * the tag answer reader and the title cleaner on their own, then the title and tag routes against
 * a fake chat server. The route tests configure the service through the settings API, script the
 * fake server's replies and inspect the requests it recorded. In this way each test checks both
 * what is sent and how the answer or failure is reported. A suite-wide database is seeded once
 * with tags in the default space and an empty second space, and the existing-tags prompt reads
 * them. Other tests cover rate-limit waits, timeouts, incomplete settings and that chat calls do
 * not hold the server's I/O threads.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/api/ai_suggest.h"
#include "core/ai/title_prompts.h"
#include "core/store/bookmarks.h"
#include "core/store/spaces.h"
#include "tests/app/api/ai_api_fixture.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::testing {
namespace {

using api::build_tags_system_prompt;
using api::build_tags_user_prompt;
using api::clean_title;
using api::parse_tags_response;
using api::tags_language_code;
using Strings = std::vector<std::string>;

// --- prompts and answer reading --------------------------------------------------------------

constexpr char kEnglishRules[] =
    "You are a bookmark tag recommendation expert. Recommend the most relevant tags based on the webpage "
    "title "
    "and URL.\n"
    "\n"
    "## Rules\n"
    "1. Recommend at most 3 tags\n"
    "2. Tags should be concise, 1-3 words\n"
    "3. Use English tags\n"
    "4. Return only a JSON array, format: [\"tag1\", \"tag2\"]\n"
    "5. Do not add any explanatory text";

// The same five rules with a limit of 12, in Chinese; this text is chosen when the language code
// is "zh".
constexpr char kChineseRules[] =
    "你是一个书签标签推荐专家。根据网页的标题和 URL，推荐最相关的标签。\n"
    "\n"
    "## 规则\n"
    "1. 最多推荐 12 个标签\n"
    "2. 标签应简洁，1-3 个词\n"
    "3. 使用中文标签\n"
    "4. 只返回 JSON 数组，格式: [\"标签1\", \"标签2\"]\n"
    "5. 不要添加任何解释文字";

TEST(TagPrompts, SystemPromptHasTheExistingTagLinesOnlyWhenAskedAndThereAreTags) {
  EXPECT_EQ(build_tags_system_prompt("en", 3, false, {"a"}), kEnglishRules);
  EXPECT_EQ(build_tags_system_prompt("en", 3, true, {}), kEnglishRules);
  EXPECT_EQ(build_tags_system_prompt("fr", 3, false, {}), kEnglishRules);
  EXPECT_EQ(build_tags_system_prompt("zh", 12, false, {}), kChineseRules);

  EXPECT_EQ(
      build_tags_system_prompt("en", 3, true, {"Go", "say \"hi\"", "e\xCC\x81", "tab\there"}),
      std::string(kEnglishRules) +
          "\n6. Only select from existing tags: [\"Go\", \"say \\\"hi\\\"\", \"e\\u{301}\", \"tab\\there\"]"
          "\n7. If no suitable existing tags, return empty array []");
  EXPECT_EQ(build_tags_system_prompt("zh", 12, true, {"编程", "c:\\dir"}),
            std::string(kChineseRules) +
                "\n6. 只能从以下已有标签中选择: [\"编程\", \"c:\\\\dir\"]\n7. "
                "如果没有合适的已有标签，返回空数组 []");
}

// The description line appears for any given description, even an empty one; only std::nullopt
// leaves it out. The code "zh" switches the labels.
TEST(TagPrompts, UserPromptHasADescriptionLineWheneverOneIsGiven) {
  EXPECT_EQ(build_tags_user_prompt("T", "https://u", std::nullopt, "en"), "Page Title: T\nURL: https://u");
  EXPECT_EQ(build_tags_user_prompt("T", "https://u", "", "en"),
            "Page Title: T\nURL: https://u\nDescription: ");
  EXPECT_EQ(build_tags_user_prompt("标题", "https://u", "说明", "zh"),
            "网页标题: 标题\nURL: https://u\n描述: 说明");
}

// A recognised setting decides first and is case-sensitive, so "English" is not recognised and
// falls through to the locale. After that, a locale starting with lowercase "zh" or no locale at
// all gives "zh", while an empty, one-letter, "en" or uppercase locale gives "en".
TEST(TagPrompts, LanguageCodeFromTheSettingThenTheLocale) {
  struct Case {
    const char* language;
    std::optional<std::string> locale;
    const char* code;
  } cases[] = {
      {"chinese", "en-US", "zh"},     {"english", "zh-CN", "en"}, {"English", "zh-CN", "zh"},
      {"system", "zh-CN", "zh"},      {"system", "zh_TW", "zh"},  {"system", "zh", "zh"},
      {"system", std::nullopt, "zh"}, {"", std::nullopt, "zh"},   {"system", "", "en"},
      {"system", "z", "en"},          {"system", "en", "en"},     {"system", "ZH-CN", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tags_language_code(c.language, c.locale), c.code)
        << c.language << " " << c.locale.value_or("(none)");
  }
}

TEST(TagAnswers, TheArrayIsFoundInsideOtherTextAndTrimmedToMaxTags) {
  struct Case {
    const char* answer;
    int max_tags;
    Strings tags;
  } cases[] = {
      {"Here are the tags: [\"a\", \" \", \"b\"]", 1, {"a"}},
      {"Here are the tags: [\"a\", \" \", \"b\"]", 3, {"a", "b"}},
      {"```json\n[\n  \"rust\",\n  \"web\"\n]\n```", 5, {"rust", "web"}},
      {"[\" spaced \", \"\\u3000\", \"\"]", 5, {" spaced "}},
      {"[\"a\", \"b\"]", 0, {}},
      {"[]", 3, {}},
  };
  for (const auto& c : cases) {
    auto tags = parse_tags_response(c.answer, static_cast<std::uint8_t>(c.max_tags));
    ASSERT_TRUE(tags) << c.answer << ": " << tags.error();
    EXPECT_EQ(*tags, c.tags) << c.answer;
  }
}

// The span from the first '[' to the last ']' is what gets parsed, so "] then [" or an unclosed
// array gives the not-found message. Two arrays in one answer parse as one value with trailing
// characters. Wrong types and trailing commas report the parser's message and position after a
// fixed prefix.
TEST(TagAnswers, AnswersWithoutOneArrayOfStringsFail) {
  struct Case {
    const char* answer;
    const char* error;
  } cases[] = {
      {"no tags here", "AI 响应中未找到有效的 JSON 数组"},
      {"] then [", "AI 响应中未找到有效的 JSON 数组"},
      {"[\"open", "AI 响应中未找到有效的 JSON 数组"},
      {"[\"a\"] and [\"b\"]", "解析标签失败: trailing characters at line 1 column 7"},
      {"[1, 2]", "解析标签失败: invalid type: integer `1`, expected a string at line 1 column 2"},
      {"[\"a\",\n \"b\",]", "解析标签失败: trailing comma at line 2 column 6"},
  };
  for (const auto& c : cases) {
    auto tags = parse_tags_response(c.answer, 3);
    ASSERT_FALSE(tags) << c.answer;
    EXPECT_EQ(tags.error(), c.error) << c.answer;
  }
}

// Whitespace (ideographic included) and double quotes are stripped from both ends until neither
// remains, while single quotes and inner quotes stay. E.g. ""A "b""" loses two quotes in front and
// three behind, leaving A "b, and " padded " loses quotes then spaces.
TEST(TitleAnswers, SurroundingBlanksAndDoubleQuotesAreRemoved) {
  struct Case {
    const char* answer;
    const char* title;
  } cases[] = {
      {"\"My Title\"\n", "My Title"}, {"  \"\" \n", ""},          {"'single'", "'single'"},
      {"\"\"A \"b\"\"\"", "A \"b"},   {"\" padded \"", "padded"}, {"\xE3\x80\x80Title\xE3\x80\x80", "Title"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.answer), c.title) << c.answer;
}

// --- the routes against the fake chat service -----------------------------------------------

class AiSuggestRoutes : public AiApiFixture {
 protected:
  // Runs once for the suite. The two bookmarks in the default space give Rust twice and go once,
  // and a second space is made with no bookmarks so that a prompt without existing tags can be
  // asked for. Any store failure returns its error from the lambda.
  static void SetUpTestSuite() {
    open_shared_db();
    // The default space gets tags used 2x ("Rust") and 1x ("go"); another space none.
    shared_db_->with([](store::Connection& db) -> Result<void> {
      auto space = store::get_default_space(db);
      if (!space) return fail(space.error());
      for (auto tags : {Strings{"Rust", "go"}, Strings{"Rust"}}) {
        model::CreateBookmarkRequest req;
        req.title = "b";
        // Ending each URL with the last tag ("go", then "Rust") gives the two bookmarks different
        // URLs.
        req.url = "https://example.com/" + tags.back();
        req.tags = tags;
        if (auto made = store::create_bookmark(db, req, space->id); !made) return fail(made.error());
      }
      model::CreateSpaceRequest other;
      other.name = "Empty";
      auto made = store::create_space(db, other);
      if (!made) return fail(made.error());
      empty_space_id_ = made->id;
      return {};
    });
    // An empty id means the seeding stopped early, which would leave the no-tags case without its
    // space.
    ASSERT_FALSE(empty_space_id_.empty());
  }
  static void TearDownTestSuite() { close_shared_db(); }

  // Configures the service (key included) through the API itself.
  void configure(std::string_view key = "sk-test-123", std::string url = {}) {
    // configure may be the first call of a test, so it starts the server when none is running; an
    // empty url means the fake chat server's base URL.
    if (!server_) start();
    if (url.empty()) url = chat_.base_url();
    // ordered_json keeps the members in the order written here.
    nlohmann::ordered_json config = {{"apiUrl", url}, {"apiKey", key}, {"modelName", "test-model"}};
    ASSERT_EQ(post("/api/ai/config", config.dump()).status, 200);
  }

  nlohmann::json answer_of(const RawResponse& res) { return nlohmann::json::parse(res.body); }
  // at() throws when the body has no message member, which fails the calling test.
  std::string error_message(const RawResponse& res) {
    return answer_of(res).at("message").get<std::string>();
  }

  // Static because SetUpTestSuite is static and the id must last for the whole suite.
  static inline std::string empty_space_id_;
  // Each test gets its own fake chat server, so its recorded requests start empty.
  FakeChatServer chat_;
};

// The request is checked in full. It is a POST to the base URL plus /chat/completions with the
// bearer key. Its body members come in the order model, messages, temperature, max_tokens. Its
// system prompt is built for the saved language, and its user message carries the URL and current
// title. The reply's quotes and line feed are stripped before the title is returned.
TEST_F(AiSuggestRoutes, TheTitleRequestCarriesTheSettingsAndPromptsExactly) {
  configure();
  ASSERT_EQ(
      post("/api/ai/title/config", R"({"enabled":false,"autoGenerate":false,"language":"english"})").status,
      200);
  chat_.set_default({200, FakeChatServer::completion_body("\"Better Title\"\n"), {}, false});

  auto res = post("/api/ai/title/generate", R"({"url":"https://example.com/a","currentTitle":"Old - Site"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.body, R"({"title":"Better Title"})");

  const auto requests = chat_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  EXPECT_EQ(sent.header("Authorization"), "Bearer sk-test-123");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");

  const auto body = nlohmann::ordered_json::parse(sent.body);
  std::vector<std::string> members;
  for (const auto& item : body.items()) members.push_back(item.key());
  EXPECT_EQ(members, (Strings{"model", "messages", "temperature", "max_tokens"}));
  EXPECT_EQ(body["model"], "test-model");
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], ai::build_title_system_prompt("english"));
  EXPECT_EQ(body["messages"][1]["role"], "user");
  EXPECT_EQ(body["messages"][1]["content"],
            "URL: https://example.com/a\n原标题: Old - Site\n\n请优化这个标题：");
  // The raw text is searched so that how 0.3 and 100 are written, and that they come last, is
  // checked too.
  EXPECT_NE(sent.body.find(R"("temperature":0.3,"max_tokens":100})"), std::string::npos) << sent.body;
}

// Unlike GET of the settings, a title section lacking members is no error here: generation falls
// back to the "system" language. Without currentTitle, the user message holds only the URL and a
// different closing line. The fake server's default reply gives the title OK.
TEST_F(AiSuggestRoutes, AnUnreadableTitleSectionFallsBackToTheDefaultLanguage) {
  write_settings_file(R"({"ai_title_config":{"enabled":true}})");
  configure();
  auto res = post("/api/ai/title/generate", R"({"url":"https://example.com/"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.body, R"({"title":"OK"})");
  const auto body = nlohmann::json::parse(chat_.requests().at(0).body);
  EXPECT_EQ(body["messages"][0]["content"], ai::build_title_system_prompt("system"));
  EXPECT_EQ(body["messages"][1]["content"], "URL: https://example.com/\n\n请根据 URL 生成一个简洁的标题：");
}

// The stored base is joined to "/chat/completions" as is, so a trailing slash yields a double
// slash in the path.
TEST_F(AiSuggestRoutes, AnApiUrlEndingInASlashIsUsedAsStored) {
  configure("sk-test-123", chat_.base_url() + "/");
  ASSERT_EQ(post("/api/ai/title/generate", R"({"url":"https://example.com/"})").status, 200);
  EXPECT_EQ(chat_.requests().at(0).path, "/v1//chat/completions");
}

// With onlyExistingTags, the default space's tag names go into the prompt when no spaceId is
// given. The answer loses its empty entry and is cut to maxTags 2, which drops x. A spaceId whose
// space has no tags removes rules 6 and 7, and no description means no description line.
TEST_F(AiSuggestRoutes, TagsComeFromTheExistingTagsOfTheDefaultSpaceWhenAsked) {
  configure();
  ASSERT_EQ(post("/api/ai/tags/config",
                 R"({"enabled":true,"maxTags":2,"onlyExistingTags":true,"language":"system"})")
                .status,
            200);
  chat_.set_default(
      {200, FakeChatServer::completion_body("Sure: [\"Rust\", \"\", \"go\", \"x\"]"), {}, false});

  auto res =
      post("/api/ai/tags/suggest", R"({"title":"T","url":"https://u","description":"","locale":"en-US"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.body, R"({"tags":["Rust","go"]})");

  const auto body = nlohmann::json::parse(chat_.requests().at(0).body);
  EXPECT_EQ(
      body["messages"][0]["content"],
      "You are a bookmark tag recommendation expert. Recommend the most relevant tags based on the webpage "
      "title and URL.\n\n## Rules\n1. Recommend at most 2 tags\n2. Tags should be concise, 1-3 words\n"
      "3. Use English tags\n4. Return only a JSON array, format: [\"tag1\", \"tag2\"]\n"
      "5. Do not add any explanatory text\n6. Only select from existing tags: [\"Rust\", \"go\"]\n"
      "7. If no suitable existing tags, return empty array []");
  EXPECT_EQ(body["messages"][1]["content"], "Page Title: T\nURL: https://u\nDescription: ");
  EXPECT_EQ(body["temperature"], 0.3);
  EXPECT_EQ(body["max_tokens"], 100);

  // A space without tags gives the prompt without the last two lines.
  res = post("/api/ai/tags/suggest",
             R"({"title":"T","url":"https://u","spaceId":")" + empty_space_id_ + R"(","locale":"en"})");
  ASSERT_EQ(res.status, 200) << res.body;
  const auto second = nlohmann::json::parse(chat_.requests().at(1).body);
  const std::string system = second["messages"][0]["content"];
  EXPECT_EQ(system.find("6. "), std::string::npos) << system;
  EXPECT_EQ(second["messages"][1]["content"], "Page Title: T\nURL: https://u");
}

// The stored section lacks language, so all tag defaults apply: at most 3 tags and no existing-tag
// rule, despite the file's 9 and true. With no locale in the body, "system" resolves to "zh", as
// in the language-code table.
TEST_F(AiSuggestRoutes, WithoutTagSettingsTheDefaultsAndTheLocaleDecide) {
  write_settings_file(R"({"ai_tags_config":{"enabled":true,"maxTags":9,"onlyExistingTags":true}})");
  configure();
  chat_.set_default({200, FakeChatServer::completion_body(R"(["一", "二", "三", "四"])"), {}, false});
  auto res = post("/api/ai/tags/suggest", R"({"title":"标题","url":"https://u"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.body, R"({"tags":["一","二","三"]})");
  const auto body = nlohmann::json::parse(chat_.requests().at(0).body);
  const std::string system = body["messages"][0]["content"];
  EXPECT_EQ(system.substr(0, system.find('\n')),
            "你是一个书签标签推荐专家。根据网页的标题和 URL，推荐最相关的标签。");
  EXPECT_NE(system.find("1. 最多推荐 3 个标签"), std::string::npos);
  EXPECT_EQ(system.find("6. "), std::string::npos) << "the default does not limit to existing tags";
  EXPECT_EQ(body["messages"][1]["content"], "网页标题: 标题\nURL: https://u");
}

// One scripted 429 is retried after a single recorded wait between 250 and 750 ms. A 429 whose
// error type is insufficient_quota fails at once with the status line and body, making no second
// request and adding no wait.
TEST_F(AiSuggestRoutes, ARateLimitIsWaitedOutButAnExhaustedQuotaIsNot) {
  configure();
  chat_.push_rate_limits(1);
  auto res = post("/api/ai/title/generate", R"({"url":"https://example.com/"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(chat_.requests().size(), 2u);
  ASSERT_EQ(waits().size(), 1u);
  EXPECT_GE(waits()[0].count(), 250);
  EXPECT_LE(waits()[0].count(), 750);

  const std::string quota =
      FakeChatServer::error_body("insufficient_quota", "You exceeded your current quota");
  chat_.push({429, quota, {}, false});
  res = post("/api/ai/tags/suggest", R"({"title":"T","url":"https://u"})");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(error_message(res), "AI 请求失败: 429 Too Many Requests - " + quota);
  EXPECT_EQ(chat_.requests().size(), 3u);
  EXPECT_EQ(waits().size(), 1u);
}

TEST_F(AiSuggestRoutes, AReplyThatNeverComesEndsInTheTimeoutError) {
  // Set before configure() starts the server. The reply is scripted to come after five minutes, so
  // the 300 ms total limit ends the call with a timed-out message that must not contain the key.
  chat_total_timeout_ = std::chrono::milliseconds(300);
  configure();
  chat_.push({200, FakeChatServer::completion_body("late"), std::chrono::minutes(5), false});
  auto res = post("/api/ai/title/generate", R"({"url":"https://example.com/"})");
  EXPECT_EQ(res.status, 400);
  const std::string message = error_message(res);
  EXPECT_EQ(message.rfind("AI 请求失败: ", 0), 0u) << message;
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
  EXPECT_EQ(message.find("sk-test-123"), std::string::npos) << message;
}

// Every failure is a 400 validation error. A non-2xx status carries the status line and raw body,
// and a body that is not JSON carries the decode error. No choices, or missing or null content,
// give the empty-answer message, and content without an array gives the tag reader's message. Each
// case pushes one reply that the next request consumes.
TEST_F(AiSuggestRoutes, FailedCallsAndEmptyAnswersAreValidationErrors) {
  configure();
  struct Case {
    ScriptedReply reply;
    std::string message;
  } cases[] = {
      {{500, "oops", {}, false}, "AI 请求失败: 500 Internal Server Error - oops"},
      {{401, FakeChatServer::error_body("invalid_request_error", "bad key"), {}, false},
       "AI 请求失败: 401 Unauthorized - " + FakeChatServer::error_body("invalid_request_error", "bad key")},
      {{200, "not json", {}, false}, "AI 请求失败: error decoding response body: the answer is not JSON"},
      {{200, R"({"choices":[]})", {}, false}, "AI 未返回有效内容"},
      {{200, R"({"choices":[{"message":{"role":"assistant","content":null}}]})", {}, false},
       "AI 未返回有效内容"},
      {{200, R"({"choices":[{"message":{"role":"assistant"}}]})", {}, false}, "AI 未返回有效内容"},
      {{200, FakeChatServer::completion_body("no array"), {}, false}, "AI 响应中未找到有效的 JSON 数组"},
  };
  for (const auto& c : cases) {
    chat_.push(c.reply);
    auto res = post("/api/ai/tags/suggest", R"({"title":"T","url":"https://u"})");
    EXPECT_EQ(res.status, 400) << c.message;
    EXPECT_EQ(res.body.rfind(R"({"code":"VALIDATION_ERROR","message":)", 0), 0u) << res.body;
    EXPECT_EQ(error_message(res), c.message);
  }
}

TEST_F(AiSuggestRoutes, IncompleteSettingsStopBeforeAnyRequest) {
  // Each settings body lacks exactly one of key, URL or model name, and both routes must answer
  // the configure-first message without the fake server receiving any request.
  for (const char* config :
       {R"({"apiUrl":"URL","apiKey":"","modelName":"m"})", R"({"apiUrl":"","apiKey":"k","modelName":"m"})",
        R"({"apiUrl":"URL","apiKey":"k","modelName":""})"}) {
    if (!server_) start();
    std::string body = config;
    // The first occurrence of URL becomes the fake server's base address; the body with an empty
    // apiUrl has none and is posted as is.
    if (auto at = body.find("URL"); at != std::string::npos) body.replace(at, 3, chat_.base_url());
    ASSERT_EQ(post("/api/ai/config", body).status, 200);
    for (auto res : {post("/api/ai/title/generate", R"({"url":"https://u"})"),
                     post("/api/ai/tags/suggest", R"({"title":"T","url":"https://u"})")}) {
      EXPECT_EQ(res.status, 400);
      EXPECT_EQ(res.body, R"({"code":"VALIDATION_ERROR","message":"请先配置 AI API"})");
    }
  }
  EXPECT_TRUE(chat_.requests().empty());

  // A body that does not read is refused before the settings are looked at.
  auto res = post("/api/ai/tags/suggest", R"({"title":"T"})");
  EXPECT_EQ(res.status, 422);
  EXPECT_EQ(
      res.body,
      "Failed to deserialize the JSON body into the target type: missing field `url` at line 1 column 13");
}

// The server gets one I/O thread, and the fake server's observer blocks every chat request until
// released. If chat calls ran on that thread, the second call and the plain GET could not be
// served while the first was blocked. Both calls arriving and the GET answering prove the waits
// happen elsewhere.
TEST_F(AiSuggestRoutes, ChatCallsWaitOffTheServersThreads) {
  // One I/O thread: if a chat call held it, nothing else would be answered until it ended.
  limits_.threads = 1;
  configure();
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // The 20-second cap makes a failing run end instead of hanging forever.
  chat_.set_observer([&](const RecordedRequest&) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
  });

  // Three separate connections; the first two send without reading, so both requests stay in
  // flight together.
  RawClient first(port_), second(port_), plain(port_);
  first.send_raw(request_text("POST", "/api/ai/title/generate", R"({"url":"https://a"})"));
  second.send_raw(request_text("POST", "/api/ai/tags/suggest", R"({"title":"T","url":"https://b"})"));
  // Both calls reach the service at once: neither queues behind the other.
  EXPECT_TRUE(chat_.wait_for_requests(2, std::chrono::seconds(10)));

  auto page = plain.request(request_text("GET", "/api/ai/folder/config", ""));
  EXPECT_EQ(page.status, 200);
  {
    // release is set under the lock so an observer cannot miss it between its check and its wait.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(first.read_response().body, R"({"title":"OK"})");
  EXPECT_EQ(second.read_response().status, 400);  // "OK" holds no array
  // The observer captures this test's locals, so it is removed before they go out of scope.
  chat_.set_observer(nullptr);
}

// As with the settings routes, a handle without AI services makes both suggestion routes answer
// 400 with the open-store prefix.
TEST_F(AiSuggestRoutes, WithoutAiServicesBothRoutesSayTheStoreCannotBeOpened) {
  start_with(std::make_shared<http::AppHandle>());
  for (auto res : {post("/api/ai/title/generate", R"({"url":"https://u"})"),
                   post("/api/ai/tags/suggest", R"({"title":"T","url":"https://u"})")}) {
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(error_message(res).rfind("Failed to open store: ", 0), 0u) << res.body;
  }
}

}  // namespace
}  // namespace quorvelline::testing
