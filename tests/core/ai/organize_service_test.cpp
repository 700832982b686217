/*
 * Drives the organize service's chat calls against a scripted local fake chat server. The tests
 * check the exact request bodies, the error message for each kind of failed exchange, rate-limit
 * retries and the log lines. Each test pushes replies onto the fake server, calls a service
 * function, then reads back the requests the server recorded. The fixture hands every call a
 * channel built on a curl transport whose wait callback records each wait the channel asks for.
 */
#include "core/ai/organize_service.h"

#include <chrono>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <nlohmann/json.hpp>

#include "core/ai/organize_prompts.h"
#include "core/log/logging.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::ai {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeChatServer;
using testing::ScriptedReply;

class OrganizeServiceTest : public ::testing::Test {
 protected:
  // Points the service at the fake server. The key is distinctive so the log test can show it
  // never reaches the output.
  AiConfig config() const { return AiConfig{server.base_url(), "sk-organize-test", "gpt-test"}; }
  // Built fresh per call, and every channel shares the fixture's transport. The two durations are
  // passed as given, and the callback appends each requested wait to waits so tests can count
  // rate-limit retries.
  ChatChannel channel() {
    return ChatChannel{
        transport.get(), {2000ms, 10000ms}, [this](std::chrono::milliseconds w) { waits.push_back(w); }};
  }
  // Asserts the server saw exactly one request and parses its body. With no requests it returns a
  // null json instead of touching front() of an empty vector, so the caller's comparisons simply
  // fail.
  json only_request_body() {
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? json() : json::parse(requests.front().body);
  }

  // Shared by every channel the fixture builds.
  std::shared_ptr<net::HttpTransport> transport = net::make_curl_transport();
  FakeChatServer server;
  std::vector<std::chrono::milliseconds> waits;
};

// A reply wrapped in a json code fence. The test expects the proposal to be read from inside the
// fence, giving one move of b1 into Dev.
const std::string kOrganizeAnswer =
    "```json\n{\"suggestedStructure\":[{\"name\":\"Dev\",\"bookmarkIds\":[\"b1\"]}],"
    "\"bookmarkMoves\":[{\"bookmarkId\":\"b1\",\"targetPath\":[\"Dev\"]}]}\n```";

TEST_F(OrganizeServiceTest, AnalyzeSendsBothPromptsAndReadsTheProposal) {
  server.push({200, FakeChatServer::completion_body(kOrganizeAnswer)});
  const std::vector<BookmarkForAnalysis> bookmarks = {
      {"b1", "Vite", "https://vite.dev", "Old", std::nullopt}};
  auto result = analyze_bookmarks(channel(), config(), bookmarks, "en");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->bookmark_moves.at(0), (BookmarkMove{"b1", {"Dev"}}));

  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-organize-test");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // The whole body must equal this object: model, the two prompts built by the prompt builders for
  // the same bookmarks and language, and temperature 0.3, with no other members.
  const json expected = {{"model", "gpt-test"},
                         {"messages",
                          {{{"role", "system"}, {"content", std::string(build_system_prompt("en"))}},
                           {{"role", "user"}, {"content", build_user_prompt(bookmarks, "en")}}}},
                         {"temperature", 0.3}};
  EXPECT_EQ(json::parse(request.body), expected);
}

// Phase 1 is sent at temperature 0.3 and phase 2 at 0.2, and neither sets max_tokens. A body2 size
// of 3 pins the phase 2 body to model, messages and temperature.
TEST_F(OrganizeServiceTest, PhasesUseTheirOwnPromptsAndTemperatures) {
  server.push({200, FakeChatServer::completion_body("{\"structure\":[{\"name\":\"A\",\"children\":[]}]}")});
  auto phase1 = generate_folder_structure(channel(), config(), {{"x", "T", "d"}}, "zh");
  ASSERT_TRUE(phase1) << phase1.error().message;
  EXPECT_EQ(phase1->structure.at(0).name, "A");
  json body = only_request_body();
  EXPECT_EQ(body["messages"][0]["content"], std::string(build_phase1_system_prompt("zh")));
  EXPECT_EQ(body["messages"][1]["content"], build_phase1_user_prompt({{"x", "T", "d"}}, "zh"));
  EXPECT_EQ(body["temperature"], 0.3);
  EXPECT_FALSE(body.contains("max_tokens"));

  // A second server keeps phase 2's request apart from the one already recorded by the fixture's
  // server.
  FakeChatServer second;
  second.push({200, FakeChatServer::completion_body("{\"assignments\":[]}")});
  AiConfig c = config();
  c.api_url = second.base_url();
  // An empty batch is still sent.
  auto phase2 = assign_bookmarks_batch(channel(), c, Phase2Input{{"A"}, {}, 0, 1}, "en");
  ASSERT_TRUE(phase2) << phase2.error().message;
  const json body2 = json::parse(second.requests().at(0).body);
  EXPECT_EQ(body2["temperature"], 0.2);
  EXPECT_EQ(body2["messages"][1]["content"], build_phase2_user_prompt(Phase2Input{{"A"}, {}, 0, 1}, "en"));
  EXPECT_EQ(body2.size(), 3u);
}

