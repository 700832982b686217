/*
 * Tests the chat-completion pieces: request body serialization, endpoint URL building, lenient and
 * strict parsing of answers, and send_chat over a real curl transport. The transport talks to a
 * local FakeChatServer. Before each call, its responses are queued with push, and requests()
 * returns what it received so tests can check the path, headers and body. Retry tests pass a no-op
 * sleeper, so the wait between attempts costs no time.
 */
#include "core/ai/chat.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::ai {
namespace {

using namespace std::chrono_literals;
using testing::FakeChatServer;

// The messages hold a quote, newlines and non-ASCII text, so every request built from this
// exercises JSON escaping.
ChatRequest title_like_request() {
  ChatRequest r;
  r.model = "gpt-4o-mini";
  r.messages = system_and_user("You write titles.\nOne line.", "URL: https://example.com/\"a\"\n标题: 例子");
  r.temperature = 0.3;
  r.max_tokens = 100;
  return r;
}

// The body is compact, with members in the fixed order model, messages, temperature, max_tokens.
// Quotes and newlines are escaped, and non-ASCII bytes are written as they are.
TEST(ChatRequestBody, CompactMembersInOrderWithUtf8Unescaped) {
  EXPECT_EQ(
      to_json_text(title_like_request()),
      R"({"model":"gpt-4o-mini","messages":[{"role":"system","content":"You write titles.\nOne line."},)"
      R"({"role":"user","content":"URL: https://example.com/\"a\"\n标题: 例子"}],)"
      R"("temperature":0.3,"max_tokens":100})");

  ChatRequest bare;
  bare.model = "m";
  bare.messages = system_and_user("s", "u");
  // When temperature and max_tokens are unset they are omitted entirely, not written as null.
  EXPECT_EQ(to_json_text(bare),
            R"({"model":"m","messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}]})");
  bare.temperature = 0.2;
  // Compares from the temperature member to the end: 0.2 prints as "0.2" and is the last member
  // when max_tokens is unset.
  EXPECT_EQ(to_json_text(bare).substr(to_json_text(bare).find("\"temperature\"")), R"("temperature":0.2})");
}

// chat_completions_url always appends "/chat/completions". kAsStored keeps a trailing slash and so
// yields "//". kTrimTrailingSlashes removes the whole run of trailing slashes but nothing else. A
// base that already ends in the path still gets it appended, and a space before the slash stays.
TEST(ChatUrl, TrimmingIsTheCallersChoice) {
  struct Case {
    std::string base;
    UrlForm form;
    std::string url;
  };
  const Case cases[] = {
      {"https://api.example.com/v1", UrlForm::kAsStored, "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1/", UrlForm::kAsStored, "https://api.example.com/v1//chat/completions"},
      {"https://api.example.com/v1///", UrlForm::kTrimTrailingSlashes,
       "https://api.example.com/v1/chat/completions"},
      {"https://api.example.com/v1", UrlForm::kTrimTrailingSlashes,
       "https://api.example.com/v1/chat/completions"},
      {"https://x/v1/chat/completions", UrlForm::kTrimTrailingSlashes,
       "https://x/v1/chat/completions/chat/completions"},
      {"https://x/v1 /", UrlForm::kTrimTrailingSlashes, "https://x/v1 /chat/completions"},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_completions_url(c.base, c.form), c.url) << c.base;
}

