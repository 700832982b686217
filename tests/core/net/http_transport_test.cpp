/*
 * Drives the curl transport against a local fake chat server that replays queued replies and
 * records each request it received. These tests check what goes on the wire, which requests are
 * refused before any connection, and how each failure maps to a TransportErrorKind. The retry
 * tests run post_with_retry either over that server or over ScriptedTransport. They pass a
 * callback that records each wait instead of sleeping. The last tests cover the status_line text
 * and the repair done by utf8_lossy.
 */
#include "core/net/http_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "core/net/retry.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::net {
namespace {

using namespace std::chrono_literals;
using testing::FakeChatServer;
using testing::ScriptedReply;

// A fixed key whose text the error-message checks search for, to show that the key never appears
// in a message.
constexpr char kKey[] = "sk-test-key-0123456789";

// Builds a minimal valid request for the server's completions endpoint. The key can be swapped, so
// the header tests can pass broken keys while everything else stays valid.
PostRequest post_to(const FakeChatServer& server, std::string key = kKey) {
  PostRequest r;
  r.url = server.base_url() + "/chat/completions";
  r.bearer_key = std::move(key);
  r.body = R"({"model":"m"})";
  // The timeout test changes only the second value, to 300 ms, and expects kTimeout, so the second
  // value bounds the wait for a reply.
  r.timeouts = {2000ms, 5000ms};
  return r;
}

TEST(CurlTransport, PostsJsonWithBearerKeyAndReturnsStatusAndBody) {
  FakeChatServer server;
  server.push({201, R"({"ok":true})"});
  auto transport = make_curl_transport();

  auto answer = transport->post_json(post_to(server));

  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"({"ok":true})");
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  // The path gains "/v1" here, so base_url() must already end with that prefix.
  EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  // The Expect header must be missing or empty, so the body goes out with the request headers.
  EXPECT_EQ(reqs[0].header("Expect"), "");
  EXPECT_EQ(reqs[0].body, R"({"model":"m"})");
}

// HTTP error statuses come back as successful results carrying status and body. Only
// transport-level problems become errors, which lets the retry layer read the body of a 429.
TEST(CurlTransport, ErrorStatusesAreAnswersNotFailures) {
  FakeChatServer server;
  server.push({500, "boom"});
  auto answer = make_curl_transport()->post_json(post_to(server));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, "boom");
}

TEST(CurlTransport, RefusesKeysThatWouldBreakTheHeaderWithoutSending) {
  FakeChatServer server;
  auto transport = make_curl_transport();
  // CR, LF and an embedded NUL (the length 6 keeps the \0) could each split or cut the
  // Authorization header. Each must fail as kInvalidRequest, and no part of the key may show in
  // the message.
  for (const std::string& key :
       {std::string("sk-a\rb"), std::string("sk-a\nX-Evil: 1"), std::string("sk-a\0b", 6)}) {
    auto answer = transport->post_json(post_to(server, key));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, TransportErrorKind::kInvalidRequest);
    EXPECT_EQ(answer.error().message.find("sk-a"), std::string::npos);
  }
  // The server saw nothing, so the key check runs before any connection is opened.
  EXPECT_TRUE(server.requests().empty());
}

TEST(CurlTransport, RefusesUrlsOtherThanHttpAndHttps) {
  FakeChatServer server;
  auto transport = make_curl_transport();
  const std::string port = std::to_string(server.port());
  // Other schemes, a missing scheme, an empty string and a scheme with no host must all be refused
  // before anything is sent.
  for (const std::string& url :
       {"ftp://127.0.0.1:" + port + "/v1", std::string("file:///etc/passwd"), "127.0.0.1:" + port + "/v1",
        std::string(""), std::string("http://"), "gopher://127.0.0.1:" + port}) {
    PostRequest r = post_to(server);
    r.url = url;
    auto answer = transport->post_json(r);
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error().kind, TransportErrorKind::kInvalidRequest) << url;
  }
  EXPECT_TRUE(server.requests().empty());

  // Scheme matching ignores case, so an upper-case "HTTP" URL is still sent.
  PostRequest upper = post_to(server);
  upper.url = "HTTP://127.0.0.1:" + port + "/v1/chat/completions";
  EXPECT_TRUE(transport->post_json(upper));
}

TEST(CurlTransport, ReplyThatNeverComesIsATimeout) {
  FakeChatServer server;
  // The third field delays the reply by 30 s, far past the 300 ms set below.
  server.push({200, FakeChatServer::completion_body("late"), 30s});
  PostRequest r = post_to(server);
  r.timeouts = {2000ms, 300ms};

  auto answer = make_curl_transport()->post_json(r);

  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportErrorKind::kTimeout);
  // The timeout message names the URL but never the key.
  EXPECT_NE(answer.error().message.find(r.url), std::string::npos);
  EXPECT_EQ(answer.error().message.find(kKey), std::string::npos);
}

TEST(CurlTransport, ClosedPortIsAConnectFailure) {
  std::string url;
  {
    FakeChatServer gone;
    url = gone.base_url() + "/chat/completions";
  }
  PostRequest r;
  r.url = url;
  r.bearer_key = kKey;
  r.timeouts = {2000ms, 5000ms};
  auto answer = make_curl_transport()->post_json(r);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportErrorKind::kConnect);
  EXPECT_EQ(answer.error().message.find(kKey), std::string::npos);
}

TEST(CurlTransport, ConnectionClosedWithoutAnswerIsATransferFailure) {
  FakeChatServer server;
  // The fourth field makes the server close the connection with no reply at all, which must map to
  // kTransfer and not to any status.
  server.push({200, "", 0ms, true});
  auto answer = make_curl_transport()->post_json(post_to(server));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportErrorKind::kTransfer);
}

