/*
 * Tests send_chat_request against a local FakeChatServer: the exact request it posts, how it reads
 * a 200 answer, and the message it gives for each kind of failure. The fixture gives each test one
 * server and one client, and send fills in a fixed system prompt and a user prompt with non-ASCII
 * text and quotes, so JSON escaping is checked too. Every failure is reported with code
 * VALIDATION_ERROR and a message the tests pin down, and the key never appears in it.
 */
#include "host/ai/chat_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/host/native_host/loopback_listener.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::host::ai {
namespace {

using namespace std::chrono_literals;
using quorvelline::testing::FakeChatServer;
using quorvelline::testing::ScriptedReply;

// Starts with "sk-", which the failure test searches for to show that error messages never include
// the key.
constexpr char kKey[] = "sk-test-123";

class ChatExchange : public ::testing::Test {
 protected:
  // Builds a config for any base URL with the fixed key and model "m-1"; the overload without
  // arguments points at the fake server.
  AiConfig config(std::string url) const { return AiConfig{std::move(url), kKey, "m-1"}; }
  AiConfig config() const { return config(server.base_url()); }

  // max_tokens defaults to 100; only the first test overrides it, and that value shows up in the
  // body.
  Result<std::string> send(const AiConfig& c, std::uint32_t max_tokens = 100) {
    return send_chat_request(client, c, "sys", "用户 \"page\"", max_tokens);
  }

  FakeChatServer server;
  ChatClient client = make_chat_client();
};

TEST_F(ChatExchange, PostsOneCompactRequestWithTheBearerKey) {
  // Trailing slashes on the base URL are trimmed before "/chat/completions" is appended, so all
  // three suffixes reach the same path.
  for (const std::string suffix : {"", "/", "///"}) {
    auto answer = send(config(server.base_url() + suffix), 200);
    ASSERT_TRUE(answer) << answer.error().message;
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The body is compact JSON in a fixed key order, with temperature fixed at 0.3; quotes are
    // escaped while non-ASCII text goes through unescaped.
    EXPECT_EQ(r.body, R"({"model":"m-1","messages":[{"role":"system","content":"sys"},)"
                      R"({"role":"user","content":"用户 \"page\""}],"temperature":0.3,"max_tokens":200})");
  }
}

TEST_F(ChatExchange, ReadsTheFirstChoiceOrWordsTheFailure) {
  const std::string error_401 =
      FakeChatServer::error_body("invalid_request_error", "Incorrect API key provided");
  const std::string quota =
      FakeChatServer::error_body("insufficient_quota", "You exceeded your current quota");
  const std::string slow_down = FakeChatServer::error_body("rate_limit_exceeded", "Rate limit reached");
  struct Case {
    ScriptedReply reply;
    bool ok;
    std::string text;  // the content, or the error message
  };
  // Only the first choice's content is returned, and unknown fields are ignored. A null or missing
  // content fails the whole decode even in a later choice (column 66 is inside the second one).
  // Any non-2xx status gives the status line plus the raw body, even when that body is a valid
  // completion, and an unlisted code such as 599 reads "<unknown status code>".
  const Case cases[] = {
      {{200, FakeChatServer::completion_body("hello")}, true, "hello"},
      {{200, FakeChatServer::completion_body("")}, true, ""},
      {{200, R"({"id":"x","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
             R"("content":"first","refusal":null},"finish_reason":"stop","logprobs":null},)"
             R"({"index":1,"message":{"content":"second"}}],"usage":{"total_tokens":3}})"},
       true,
       "first"},
      {{200, R"({"choices":[]})"}, false, "AI returned no content"},
      {{200, R"({"choices":[{"message":{"content":null}}]})"},
       false,
       "Failed to parse AI response: error decoding response body: invalid type: null, expected a string at "
       "line 1 column 38"},
      {{200, R"({"choices":[{"message":{"role":"assistant"}}]})"},
       false,
       "Failed to parse AI response: error decoding response body: missing field `content` at line 1 column "
       "43"},
      {{200, R"({"choices":[{"message":{"content":"a"}},{"message":{"content":null}}]})"},
       false,
       "Failed to parse AI response: error decoding response body: invalid type: null, expected a string at "
       "line 1 column 66"},
      {{200, "<html>oops</html>"},
       false,
       "Failed to parse AI response: error decoding response body: expected value at line 1 column 1"},
      {{200, R"({"choices":[]} x)"},
       false,
       "Failed to parse AI response: error decoding response body: trailing characters at line 1 column 16"},
      {{401, error_401}, false, "AI API error: 401 Unauthorized - " + error_401},
      {{429, quota}, false, "AI API error: 429 Too Many Requests - " + quota},
      {{429, slow_down}, false, "AI API error: 429 Too Many Requests - " + slow_down},
      {{404, ""}, false, "AI API error: 404 Not Found - "},
      {{500, FakeChatServer::completion_body("valid")},
       false,
       "AI API error: 500 Internal Server Error - " + FakeChatServer::completion_body("valid")},
      {{599, "\xff"}, false, "AI API error: 599 <unknown status code> - \xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    server.push(c.reply);
    auto answer = send(config());
    if (c.ok) {
      ASSERT_TRUE(answer) << c.reply.body << ": " << answer.error().message;
      EXPECT_EQ(*answer, c.text);
    } else {
      ASSERT_FALSE(answer) << c.reply.body;
      EXPECT_EQ(answer.error().code, "VALIDATION_ERROR");
      EXPECT_EQ(answer.error().message, c.text);
    }
  }
  // One exchange per call: nothing is retried, a 429 included.
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(ChatExchange, FailsBeforeAnAnswerWithTheKindAndTheAddress) {
  // A port with no listener, so the connection is refused.
  const std::string refused_base = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/v1";
  // With timeouts under a second and the one scripted reply given 3s, the first case is expected
  // to fail with a send error instead of reading the late body.
  client.timeouts = net::Timeouts{500ms, 300ms};
  server.push({200, FakeChatServer::completion_body("late"), 3s});

  struct Case {
    AiConfig config;
    std::string prefix;
  };
  // Cases: timeout, refused connection, a string that is not a URL, an ftp scheme, and a key
  // containing CR LF, which is refused while the request is built.
  const Case cases[] = {
      {config(),
       "AI request failed: error sending request for url (" + server.base_url() + "/chat/completions): "},
      {config(refused_base + "/"),
       "AI request failed: error sending request for url (" + refused_base + "/chat/completions): "},
      {config("not a url"), "AI request failed: builder error for url (not a url/chat/completions): "},
      {config("ftp://127.0.0.1/v1"),
       "AI request failed: builder error for url (ftp://127.0.0.1/v1/chat/completions): "},
      {AiConfig{server.base_url(), "sk-a\r\nX-Injected: 1", "m"},
       "AI request failed: builder error for url (" + server.base_url() + "/chat/completions): "},
  };
  for (const auto& c : cases) {
    auto answer = send(c.config);
    ASSERT_FALSE(answer) << c.config.api_url;
    EXPECT_EQ(answer.error().code, "VALIDATION_ERROR");
    // Only the prefix is fixed; what follows it depends on the cause.
    EXPECT_EQ(answer.error().message.rfind(c.prefix, 0), 0u) << answer.error().message;
    EXPECT_EQ(answer.error().message.find("sk-"), std::string::npos) << answer.error().message;
  }
  // The key that would split its header was never sent.
  for (const auto& r : server.requests()) EXPECT_EQ(r.header("X-Injected"), "");
  // Only the timed-out first case can have reached the server.
  EXPECT_LE(server.requests().size(), 1u);
}

}  // namespace
}  // namespace quorvelline::host::ai