TEST(ChatAnswer, LenientReading) {
  // The fake server's standard body carries one choice, the model name and a usage block whose
  // total is 12 tokens.
  auto full = parse_chat_completion(FakeChatServer::completion_body("Hello", "gpt-x"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->choice_count, 1u);
  EXPECT_EQ(full->content, "Hello");
  EXPECT_EQ(full->model, "gpt-x");
  ASSERT_TRUE(full->usage);
  EXPECT_EQ(full->usage->total_tokens, 12);

  struct Case {
    std::string body;
    bool ok;
    std::size_t choices;
    std::optional<std::string> content;
  };
  // Lenient reading takes content from the first choice and returns nullopt when it is null or
  // absent; later choices may lack content, and unknown keys are ignored. It fails on text that is
  // not JSON, on a non-object, on absent or non-array choices, on a choice without a message, and
  // on non-string content.
  const Case cases[] = {
      {R"({"choices":[]})", true, 0, std::nullopt},
      {R"({"choices":[{"message":{"content":null}}]})", true, 1, std::nullopt},
      {R"({"choices":[{"message":{"role":"assistant"}}]})", true, 1, std::nullopt},
      {R"({"choices":[{"message":{"content":""}},{"message":{}}]})", true, 2, std::string("")},
      {R"({"choices":[{"message":{"content":"a"}}],"extra":{"x":[1]}})", true, 1, std::string("a")},
      {R"(not json)", false, 0, std::nullopt},
      {R"([])", false, 0, std::nullopt},
      {R"({"id":"x"})", false, 0, std::nullopt},
      {R"({"choices":{}})", false, 0, std::nullopt},
      {R"({"choices":[{}]})", false, 0, std::nullopt},
      {R"({"choices":[{"message":{"content":5}}]})", false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_chat_completion(c.body);
    ASSERT_EQ(got.has_value(), c.ok) << c.body;
    if (!c.ok) continue;
    EXPECT_EQ(got->choice_count, c.choices) << c.body;
    EXPECT_EQ(got->content, c.content) << c.body;
    // None of these bodies has a usage block, so usage stays empty.
    EXPECT_FALSE(got->usage) << c.body;
  }
}

TEST(ChatAnswer, StrictReading) {
  struct Case {
    std::string body;
    std::string error;  // empty: reads
    std::size_t choices;
    std::optional<std::string> content;
  };
  // Strict reading demands a string content in every choice, so null or absent content fails even
  // in a second choice. Duplicate keys and trailing text also fail, while an empty choices list
  // still reads.
  const Case cases[] = {
      {FakeChatServer::completion_body("Hi"), "", 1, std::string("Hi")},
      {R"({"choices":[]})", "", 0, std::nullopt},
      {R"({"choices":[{"message":{"content":""}}]})", "", 1, std::string("")},
      {R"({"choices":[{"message":{"content":"a"}},{"message":{"content":"b"}}]})", "", 2, std::string("a")},
      {R"({"choices":[{"message":{"content":null}}]})",
       "invalid type: null, expected a string at line 1 column 38", 0, std::nullopt},
      {R"({"choices":[{"message":{}}]})", "missing field `content` at line 1 column 25", 0, std::nullopt},
      {R"({"choices":[{"message":{"content":"a"}},{"message":{}}]})", "missing field `content`", 0,
       std::nullopt},
      {R"({"choices":[],"choices":[]})", "duplicate field `choices`", 0, std::nullopt},
      {R"({"id":"x"})", "missing field `choices`", 0, std::nullopt},
      {R"({"choices":[]} x)", "trailing characters", 0, std::nullopt},
      {R"("text")", "invalid type: string \"text\", expected struct ChatResponse", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_chat_completion_strict(c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.body << ": " << got.error().to_string();
      EXPECT_EQ(got->choice_count, c.choices);
      EXPECT_EQ(got->content, c.content);
    } else {
      ASSERT_FALSE(got) << c.body;
      // Messages are matched by prefix because some expected texts leave out the position suffix.
      EXPECT_EQ(got.error().to_string().rfind(c.error, 0), 0u) << c.body << ": " << got.error().to_string();
      // Every strict failure carries a position, even where the expected text above omits it.
      EXPECT_TRUE(got.error().has_position()) << c.body;
    }
  }
}

// Each test gets its own fake server. The config points at the server's base URL with a fixed key,
// so tests can check both the bearer header and that the key never leaks into messages.
class SendChat : public ::testing::Test {
 protected:
  AiConfig config() const {
    AiConfig c;
    c.api_url = server.base_url();
    c.api_key = "sk-chat-test";
    c.model_name = "gpt-4o-mini";
    return c;
  }
  // Defaults to an empty retry policy, so a single failure is returned without another attempt.
  ChatCallOptions options(net::RetryPolicy retry = {}) const {
    ChatCallOptions o;
    o.retry = std::move(retry);
    o.timeouts = {2000ms, 5000ms};
    return o;
  }
  std::shared_ptr<net::HttpTransport> transport = net::make_curl_transport();
  FakeChatServer server;
  // A sleeper that returns at once, so retry waits take no real time.
  net::Sleeper no_sleep = [](std::chrono::milliseconds) {};
};

TEST_F(SendChat, SendsTheRequestAndReadsTheFirstChoice) {
  server.push({200, FakeChatServer::completion_body("A title")});
  auto got = send_chat(*transport, config(), title_like_request(), options());
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->content, "A title");
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The base URL ends in "/v1", so the request path is that base path plus "/chat/completions".
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer sk-chat-test");
  // The sent body is exactly the compact serialization tested above.
  EXPECT_EQ(reqs[0].body, to_json_text(title_like_request()));
}

TEST_F(SendChat, StoredTrailingSlashGivesTwoSlashesUnlessTrimmed) {
  AiConfig c = config();
  c.api_url += "/";
  // The default url_form is kAsStored, so this first request goes out with a double slash.
  ASSERT_TRUE(send_chat(*transport, c, title_like_request(), options()));
  ChatCallOptions trimmed = options();
  trimmed.url_form = UrlForm::kTrimTrailingSlashes;
  ASSERT_TRUE(send_chat(*transport, c, title_like_request(), trimmed));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/v1//chat/completions");
  EXPECT_EQ(reqs[1].path, "/v1/chat/completions");
}

// One queued 429 followed by a success: with the rate-limit policy send_chat waits through the
// no-op sleeper and tries again, so two requests reach the server.
TEST_F(SendChat, RateLimitThenSuccessWithTheRetryPolicy) {
  server.push_rate_limits(1);
  server.push({200, FakeChatServer::completion_body("after wait")});
  auto got = send_chat(*transport, config(), title_like_request(),
                       options(net::RetryPolicy::openai_rate_limit()), no_sleep);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->content, "after wait");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SendChat, FailuresCarryWhatCallersNeedToWordThem) {
  // A 429 carrying insufficient_quota is not retried even under the rate-limit policy; the server
  // sees one request.
  server.push({429, FakeChatServer::error_body("insufficient_quota", "quota")});
  auto quota = send_chat(*transport, config(), title_like_request(),
                         options(net::RetryPolicy::openai_rate_limit()), no_sleep);
  ASSERT_FALSE(quota);
  EXPECT_EQ(quota.error().kind, ChatFailure::Kind::kStatus);
  EXPECT_EQ(quota.error().status, 429);
  // Status failures read "<code> <reason> - <body>", with the response body verbatim.
  EXPECT_EQ(quota.error().message,
            "429 Too Many Requests - " + FakeChatServer::error_body("insufficient_quota", "quota"));
  EXPECT_EQ(server.requests().size(), 1u);

  server.push({404, ""});
  auto missing = send_chat(*transport, config(), title_like_request(), options());
  ASSERT_FALSE(missing);
  // An empty body still leaves the separator, so the message ends in " - ".
  EXPECT_EQ(missing.error().message, "404 Not Found - ");

  // A 500 is a status failure even when its body would parse as a valid answer.
  server.push({500, FakeChatServer::completion_body("looks fine")});
  auto server_error = send_chat(*transport, config(), title_like_request(), options());
  ASSERT_FALSE(server_error);
  EXPECT_EQ(server_error.error().kind, ChatFailure::Kind::kStatus);

  // A 200 whose body cannot be read is kBadAnswer, and the raw body is kept on the failure.
  server.push({200, "<html>"});
  auto garbage = send_chat(*transport, config(), title_like_request(), options());
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, ChatFailure::Kind::kBadAnswer);
  EXPECT_EQ(garbage.error().body, "<html>");

  server.push({200, R"({"choices":[{"message":{"content":null}}]})"});
  ChatCallOptions strict = options();
  strict.answer_reading = AnswerReading::kStrict;
  auto null_content = send_chat(*transport, config(), title_like_request(), strict);
  ASSERT_FALSE(null_content);
  EXPECT_EQ(null_content.error().kind, ChatFailure::Kind::kBadAnswer);
  // The strict reader's fault text is prefixed with "error decoding response body: ".
  EXPECT_EQ(null_content.error().message,
            "error decoding response body: invalid type: null, expected a string at line 1 column 38");

  // The third value delays this response by 30 seconds, far beyond the 300 ms total timeout set
  // below, so the call ends with a transport timeout.
  server.push({200, FakeChatServer::completion_body("late"), 30s});
  ChatCallOptions quick = options();
  quick.timeouts.total = 300ms;
  auto late = send_chat(*transport, config(), title_like_request(), quick);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ChatFailure::Kind::kTransport);
  EXPECT_EQ(late.error().transport_kind, net::TransportErrorKind::kTimeout);

  // No failure message may contain the API key.
  for (const auto* f : {&quota.error(), &missing.error(), &garbage.error(), &late.error()}) {
    EXPECT_EQ(f->message.find("sk-chat-test"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvelline::ai