TEST(RetryPolicy, RateLimitedThenOkSucceedsOnTheSecondRequest) {
  FakeChatServer server;
  // Queues one rate-limited reply; the retry is expected to get a 200 on the second request.
  server.push_rate_limits(1);
  auto transport = make_curl_transport();
  std::vector<std::chrono::milliseconds> waits;

  auto answer = post_with_retry(*transport, post_to(server), RetryPolicy::openai_rate_limit(),
                                [&](std::chrono::milliseconds w) { waits.push_back(w); });

  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(server.requests().size(), 2u);
  ASSERT_EQ(waits.size(), 1u);
  // The first wait only has to fall between 250 and 750 ms, which leaves room for jitter around
  // the policy's starting wait.
  EXPECT_GE(waits[0], 250ms);
  EXPECT_LE(waits[0], 750ms);
}

TEST(RetryPolicy, InsufficientQuotaIsNotRetried) {
  FakeChatServer server;
  // A 429 that reports a spent quota is final: there is one request and no sleep, and the 429 is
  // handed back as the answer.
  server.push({429, FakeChatServer::error_body("insufficient_quota", "You exceeded your current quota")});
  auto transport = make_curl_transport();
  int sleeps = 0;

  auto answer = post_with_retry(*transport, post_to(server), RetryPolicy::openai_rate_limit(),
                                [&](std::chrono::milliseconds) { ++sleeps; });

  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 429);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(sleeps, 0);
}

TEST(RetryPolicy, WhichAnswersCountAsTransient) {
  struct Case {
    int status;
    std::string body;
    bool transient;
  };
  // Only a 429 whose body holds an "error" object counts as transient, and not when it marks
  // insufficient_quota. A missing or null type still counts. Plain text, a top-level message and
  // other statuses never count.
  const Case cases[] = {
      {429, FakeChatServer::error_body("rate_limit_exceeded", "slow down"), true},
      {429, FakeChatServer::error_body("insufficient_quota", "pay up"), false},
      {429, R"({"error":{"message":"slow down"}})", true},
      {429, R"({"error":{"message":"slow down","type":null}})", true},
      {429, "Too Many Requests", false},
      {429, R"({"message":"slow down"})", false},
      {500, FakeChatServer::error_body("server_error", "x"), false},
      {200, FakeChatServer::completion_body("x"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_transient_rate_limit({c.status, c.body}), c.transient) << c.status << " " << c.body;
  }
}

// Answers a fixed series of responses without any network.
class ScriptedTransport final : public HttpTransport {
 public:
  explicit ScriptedTransport(std::deque<HttpResponse> answers) : answers_(std::move(answers)) {}
  TransportResult post_json(const PostRequest&) override {
    ++calls;
    // Answers are replayed in order, and the last one repeats for every later call, so a
    // one-answer queue serves every request. The queue needs at least one answer.
    HttpResponse r = answers_.size() > 1 ? answers_.front() : answers_.back();
    if (answers_.size() > 1) answers_.pop_front();
    return r;
  }
  // Counts post_json calls, so tests can check how many requests the retry loop made.
  int calls = 0;

 private:
  std::deque<HttpResponse> answers_;
};

TEST(RetryPolicy, WaitsGrowByTheMultiplierUpToTheCapAndStopAtTheDeadline) {
  const HttpResponse limited{429, FakeChatServer::error_body("rate_limit_exceeded", "x")};
  RetryPolicy policy = RetryPolicy::openai_rate_limit();
  // Zero jitter makes each wait exact, so the waits can be compared with a fixed list.
  policy.jitter = 0;
  policy.initial_wait = 400ms;
  policy.max_wait = 1000ms;
  policy.max_elapsed = 3000ms;
  ScriptedTransport transport({limited});
  std::vector<std::chrono::milliseconds> waits;

  auto answer =
      post_with_retry(transport, {}, policy, [&](std::chrono::milliseconds w) { waits.push_back(w); });

  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 429);
  // 400, 600, 900, then 1350 capped to 1000; one more 1000 would pass the 3000 ms deadline.
  const std::vector<std::chrono::milliseconds> expected = {400ms, 600ms, 900ms, 1000ms};
  EXPECT_EQ(waits, expected);
  // There are five calls: the first request, plus one after each of four waits. The list implies a
  // growth factor of 1.5, and the waits sum to 2900 ms.
  EXPECT_EQ(transport.calls, 5);
}

TEST(RetryPolicy, NoPolicyMeansOneRequest) {
  ScriptedTransport transport({{429, FakeChatServer::error_body("rate_limit_exceeded", "x")}});
  // With RetryPolicy::none() even a transient 429 is returned after the single request; no sleep
  // callback is needed.
  auto answer = post_with_retry(transport, {}, RetryPolicy::none());
  ASSERT_TRUE(answer);
  EXPECT_EQ(transport.calls, 1);
}

TEST(HttpText, StatusLines) {
  EXPECT_EQ(status_line(401), "401 Unauthorized");
  EXPECT_EQ(status_line(404), "404 Not Found");
  EXPECT_EQ(status_line(429), "429 Too Many Requests");
  EXPECT_EQ(status_line(500), "500 Internal Server Error");
  // A code with no known reason phrase gets "<unknown status code>".
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

TEST(HttpText, Utf8LossyReplacesOnlyBrokenSequences) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE4\xB8\xAD", "caf\xC3\xA9 \xE4\xB8\xAD"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                              // truncated at the end: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  // The valid two- and three-byte text passes unchanged. A cut-off sequence at the end becomes one
  // U+FFFD, while an overlong form or a surrogate becomes one U+FFFD per byte.
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

}  // namespace
}  // namespace quorvelline::net