// The trailing slash added to the base URL is kept, so appending /chat/completions yields a
// doubled slash in the path.
TEST_F(OrganizeServiceTest, StoredAddressIsUsedAsIs) {
  AiConfig c = config();
  c.api_url += "/";
  server.push({200, FakeChatServer::completion_body("{\"structure\":[]}")});
  ASSERT_TRUE(generate_folder_structure(channel(), c, {}, "en"));
  EXPECT_EQ(server.requests().at(0).path, "/v1//chat/completions");
}

TEST_F(OrganizeServiceTest, FailuresOfTheExchange) {
  struct Case {
    ScriptedReply reply;
    std::string message_start;
  };
  // Every case must fail with code VALIDATION_ERROR, and only the message prefix is compared,
  // since decoder detail may follow. The cases are an error status with its body echoed, an
  // undecodable body, empty choices, null or absent content, and empty content that cannot be
  // parsed as a proposal.
  std::vector<Case> cases = {
      {{500, "{\"error\":\"boom\"}"}, "AI 请求失败: 500 Internal Server Error - {\"error\":\"boom\"}"},
      {{200, "not json"}, "AI 请求失败: error decoding response body: "},
      {{200, R"({"choices":[]})"}, "AI 未返回有效内容"},
      {{200, R"({"choices":[{"message":{"role":"assistant","content":null}}]})"}, "AI 未返回有效内容"},
      {{200, R"({"choices":[{"message":{"role":"assistant"}}]})"}, "AI 未返回有效内容"},
      {{200, FakeChatServer::completion_body("")},
       "解析 AI 响应失败: EOF while parsing a value at line 1 column 0"},
  };
  // Each call consumes the one reply pushed for it just before.
  for (auto& c : cases) {
    server.push(c.reply);
    auto r = generate_folder_structure(channel(), config(), {}, "en");
    ASSERT_FALSE(r) << c.message_start;
    EXPECT_EQ(r.error().code, "VALIDATION_ERROR");
    EXPECT_EQ(r.error().message.substr(0, c.message_start.size()), c.message_start);
  }
}

// A file URL fails with the request-failure prefix, and so does a key holding CR LF. The empty
// request log shows that neither call reached the server.
TEST_F(OrganizeServiceTest, OnlyHttpAddressesAreContacted) {
  AiConfig c = config();
  c.api_url = "file:///etc";
  auto r = analyze_bookmarks(channel(), c, {}, "en");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("AI 请求失败: ", 0), 0u) << r.error().message;
  c.api_url = server.base_url();
  c.api_key = "sk\r\nX-Injected: 1";
  EXPECT_FALSE(analyze_bookmarks(channel(), c, {}, "en"));
  EXPECT_TRUE(server.requests().empty());
}

// Two scripted 429 replies come before a success, so the call succeeds after three requests and
// two recorded waits. A 429 carrying insufficient_quota is returned at once as a failure after a
// single request.
TEST_F(OrganizeServiceTest, RateLimitsAreWaitedOutUnlessTheQuotaIsGone) {
  server.push_rate_limits(2);
  server.push({200, FakeChatServer::completion_body("{\"assignments\":[]}")});
  ASSERT_TRUE(assign_bookmarks_batch(channel(), config(), {}, "en"));
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(waits.size(), 2u);

  FakeChatServer quota;
  quota.push_rate_limits(1, "insufficient_quota");
  AiConfig c = config();
  c.api_url = quota.base_url();
  auto r = assign_bookmarks_batch(channel(), c, {}, "en");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("AI 请求失败: 429 Too Many Requests - ", 0), 0u) << r.error().message;
  EXPECT_EQ(quota.requests().size(), 1u);
}

// test_connection sends a fixed short prompt with max_tokens 10 and reports the model named in the
// response. A reply without choices still counts as success.
TEST_F(OrganizeServiceTest, ConnectionTest) {
  server.push({200, FakeChatServer::completion_body("OK", "gpt-test-2025")});
  EXPECT_EQ(test_connection(channel(), config()), (TestConnectionResult{true, "连接成功", "gpt-test-2025"}));
  EXPECT_EQ(
      only_request_body(),
      json::parse(
          R"({"model":"gpt-test","messages":[{"role":"system","content":"You are a helpful assistant."},)"
          R"({"role":"user","content":"Say 'OK' in one word."}],"max_tokens":10})"));

  server.push({200, R"({"model":"m","choices":[]})"});
  EXPECT_EQ(test_connection(channel(), config()), (TestConnectionResult{true, "连接成功", "m"}));

  // Leaving each of the three fields empty in turn gives the same fixed failure without contacting
  // the server, which is why the request count stays at two.
  for (auto incomplete : {AiConfig{"", "k", "m"}, AiConfig{"u", "", "m"}, AiConfig{"u", "k", ""}}) {
    EXPECT_EQ(test_connection(channel(), incomplete),
              (TestConnectionResult{false, "请先完整配置 API URL、API Key 和模型名称", std::nullopt}));
  }
  EXPECT_EQ(server.requests().size(), 2u);

  AiConfig unreachable = config();
  // Port 1 on loopback is expected to refuse the connection, which exercises the transport-failure
  // path.
  unreachable.api_url = "http://127.0.0.1:1/v1";
  const auto failed = test_connection(channel(), unreachable);
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message.rfind("连接失败: ", 0), 0u) << failed.message;
  EXPECT_GT(failed.message.size(), std::string("连接失败: ").size());
  // When no model is known, the serialized result leaves out the modelInfo member altogether.
  EXPECT_EQ(to_json_text(failed).find("modelInfo"), std::string::npos);
}

// Logging is swapped to a sink that captures bare messages. The default is restored before any
// assertion, so an early ASSERT return cannot leave the capture installed.
TEST_F(OrganizeServiceTest, LogLinesOfAnUnreadableProposal) {
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  sink->set_pattern("%v");
  log::init_logging_with(log::Level::info, "info", sink);

  std::string chinese;
  // 700 copies of one multibyte character. The length line must count characters, not bytes, and
  // the raw-content line must be cut to the first 500 characters.
  for (int i = 0; i < 700; ++i) chinese += "书";
  server.push({200, FakeChatServer::completion_body(chinese)});
  auto r = analyze_bookmarks(channel(), config(), {{"b", "t", "", "", std::nullopt}}, "zh");
  log::init_logging(log::Level::info);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("解析 AI 响应失败: ", 0), 0u);

  std::string head;
  for (int i = 0; i < 500; ++i) head += "书";
  const std::string logs = captured.str();
  EXPECT_NE(logs.find("[AI 整理] 开始分析 1 个书签，使用模型: gpt-test\n"), std::string::npos) << logs;
  EXPECT_NE(logs.find("[AI 整理] 发送请求到 AI API...\n"), std::string::npos);
  // The fake server's completion body carries usage counts 10, 2 and 12, and the service logs them
  // in this form.
  EXPECT_NE(logs.find("[AI 整理] 收到响应，usage: Some(\"prompt=10, completion=2, total=12\")\n"),
            std::string::npos);
  EXPECT_NE(logs.find("[AI 整理] 响应内容长度: 700 字符\n"), std::string::npos);
  EXPECT_NE(logs.find("[AI 整理] 解析响应失败: [VALIDATION_ERROR] 解析 AI 响应失败: "), std::string::npos);
  EXPECT_NE(logs.find("[AI 整理] 原始响应内容前 500 字符: " + head + "\n"), std::string::npos);
  // The API key must not appear anywhere in the captured log.
  EXPECT_EQ(logs.find("sk-organize-test"), std::string::npos);
}

}  // namespace
}  // namespace quorvelline::ai
