#include "app/http/server.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/api/routes.h"
#include "app/assets/embedded.h"
#include "app/assets/static_handler.h"
#include "app/http/guards.h"
#include "app/http/start.h"
#include "core/memory/heap.h"
#include "tests/app/http/raw_client.h"

namespace quorvelline::http {
namespace {

using testing::make_request;
using testing::RawClient;

const std::string kToken(64, 'a');
const std::string kUnauthorized = R"({"code":"UNAUTHORIZED","message":"Invalid or missing API token"})";

// Every route answers with its own name, the path id, the query and the body.
Response echo(const RouteInput& in) {
  return text_response(200, std::string(in.route_name) + "|" + in.id + "|" + std::string(in.query) + "|" +
                                std::to_string(in.body.size()));
}

// A route whose handler waits until the test opens the gate, to hold connections busy.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;
};
Gate* gate = nullptr;

Response gated(const RouteInput& in) {
  std::unique_lock lock(gate->mutex);
  ++gate->waiting;
  gate->cv.notify_all();
  gate->cv.wait(lock, [] { return gate->open; });
  return echo(in);
}

class ServerTest : public ::testing::Test {
 protected:
  // Every route echoes, except one the test may give a handler of its own.
  void start_server(ServerLimits limits = {}, std::string_view special_route = {},
                    RouteHandler special = nullptr, bool special_blocks = false) {
    auto bound = HttpServer::bind(0, limits);
    ASSERT_TRUE(bound) << bound.error();
    server_ = std::move(*bound);
    port_ = server_->port();
    auto routes = api::api_router();
    for (auto& r : routes) {
      r.handler = &echo;
      if (r.name == special_route) {
        r.handler = special;
        r.blocking = special_blocks;
      }
    }
    ApiState state{std::make_shared<AppHandle>(), nullptr, std::make_shared<const std::string>(kToken)};
    auto router = std::make_shared<const Router>(state, port_, std::move(routes), &assets::static_handler);
    thread_ = std::thread([this, router] { EXPECT_TRUE(server_->run(router)); });
  }
  void SetUp() override { start_server(); }
  void TearDown() override {
    server_->stop();
    thread_.join();
  }

  testing::RawResponse get(std::string_view method, std::string_view target,
                           std::vector<std::string> headers = {}, std::string_view body = {}) {
    RawClient client(port_);
    return client.request(make_request(method, target, port_, headers, body), method == "HEAD");
  }
  std::string token_header() const { return "X-API-Token: " + kToken; }

  std::unique_ptr<HttpServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

struct Case {
  const char* what;
  std::string method;
  std::string target;
  std::vector<std::string> headers;
  std::string body;
  int status;
  std::string expect_body;  // "*" when the body is not compared
  std::string content_type = "";
  std::string allow = "";
};

TEST_F(ServerTest, GuardRoutingAndRejections) {
  const std::string tok = token_header();
  const std::string json = "Content-Type: application/json";
  const std::vector<Case> cases = {
      {"no token", "GET", "/api/spaces", {}, "", 401, kUnauthorized, "application/json"},
      {"header name in any case",
       "GET",
       "/api/spaces",
       {"x-API-token: " + kToken},
       "",
       200,
       "get_all_spaces_handler|||0"},
      {"value in upper case",
       "GET",
       "/api/spaces",
       {"X-API-Token: " + std::string(64, 'A')},
       "",
       401,
       kUnauthorized},
      {"value with a non-ASCII byte",
       "GET",
       "/api/spaces",
       {"X-API-Token: \xC3\xA9"},
       "",
       401,
       kUnauthorized},
      {"only the first header counts (right first)",
       "GET",
       "/api/spaces",
       {tok, "X-API-Token: wrong"},
       "",
       200,
       "*"},
      {"only the first header counts (wrong first)",
       "GET",
       "/api/spaces",
       {"X-API-Token: wrong", tok},
       "",
       401,
       kUnauthorized},
      {"token in the query does not count",
       "GET",
       "/api/spaces?x-api-token=" + kToken,
       {},
       "",
       401,
       kUnauthorized},
      {"guard runs before the method check",
       "DELETE",
       "/api/bookmarks/batch-delete",
       {},
       "",
       401,
       kUnauthorized},
      {"wrong method on a known path",
       "DELETE",
       "/api/bookmarks/batch-delete",
       {tok},
       "",
       405,
       "",
       "",
       "POST"},
      {"fixed path keeps its methods", "PATCH", "/api/spaces/default", {tok}, "", 405, "", "", "GET,HEAD"},
      {"path with several methods", "PUT", "/api/spaces/x", {tok}, "", 405, "", "", "GET,HEAD,PATCH,DELETE"},
      {"fixed segment over :id", "GET", "/api/bookmarks/tree", {tok}, "", 200, "get_bookmark_tree|||0"},
      {"fixed path under folders",
       "GET",
       "/api/folders/root/children",
       {tok},
       "",
       200,
       "get_root_children|||0"},
      {"default space path", "GET", "/api/spaces/default", {tok}, "", 200, "get_default_space_handler|||0"},
      {"id is percent-decoded",
       "GET",
       "/api/spaces/a%20b%2Fc?x=1",
       {tok},
       "",
       200,
       "get_space_handler|a b/c|x=1|0"},
      {"id in the middle", "POST", "/api/bookmarks/b1/move", {tok, json}, "{}", 200, "move_bookmark|b1||2"},
      {"id that is not UTF-8",
       "GET",
       "/api/bookmarks/%FF",
       {tok},
       "",
       400,
       "Invalid URL: Invalid UTF-8 in `id`",
       "text/plain; charset=utf-8"},
      {"unknown API path gets the page", "GET", "/api/nothing", {}, "", 200, "*", "text/html; charset=utf-8"},
      {"bare /api gets the page", "GET", "/api", {}, "", 200, "*", "text/html; charset=utf-8"},
      {"trailing slash is no route", "GET", "/api/spaces/", {}, "", 200, "*", "text/html; charset=utf-8"},
      {"other methods off the API", "POST", "/api/nothing", {}, "", 405, ""},
      {"content type missing",
       "POST",
       "/api/spaces",
       {tok},
       "{}",
       415,
       "Expected request with `Content-Type: application/json`",
       "text/plain; charset=utf-8"},
      {"content type text/json", "POST", "/api/spaces", {tok, "Content-Type: text/json"}, "{}", 415, "*"},
      {"content type with a parameter",
       "POST",
       "/api/spaces",
       {tok, "Content-Type: Application/JSON; charset=utf-8"},
       "{}",
       200,
       "create_space_handler|||2"},
      {"a +json subtype",
       "POST",
       "/api/spaces",
       {tok, "Content-Type: application/merge-patch+json"},
       "{}",
       200,
       "*"},
      {"guard before the content type", "POST", "/api/spaces", {}, "{}", 401, kUnauthorized},
      {"body of a route without one is ignored",
       "POST",
       "/api/bookmarks/x/favorite",
       {tok},
       "junk",
       200,
       "toggle_favorite|x||0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = get(c.method, c.target, c.headers, c.body);
    EXPECT_EQ(res.status, c.status);
    if (c.expect_body != "*") {
      EXPECT_EQ(res.body, c.expect_body);
    }
    if (!c.content_type.empty()) {
      EXPECT_EQ(res.header("content-type").value_or(""), c.content_type);
    }
    if (!c.allow.empty()) {
      EXPECT_EQ(res.header("allow").value_or(""), c.allow);
    }
  }
}

TEST_F(ServerTest, OnlyLoopbackHostNamesAreServed) {
  struct HostCase {
    std::string host;
    bool served;
  };
  const std::string p = std::to_string(port_);
  const std::vector<HostCase> cases = {
      {"127.0.0.1:" + p, true}, {"localhost:" + p, true},        {"LocalHost:" + p, true},
      {"evil.example", false},  {"evil.example:" + p, false},    {"127.0.0.1", false},
      {"localhost:1", false},   {"127.0.0.1:" + p + "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    for (std::string target : {"/", "/api/spaces"}) {
      RawClient client(port_);
      auto res = client.request("GET " + target + " HTTP/1.1\r\nHost: " + c.host +
                                "\r\nX-API-Token: " + kToken + "\r\n\r\n");
      EXPECT_EQ(res.status, c.served ? 200 : 403);
      if (!c.served) {
        EXPECT_EQ(res.body, "");
      }
    }
  }
  // No Host, an empty one, or a second Host line (which a proxy or the browser may read instead).
  const std::string good = "Host: 127.0.0.1:" + p + "\r\n";
  for (std::string version_and_hosts :
       {std::string(" HTTP/1.0\r\n"), std::string(" HTTP/1.1\r\nHost:\r\n"),
        std::string(" HTTP/1.1\r\nHost: \r\n"), " HTTP/1.1\r\n" + good + "Host:\r\n",
        " HTTP/1.1\r\n" + good + "Host: evil.example\r\n", " HTTP/1.1\r\n" + good + good}) {
    for (std::string target : {"/", "/api/spaces"}) {
      const std::string request = "GET " + target + version_and_hosts + "X-API-Token: " + kToken + "\r\n\r\n";
      SCOPED_TRACE(request);
      RawClient client(port_);
      auto res = client.request(request);
      EXPECT_EQ(res.status, 403);
      EXPECT_EQ(res.body, "");
    }
  }
}

TEST_F(ServerTest, LongTargetsAndHeadsUpTo64KiB) {
  const std::string search = "/api/bookmarks/search?query=";
  const std::string at_limit = search + std::string(kMaxRequestTarget - search.size(), 'q');
  struct LongCase {
    const char* what;
    std::string target;
    std::vector<std::string> headers;
    int status;
  };
  const std::vector<LongCase> cases = {
      {"target of 9 KiB", search + std::string(9 * 1024, 'q'), {token_header()}, 200},
      {"target of 64 KiB", at_limit, {token_header()}, 200},
      {"header fields of 60 KiB",
       "/api/spaces",
       {token_header(), "X-Filler: " + std::string(60 * 1024, 'f')},
       200},
      {"target one byte over", at_limit + "q", {token_header()}, 431},
      {"header fields of 100 KiB",
       "/api/spaces",
       {token_header(), "X-Filler: " + std::string(100 * 1024, 'f')},
       431},
      {"head of 1 MiB", "/", {"X-Filler: " + std::string(1024 * 1024, 'f')}, 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(port_);
    client.send_raw(make_request("GET", c.target, port_, c.headers));
    testing::RawResponse res;
    ASSERT_NO_THROW(res = client.read_response());
    EXPECT_EQ(res.status, c.status);
    if (c.status == 200) {
      EXPECT_FALSE(res.body.empty());
      // The connection stays usable.
      EXPECT_EQ(client.request(make_request("GET", "/api/spaces", port_, {token_header()})).status, 200);
    } else {
      EXPECT_EQ(res.header("connection").value_or(""), "close");
      EXPECT_TRUE(client.closed_by_peer());
    }
  }
}

TEST_F(ServerTest, CorsRules) {
  const std::string p = std::to_string(port_);
  struct CorsCase {
    std::string method;
    std::string target;
    std::optional<std::string> origin;
    bool allowed;
  };
  const std::vector<CorsCase> cases = {
      {"OPTIONS", "/api/bookmarks", "http://localhost:1420", true},
      {"OPTIONS", "/api/bookmarks", "http://127.0.0.1:1420", true},
      {"OPTIONS", "/api/bookmarks", "http://127.0.0.1:" + p, true},
      {"OPTIONS", "/anything/else", "http://localhost:" + p, true},
      {"OPTIONS", "/api/spaces", std::string(kAppSchemeOrigin), true},
      {"OPTIONS", "/api/spaces", std::string(kAppHttpOrigin), true},
      {"OPTIONS", "/api/bookmarks", "http://evil.example", false},
      {"OPTIONS", "/api/bookmarks", "http://localhost:1420/", false},
      {"OPTIONS", "/api/bookmarks", std::nullopt, false},
      {"GET", "/api/spaces", "http://localhost:1420", true},
      {"GET", "/api/spaces", "http://evil.example", false},
      {"GET", "/api/spaces", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.origin.value_or("(none)"));
    std::vector<std::string> headers;
    if (c.origin) headers.push_back("Origin: " + *c.origin);
    if (c.method == "GET") headers.push_back(token_header());
    auto res = get(c.method, c.target, headers);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("access-control-allow-origin"), c.allowed ? c.origin : std::nullopt);
    EXPECT_EQ(res.header("vary").value_or(""),
              "origin, access-control-request-method, access-control-request-headers");
    EXPECT_FALSE(res.has("access-control-allow-credentials"));
    EXPECT_FALSE(res.has("access-control-max-age"));
    if (c.method == "OPTIONS") {
      EXPECT_EQ(res.body, "");
      EXPECT_EQ(res.header("access-control-allow-methods").value_or(""), "GET,POST,PATCH,DELETE,OPTIONS");
      EXPECT_EQ(res.header("access-control-allow-headers").value_or(""), "content-type,x-api-token");
    } else {
      EXPECT_FALSE(res.has("access-control-allow-methods"));
    }
  }
  // Refusals carry the CORS headers too, so the page can read them.
  auto refused = get("GET", "/api/spaces", {"Origin: http://localhost:1420"});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.header("access-control-allow-origin").value_or(""), "http://localhost:1420");
}

TEST_F(ServerTest, BodySizeLimit) {
  const std::string headers = "Content-Type: application/json";
  const std::string at_limit(kMaxJsonBody, ' ');
  {
    RawClient client(port_);
    auto res =
        client.request(make_request("POST", "/api/spaces", port_, {token_header(), headers}, at_limit));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "create_space_handler|||" + std::to_string(kMaxJsonBody));
  }
  {
    RawClient client(port_);
    auto res =
        client.request(make_request("POST", "/api/spaces", port_, {token_header(), headers}, at_limit + " "));
    EXPECT_EQ(res.status, 413);
    EXPECT_EQ(res.body, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(res.header("content-type").value_or(""), "text/plain; charset=utf-8");
  }
  {
    // Without a length up front the limit is found while reading.
    RawClient client(port_);
    std::string req = make_request("POST", "/api/spaces", port_,
                                   {token_header(), headers, "Transfer-Encoding: chunked"}, {}, false);
    client.send_raw(req);
    std::string chunk(64 * 1024, ' ');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    for (std::size_t sent = 0; sent <= kMaxJsonBody; sent += chunk.size()) {
      client.send_raw(std::string(size_line) + chunk + "\r\n");
    }
    client.send_raw("0\r\n\r\n");
    EXPECT_EQ(client.read_response().status, 413);
  }
}

TEST_F(ServerTest, ExpectContinueIsAnswered) {
  RawClient client(port_);
  client.send_raw(make_request(
      "POST", "/api/spaces", port_,
      {token_header(), "Content-Type: application/json", "Expect: 100-continue", "Content-Length: 2"}, {},
      false));
  EXPECT_EQ(client.read_response().status, 100);
  client.send_raw("{}");
  EXPECT_EQ(client.read_response().body, "create_space_handler|||2");
}

TEST_F(ServerTest, KeepAliveServesManyRequestsOnOneConnection) {
  RawClient client(port_);
  for (int i = 0; i < 20; ++i) {
    auto res =
        client.request(make_request("GET", "/api/spaces/" + std::to_string(i), port_, {token_header()}));
    ASSERT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "get_space_handler|" + std::to_string(i) + "||0");
  }
  // A refused request does not end the connection either.
  EXPECT_EQ(client.request(make_request("GET", "/api/spaces", port_)).status, 401);
  auto head = client.request(make_request("HEAD", "/api/spaces", port_, {token_header()}), true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length").value_or(""),
            std::to_string(std::string("get_all_spaces_handler|||0").size()));
  EXPECT_EQ(client.request(make_request("GET", "/api/spaces", port_, {token_header()})).status, 200);
}

TEST_F(ServerTest, SilentSocketsDoNotLockOutARealRequest) {
  // As many sockets as the table holds, some sending nothing, some half a head.
  std::vector<std::unique_ptr<RawClient>> silent;
  for (std::size_t i = 0; i < ServerLimits{}.max_connections; ++i) {
    silent.push_back(std::make_unique<RawClient>(port_));
    if (i % 2) silent.back()->send_raw("GET / HTTP/1.1\r\nHost: 127.0.0.1");
  }
  RawClient client(port_);
  auto res = client.request(make_request("GET", "/api/spaces", port_, {token_header()}));
  EXPECT_EQ(res.status, 200);
  // The oldest of them gave way.
  EXPECT_TRUE(silent.front()->closed_by_peer());
}

TEST_F(ServerTest, AnOversizedFieldClosesOnlyItsConnection) {
  // Inside the head limit, but too long for one field: name or value, with or without a token, on an
  // API route or a page.
  const std::string big(70 * 1024, 'f');
  struct FieldCase {
    const char* what;
    std::string target;
    std::vector<std::string> headers;
  };
  const std::vector<FieldCase> cases = {
      {"long value, no token", "/api/bookmarks", {"X-Filler: " + big}},
      {"long name, no token", "/api/bookmarks", {"X-" + big + ": v"}},
      {"long value, with a token", "/api/spaces", {token_header(), "X-Filler: " + big}},
      {"long token value", "/api/spaces", {"X-API-Token: " + big}},
      {"long value on a page", "/", {"Cookie: a=" + big}},
      {"long name on a page", "/", {big + ": v"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      RawClient client(port_);
      client.send_raw(make_request("GET", c.target, port_, c.headers));
      try {
        auto res = client.read_response();
        EXPECT_EQ(res.status, 431);
        EXPECT_EQ(res.header("connection").value_or(""), "close");
      } catch (const std::runtime_error&) {
        // Closed without an answer is sound too; only the server must go on.
      }
    }
    RawClient next(port_);
    testing::RawResponse res;
    ASSERT_NO_THROW(res = next.request(make_request("GET", "/api/spaces", port_, {token_header()})));
    EXPECT_EQ(res.status, 200);
  }
}

TEST_F(ServerTest, RefusedRequestsAreAnsweredWithoutTheirBody) {
  // The body is announced but never sent: the answer comes from the head alone, and the connection
  // ends, as its unread body would be taken for the next request.
  const std::string json = "Content-Type: application/json";
  struct RefusedCase {
    const char* what;
    std::string request;
    int status;
  };
  const std::string length = "Content-Length: 1000";
  const std::vector<RefusedCase> cases = {
      {"no token", make_request("POST", "/api/bookmarks", port_, {json, length}, {}, false), 401},
      {"wrong token",
       make_request("PATCH", "/api/bookmarks/x", port_, {json, "X-API-Token: wrong", length}, {}, false),
       401},
      {"foreign host",
       "POST /api/bookmarks HTTP/1.1\r\nHost: evil.example\r\n" + json + "\r\n" + length + "\r\n\r\n", 403},
      {"wrong method",
       make_request("PUT", "/api/bookmarks/x", port_, {token_header(), json, length}, {}, false), 405},
      {"wrong content type",
       make_request("POST", "/api/bookmarks", port_, {token_header(), "Content-Type: text/plain", length}, {},
                    false),
       415},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(port_);
    client.send_raw(c.request);
    testing::RawResponse res;
    ASSERT_NO_THROW(res = client.read_response());
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.header("connection").value_or(""), "close");
    EXPECT_TRUE(client.closed_by_peer());
  }
  // A refused request whose small body came along keeps its connection.
  RawClient client(port_);
  EXPECT_EQ(client.request(make_request("POST", "/api/bookmarks", port_, {json}, "{}")).status, 401);
  EXPECT_EQ(client.request(make_request("GET", "/api/spaces", port_, {token_header()})).status, 200);
}

TEST_F(ServerTest, UnsentBodiesDoNotLockOutARealRequest) {
  // More connections than the table holds, each announcing a body it never sends.
  const std::string json = "Content-Type: application/json";
  struct Flood {
    const char* what;
    std::string request;
  };
  const std::vector<Flood> floods = {
      {"API route without a token",
       make_request("POST", "/api/bookmarks", port_, {json, "Content-Length: 1000"}, {}, false)},
      {"API route with the token", make_request("POST", "/api/bookmarks", port_,
                                                {token_header(), json, "Content-Length: 1000"}, {}, false)},
      {"page", make_request("POST", "/", port_, {"Content-Length: 1000"}, {}, false)},
      {"page by GET", make_request("GET", "/", port_, {"Content-Length: 1000"}, {}, false)},
  };
  for (const auto& f : floods) {
    SCOPED_TRACE(f.what);
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (int i = 0; i < 300; ++i) {
      stalled.push_back(std::make_unique<RawClient>(port_));
      stalled.back()->send_raw(f.request);
    }
    // Answered at once; the bound is only a guard against a hang (the body timeout is 30 s).
    RawClient client(port_);
    client.send_raw(make_request("GET", "/api/spaces", port_, {token_header()}));
    testing::RawResponse res;
    ASSERT_NO_THROW(res = client.read_response(false, 5000));
    EXPECT_EQ(res.status, 200);
  }
}

// The largest built-in file: the application script.
std::string largest_asset() {
  std::string_view path;
  std::size_t size = 0;
  for (const auto& a : assets::Assets::entries()) {
    if (a.bytes.size() > size) {
      path = a.path;
      size = a.bytes.size();
    }
  }
  return "/" + std::string(path);
}

std::size_t asset_size(std::string_view target) {
  return assets::Assets::get(target.substr(1))->bytes.size();
}

// Enough answers of the application script to fill what the system buffers for one connection
// (a few MiB on loopback), so that a client that reads none leaves the last of them unsent.
int answers_past_the_buffers() { return static_cast<int>((8u << 20) / asset_size(largest_asset())) + 1; }

// Requests for the application script, `count` of them back to back, without a token.
std::string asset_requests(std::uint16_t port, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += make_request("GET", largest_asset(), port);
  return out;
}

TEST_F(ServerTest, UnreadAnswersDoNotLockOutARealRequest) {
  // More clients than the table holds ask for the application script several times in one go and
  // read nothing: their answers stop once the socket buffers are full, and stay unsent.
  const std::string pipeline = asset_requests(port_, answers_past_the_buffers());
  std::vector<std::unique_ptr<RawClient>> unread;
  for (int i = 0; i < 300; ++i) {
    unread.push_back(std::make_unique<RawClient>(port_));
    unread.back()->send_raw(pipeline);
  }
  // Until every place of the table holds an answer under way.
  std::size_t answering = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (answering < ServerLimits{}.max_connections && std::chrono::steady_clock::now() < until) {
    answering = 0;
    for (const auto& c : unread) answering += c->readable(0) ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(answering, ServerLimits{}.max_connections);

  const auto start = std::chrono::steady_clock::now();
  RawClient client(port_);
  client.send_raw(make_request("GET", "/api/spaces", port_, {token_header()}));
  testing::RawResponse res;
  // The bound is only a guard against a lock-out (an unread answer may hold its place for 60 s):
  // the clients queued before this one each get a place and give it up, which takes seconds in a
  // sanitized build on a loaded machine.
  ASSERT_NO_THROW(res = client.read_response(false, 20000));
  EXPECT_EQ(res.status, 200);
  std::printf("token-bearing GET answered after %lld ms behind %zu unread answers\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()),
              unread.size());
}

// Counts the requests that reach it: a request hidden in another's body must never get here.
std::atomic<int> hidden_calls{0};
Response hidden(const RouteInput& in) {
  ++hidden_calls;
  return echo(in);
}

class RequestFramingTest : public ServerTest {
 protected:
  void SetUp() override {
    hidden_calls = 0;
    start_server(ServerLimits{}, "delete_bookmark", &hidden);
  }
};

TEST_F(RequestFramingTest, MalformedHeadsAndUnknownBodyLengthsAreRefusedAndClosed) {
  const std::string p = std::to_string(port_);
  const std::string host = "Host: 127.0.0.1:" + p + "\r\n";
  const std::string tok = token_header() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  // What must never run: a token-bearing request carried as another request's body.
  const std::string smuggled = "DELETE /api/bookmarks/hidden HTTP/1.1\r\n" + host + tok + "\r\n";
  const std::string post = "POST /api/bookmarks HTTP/1.1\r\n" + host + json;
  const std::string get_spaces = "GET /api/spaces HTTP/1.1\r\n";
  struct FramingCase {
    const char* what;
    std::string bytes;
    int status;
    bool closes;
    std::string expect_body = "*";  // "*" when the body is not compared
  };
  const std::vector<FramingCase> cases = {
      // A body whose end cannot be known is never read as the next request.
      {"gzip coding", post + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, 400, true},
      {"identity coding", post + "Transfer-Encoding: identity\r\n\r\n" + smuggled, 400, true},
      {"chunked not last", post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled, 400, true},
      {"a coding before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + smuggled, 400,
       true},
      {"codings on two lines",
       post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, 400, true},
      {"chunked twice",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, 400,
       true},
      {"empty coding", post + "Transfer-Encoding:\r\n\r\n" + smuggled, 400, true},
      {"a coding with the token on a route without a body",
       "POST /api/bookmarks/x/favorite HTTP/1.1\r\n" + host + tok + "Transfer-Encoding: gzip\r\n\r\n" +
           smuggled,
       400, true},
      {"a coding on a page", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, 400,
       true},
      {"chunked in HTTP/1.0",
       "POST /api/bookmarks HTTP/1.0\r\n" + host + json + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           smuggled,
       400, true},
      // Chunk framing lines end with CRLF only, as head lines do: anything else is refused at once,
      // not after the body's time limit.
      {"bare LF chunk lines",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json + "Transfer-Encoding: chunked\r\n\r\n2\n{}\n0\n\n",
       400, true},
      {"a last empty line of a bare LF",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json +
           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\n",
       400, true},
      {"a trailer line ending in a bare LF",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json +
           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Trailer: 1\n\r\n",
       400, true},
      {"a bare LF after chunk data",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\n",
       400, true},
      // Two lengths that disagree.
      {"length and chunked",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, 400, true},
      {"chunked and length",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + smuggled, 400, true},
      {"a coding and a length",
       post + "Transfer-Encoding: gzip\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
           smuggled,
       400, true},
      {"two different lengths",
       post + "Content-Length: 0\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
           smuggled,
       400, true},
      {"a list of different lengths", post + "Content-Length: 0, 5\r\n\r\n" + smuggled, 400, true},
      {"a length that is no number", post + "Content-Length: 0x10\r\n\r\n" + smuggled, 400, true},
      // Heads that are not HTTP/1.1 as written.
      {"bare LF line ends",
       "GET /api/spaces HTTP/1.1\n" + std::string("Host: 127.0.0.1:") + p + "\n" + token_header() + "\n\n",
       400, true},
      {"one bare LF", get_spaces + "Host: 127.0.0.1:" + p + "\n" + tok + "\r\n", 400, true},
      {"a leading bare LF", "\n" + get_spaces + host + tok + "\r\n", 400, true},
      {"bare CR", get_spaces + "Host: 127.0.0.1:" + p + "\r" + tok + "\r\n", 400, true},
      {"NUL in a field value", get_spaces + host + tok + "X-Filler: a" + std::string(1, '\0') + "b\r\n\r\n",
       400, true},
      {"NUL in the target", "GET /api/spaces" + std::string(1, '\0') + " HTTP/1.1\r\n" + host + tok + "\r\n",
       400, true},
      {"HTTP/2.0", "GET /api/spaces HTTP/2.0\r\n" + host + tok + "\r\n", 400, true},
      {"HTTP/1.2", "GET /api/spaces HTTP/1.2\r\n" + host + tok + "\r\n", 400, true},
      {"version without a minor", "GET /api/spaces HTTP/1\r\n" + host + tok + "\r\n", 400, true},
      {"version in lower case", "GET /api/spaces http/1.1\r\n" + host + tok + "\r\n", 400, true},
      {"no version", "GET /api/spaces\r\n" + host + tok + "\r\n", 400, true},
      {"space in a field name", get_spaces + host + tok + "Bad Name: x\r\n\r\n", 400, true},
      {"space before the colon", get_spaces + host + "X-API-Token : " + std::string(64, 'a') + "\r\n\r\n",
       400, true},
      // Request target forms.
      {"asterisk on GET", "GET * HTTP/1.1\r\n" + host + tok + "\r\n", 400, true},
      {"target without a leading slash", "GET api/spaces HTTP/1.1\r\n" + host + tok + "\r\n", 400, true},
      {"authority form", "CONNECT 127.0.0.1:" + p + " HTTP/1.1\r\n" + host + tok + "\r\n", 400, true},
      {"absolute form with https",
       "GET https://127.0.0.1:" + p + "/api/spaces HTTP/1.1\r\n" + host + tok + "\r\n", 400, true},
      {"absolute form with user info",
       "GET http://me@127.0.0.1:" + p + "/api/spaces HTTP/1.1\r\n" + host + tok + "\r\n", 400, true},
      {"absolute form naming another host", "GET http://evil.example/ HTTP/1.1\r\n" + host + "\r\n", 403,
       false, ""},
      {"absolute form naming another port",
       "GET http://127.0.0.1:1/api/spaces HTTP/1.1\r\n" + host + tok + "\r\n", 403, false, ""},
      {"absolute form with a foreign Host line",
       "GET http://127.0.0.1:" + p + "/api/spaces HTTP/1.1\r\nHost: evil.example\r\n" + tok + "\r\n", 403,
       false, ""},
      {"absolute form without the token",
       "GET http://127.0.0.1:" + p + "/api/spaces HTTP/1.1\r\n" + host + "\r\n", 401, false, kUnauthorized},
      {"absolute form with the token",
       "GET http://LocalHost:" + p + "/api/spaces HTTP/1.1\r\n" + host + tok + "\r\n", 200, false,
       "get_all_spaces_handler|||0"},
      {"absolute form with an id and a query",
       "GET HTTP://127.0.0.1:" + p + "/api/spaces/a%20b?x=1 HTTP/1.1\r\n" + host + tok + "\r\n", 200, false,
       "get_space_handler|a b|x=1|0"},
      {"absolute form without a path", "GET http://127.0.0.1:" + p + " HTTP/1.1\r\n" + host + "\r\n", 200,
       false},
      {"asterisk on OPTIONS", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 200, false, ""},
      // Framing that is sound keeps working, and the connection with it.
      {"chunked body",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json +
           "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       200, false, "create_space_handler|||2"},
      {"a chunk extension and a trailer",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json +
           "Transfer-Encoding: chunked\r\n\r\n2;x=1\r\n{}\r\n0\r\nX-Trailer: 1\r\n\r\n",
       200, false, "create_space_handler|||2"},
      {"chunked in capitals",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json +
           "Transfer-Encoding: CHUNKED\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       200, false, "create_space_handler|||2"},
      {"the same length twice",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json +
           "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
       200, false, "create_space_handler|||2"},
      {"a list of one length",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json + "Content-Length: 2, 2\r\n\r\n{}", 200, false,
       "create_space_handler|||2"},
      {"an empty line before the request", "\r\n" + get_spaces + host + tok + "\r\n", 200, false,
       "get_all_spaces_handler|||0"},
      {"empty lines before the request", "\r\n\r\n\r\n" + get_spaces + host + tok + "\r\n", 200, false,
       "get_all_spaces_handler|||0"},
      {"an empty line after a body",
       "POST /api/spaces HTTP/1.1\r\n" + host + tok + json + "Content-Length: 2\r\n\r\n{}\r\n", 200, false,
       "create_space_handler|||2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(port_);
    client.send_raw(c.bytes);
    testing::RawResponse res;
    try {
      res = client.read_response(false, 3000);
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << "no answer: " << e.what();
      continue;
    }
    EXPECT_EQ(res.status, c.status);
    if (c.expect_body != "*") {
      EXPECT_EQ(res.body, c.expect_body);
    }
    if (c.closes) {
      // (An HTTP/1.0 answer closes without saying so.)
      if (c.bytes.find(" HTTP/1.0\r\n") == std::string::npos) {
        EXPECT_EQ(res.header("connection").value_or(""), "close");
      }
      EXPECT_TRUE(client.closed_by_peer());
    } else {
      // The connection is still in step: the next request on it is read as sent.
      EXPECT_NO_THROW(res = client.request(make_request("GET", "/api/spaces", port_, {token_header()})));
      EXPECT_EQ(res.body, "get_all_spaces_handler|||0");
    }
    EXPECT_EQ(hidden_calls.exchange(0), 0);
  }
}

TEST_F(RequestFramingTest, ChunkedFramingThatComesByteByByteIsRead) {
  RawClient client(port_);
  client.send_raw(make_request(
      "POST", "/api/spaces", port_,
      {token_header(), "Content-Type: application/json", "Transfer-Encoding: chunked"}, {}, false));
  // Each CR comes in a read of its own, before the LF that ends its line.
  for (const char c : std::string_view("2\r\n{}\r\n0\r\nX-Trailer: 1\r\n\r\n")) {
    client.send_raw(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  testing::RawResponse res;
  ASSERT_NO_THROW(res = client.read_response(false, 5000));
  EXPECT_EQ(res.body, "create_space_handler|||2");
}

// Each test starts its own server with small limits.
class LimitedServerTest : public ServerTest {
 protected:
  void SetUp() override {}
  void TearDown() override {
    open_gate();
    ServerTest::TearDown();
    gate = nullptr;
  }
  static ServerLimits small(std::chrono::milliseconds idle = std::chrono::milliseconds(300)) {
    ServerLimits limits;
    limits.max_connections = 2;
    limits.idle_timeout = idle;
    limits.threads = 2;
    return limits;
  }
  void wait_for_handlers(int n) {
    std::unique_lock lock(gate_.mutex);
    ASSERT_TRUE(gate_.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate_.waiting >= n; }));
  }
  void open_gate() {
    std::lock_guard lock(gate_.mutex);
    gate_.open = true;
    gate_.cv.notify_all();
  }
  Gate gate_;
};

TEST_F(LimitedServerTest, AKeptAliveConnectionGivesWay) {
  start_server(small(std::chrono::minutes(5)));
  RawClient a(port_);
  RawClient b(port_);
  EXPECT_EQ(a.request(make_request("GET", "/x", port_)).status, 200);
  EXPECT_EQ(b.request(make_request("GET", "/x", port_)).status, 200);
  RawClient c(port_);
  EXPECT_EQ(c.request(make_request("GET", "/x", port_)).status, 200);
  // Which of the two began to wait first is up to the server's threads; one of them made room and
  // the other still serves.
  const bool a_closed = a.closed_by_peer(2000);
  RawClient& other = a_closed ? b : a;
  if (!a_closed) {
    EXPECT_TRUE(b.closed_by_peer());
  }
  EXPECT_EQ(other.request(make_request("GET", "/x", port_)).status, 200);
}

TEST_F(LimitedServerTest, BusyConnectionsAreNotCutOff) {
  gate = &gate_;
  ServerLimits limits = small();
  // No heap timer either: while both handlers run on worker threads, nothing at all is pending in
  // the server's own loop, and it must still be there for their answers.
  limits.release_heap_after = std::chrono::milliseconds(0);
  start_server(limits, "get_bookmark_stats", &gated, true);
  RawClient a(port_);
  RawClient b(port_);
  a.send_raw(make_request("GET", "/api/bookmarks/stats", port_, {token_header()}));
  b.send_raw(make_request("GET", "/api/bookmarks/stats", port_, {token_header()}));
  wait_for_handlers(2);
  RawClient c(port_);  // waits for a free slot: nobody is idle
  c.send_raw(make_request("GET", "/x", port_));
  EXPECT_THROW(c.read_response(false, 300), std::runtime_error);
  open_gate();
  EXPECT_EQ(a.read_response().body, "get_bookmark_stats|||0");
  EXPECT_EQ(b.read_response().body, "get_bookmark_stats|||0");
  EXPECT_EQ(c.read_response().status, 200);
}

TEST_F(LimitedServerTest, AReaderOfBigAnswersKeepsItsPlaceWhileAnUnreadOneGivesWay) {
  // Long enough for every answer below: only giving way can end a connection here.
  start_server(small(std::chrono::seconds(60)));
  const std::string target = largest_asset();
  const int answers = answers_past_the_buffers();
  RawClient reader(port_);
  RawClient unread(port_);
  reader.send_raw(asset_requests(port_, answers));
  unread.send_raw(asset_requests(port_, answers));
  ASSERT_TRUE(reader.readable(10'000));
  ASSERT_TRUE(unread.readable(10'000));

  // A slow reader: 64 KiB at a time, a pause before each.
  reader.set_read_pause(std::chrono::milliseconds(15));
  std::vector<std::size_t> sizes;
  std::thread reading([&] {
    try {
      for (int i = 0; i < answers; ++i) sizes.push_back(reader.read_response(false, 10'000).body.size());
    } catch (const std::exception&) {
    }
  });
  // Both places are taken; the newcomer gets the place of the one that reads nothing.
  RawClient newcomer(port_);
  newcomer.send_raw(make_request("GET", "/x", port_));
  testing::RawResponse res;
  EXPECT_NO_THROW(res = newcomer.read_response(false, 5000));
  EXPECT_EQ(res.status, 200);
  reading.join();
  EXPECT_EQ(sizes, std::vector<std::size_t>(answers, asset_size(target)));
  const auto unread_bytes = unread.read_until_closed(10'000);
  ASSERT_TRUE(unread_bytes.has_value());
  EXPECT_LT(*unread_bytes, answers * asset_size(target));
}

// The head of a request for the spaces with a filler field of `filler` bytes, without its last empty line.
std::string spaces_head_start(std::uint16_t port, std::size_t filler) {
  return "GET /api/spaces HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-API-Token: " + kToken + "\r\nX-Filler: " + std::string(filler, 'f') + "\r\n";
}

TEST_F(LimitedServerTest, AStalledAnswerGivesWayBeforeAConnectionJustOpened) {
  start_server(small(std::chrono::seconds(60)));
  RawClient unread(port_);
  unread.send_raw(asset_requests(port_, answers_past_the_buffers()));
  ASSERT_TRUE(unread.readable(10'000));
  // A new client whose request is on its way: half of its head is in.
  RawClient opening(port_);
  opening.send_raw(spaces_head_start(port_, 1));
  // Long enough for the server to see, more than once, that the other answer does not move.
  std::this_thread::sleep_for(6 * ServerLimits{}.stall_time);
  // Both places are taken; the newcomer gets the place of the answer nobody reads.
  RawClient newcomer(port_);
  newcomer.send_raw(make_request("GET", "/x", port_));
  testing::RawResponse res;
  EXPECT_NO_THROW(res = newcomer.read_response(false, 5000));
  EXPECT_EQ(res.status, 200);
  opening.send_raw("\r\n");
  ASSERT_NO_THROW(res = opening.read_response(false, 5000));
  EXPECT_EQ(res.body, "get_all_spaces_handler|||0");
  EXPECT_TRUE(unread.read_until_closed(10'000).has_value());
}

TEST_F(LimitedServerTest, ARequestThatHasComeIsNotTakenForAWait) {
  ServerLimits limits = small(std::chrono::seconds(60));
  // One thread: the newcomer's accept comes between the server's reads of the long head.
  limits.threads = 1;
  start_server(limits);
  RawClient unread(port_);
  unread.send_raw(asset_requests(port_, answers_past_the_buffers()));
  ASSERT_TRUE(unread.readable(10'000));
  // A whole request on a new connection, long enough that the server reads it in several pieces.
  RawClient opening(port_);
  opening.send_raw(spaces_head_start(port_, 40 * 1024) + "\r\n");
  // Both places are taken by the time the newcomer comes.
  RawClient newcomer(port_);
  newcomer.send_raw(make_request("GET", "/x", port_));
  testing::RawResponse res;
  ASSERT_NO_THROW(res = opening.read_response(false, 5000));
  EXPECT_EQ(res.body, "get_all_spaces_handler|||0");
  EXPECT_NO_THROW(res = newcomer.read_response(false, 5000));
  EXPECT_EQ(res.status, 200);
}

TEST_F(LimitedServerTest, APipelineIsNotTakenForAnIdleConnectionBetweenItsRequests) {
  gate = &gate_;
  ServerLimits limits = small(std::chrono::seconds(60));
  limits.stall_time = std::chrono::milliseconds(0);  // only idleness may make room here
  start_server(limits, "get_bookmark_stats", &gated, true);
  RawClient busy(port_);
  busy.send_raw(make_request("GET", "/api/bookmarks/stats", port_, {token_header()}));
  wait_for_handlers(1);
  // Many requests in one go: the server takes them in by pieces, so now and then it holds only the
  // start of the next one, or none of it, while the rest is already there.
  const std::string target = largest_asset();
  const int answers = 40;
  RawClient reader(port_);
  reader.send_raw(asset_requests(port_, answers));
  ASSERT_TRUE(reader.readable(10'000));
  RawClient newcomer(port_);  // no place is free: it waits
  newcomer.send_raw(make_request("GET", "/x", port_));
  for (int i = 0; i < answers; ++i) {
    testing::RawResponse res;
    ASSERT_NO_THROW(res = reader.read_response(false, 10'000)) << "answer " << i;
    ASSERT_EQ(res.body.size(), asset_size(target)) << "answer " << i;
  }
  // Its requests all served, the reader now waits idle and the newcomer gets its place.
  EXPECT_EQ(newcomer.read_response(false, 10'000).status, 200);
  open_gate();
  EXPECT_EQ(busy.read_response().body, "get_bookmark_stats|||0");
}

// Opens, at a steady pace, clients that each ask for the application script several times in one go
// and never read: once the table is full, each of them takes the place of another.
class NonReaderChurn {
 public:
  NonReaderChurn(std::uint16_t port, int per_second)
      : thread_([this, port, per_second] { run(port, per_second); }) {}
  ~NonReaderChurn() { stop(); }
  NonReaderChurn(const NonReaderChurn&) = delete;
  NonReaderChurn& operator=(const NonReaderChurn&) = delete;

  // Opens no more; the count of those the server began to answer.
  int stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return answered_;
  }

 private:
  void run(std::uint16_t port, int per_second) {
    const std::string pipeline = asset_requests(port, answers_past_the_buffers());
    const auto period = std::chrono::microseconds(1'000'000 / per_second);
    // The last few seconds' worth stay open; the server has long closed older ones.
    const std::size_t kept = static_cast<std::size_t>(per_second) * 3;
    std::deque<std::unique_ptr<RawClient>> open;
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      try {
        open.push_back(std::make_unique<RawClient>(port));
        open.back()->send_raw(pipeline);
      } catch (const std::exception&) {
      }
      while (open.size() > kept) {
        answered_ += open.front()->readable(0) ? 1 : 0;
        open.pop_front();
      }
      next += period;
      std::this_thread::sleep_until(next);
    }
    for (const auto& c : open) answered_ += c->readable(0) ? 1 : 0;
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

TEST_F(LimitedServerTest, ASteadySlowReaderKeepsItsPlaceAmongNonReaders) {
  ServerLimits limits;
  limits.max_connections = 16;
  start_server(limits);
  // A client that takes in 4 KB every 100 ms: the system reopens its window only in steps of about
  // 64 KB, so seconds pass in which the server sees none of its answer move.
  RawClient reader(port_);
  reader.send_raw(asset_requests(port_, 8));
  std::size_t taken = 0;
  bool ended = false;
  auto read_while = [&](const auto& more) {
    while (!ended && more()) {
      const auto n = reader.read_some(4096, 5000);
      if (!n || *n == 0) {
        ended = true;
        break;
      }
      taken += *n;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  // Well past the first reopening of its window (about 64 KB in): the server has seen it read.
  read_while([&] { return taken < 96 * 1024; });
  // More new clients a second than stalled answers free places in a table of 16.
  NonReaderChurn churn(port_, 60);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  read_while([&] { return std::chrono::steady_clock::now() < until; });
  const int answered = churn.stop();
  EXPECT_FALSE(ended) << "cut after " << taken << " bytes";
  // More non-readers were answered than the table holds: places were made while the reader read
  // (how many more depends on the build's and the machine's speed).
  EXPECT_GT(answered, static_cast<int>(limits.max_connections));
}

TEST_F(LimitedServerTest, IdleConnectionsAreClosed) {
  start_server(small());
  RawClient client(port_);
  EXPECT_EQ(client.request(make_request("GET", "/", port_)).status, 200);
  EXPECT_TRUE(client.closed_by_peer());
}

TEST_F(LimitedServerTest, HeadAndBodyHaveTimeLimits) {
  ServerLimits limits;
  // Longer than the test's waits: only the limits below can end these connections.
  limits.idle_timeout = std::chrono::minutes(5);
  limits.head_timeout = std::chrono::milliseconds(300);
  limits.body_timeout = std::chrono::milliseconds(300);
  start_server(limits);
  const std::string json = "Content-Type: application/json";
  struct Slow {
    const char* what;
    std::string first_request;  // answered before the slow part, on the same connection
    std::string sent;
  };
  const std::vector<Slow> cases = {
      {"nothing sent", "", ""},
      {"half a head", "", "GET / HTTP/1.1\r\nHost: 127.0.0.1"},
      {"half a head after a request", make_request("GET", "/", port_), "GET / HT"},
      {"half a body", "",
       make_request("POST", "/api/spaces", port_, {token_header(), json, "Content-Length: 10"}, {}, false) +
           "{}"},
      {"half an ignored body", "",
       make_request("POST", "/x", port_, {"Content-Length: 10"}, {}, false) + "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(port_);
    if (!c.first_request.empty()) {
      EXPECT_EQ(client.request(c.first_request).status, 200);
    }
    client.send_raw(c.sent);
    EXPECT_TRUE(client.closed_by_peer(10'000));
  }
}

// Throws what the query names: a standard exception or anything else.
Response throwing(const RouteInput& in) {
  if (in.query == "std") throw std::runtime_error("handler failed");
  throw 42;
}

class ThrowingHandlerTest : public LimitedServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ThrowingHandlerTest, AnswersAndServingGoesOn) {
  start_server(ServerLimits{}, "get_bookmark_stats", &throwing, GetParam());
  for (std::string kind : {"std", "other", "std"}) {
    SCOPED_TRACE(kind);
    RawClient client(port_);
    testing::RawResponse res;
    ASSERT_NO_THROW(
        res = client.request(make_request("GET", "/api/bookmarks/stats?" + kind, port_, {token_header()})));
    EXPECT_EQ(res.status, 500);
    RawClient next(port_);
    ASSERT_NO_THROW(res = next.request(make_request("GET", "/api/spaces", port_, {token_header()})));
    EXPECT_EQ(res.status, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(OnIoAndWorkerThreads, ThrowingHandlerTest, ::testing::Bool());

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

constexpr std::size_t kBloatBlocks = 1'000'000;

// Builds and drops ~100 MB in small blocks, as a big list answer does.
Response bloat(const RouteInput& in) {
  std::vector<std::unique_ptr<std::array<char, 96>>> blocks;
  blocks.reserve(kBloatBlocks);
  for (std::size_t i = 0; i < kBloatBlocks; ++i) {
    blocks.push_back(std::make_unique<std::array<char, 96>>());
    blocks.back()->fill(static_cast<char>(i));
  }
  return echo(in);
}

// Exits 0 when the server's resident memory falls back near its start after a big answer.
void serve_a_big_answer_then_idle() {
  if (!memory::keep_freed_heap()) std::exit(2);
  auto bound = HttpServer::bind(0, [] {
    ServerLimits limits;
    limits.release_heap_after = std::chrono::milliseconds(200);
    return limits;
  }());
  if (!bound) std::exit(3);
  auto server = std::move(*bound);
  const auto port = server->port();
  auto routes = api::api_router();
  for (auto& r : routes) r.handler = r.name == "get_all_bookmarks" ? &bloat : &echo;
  ApiState state{std::make_shared<AppHandle>(), nullptr, std::make_shared<const std::string>(kToken)};
  auto router = std::make_shared<const Router>(state, port, std::move(routes), &assets::static_handler);
  std::thread serving([&] { (void)server->run(router); });
  const std::size_t before = resident_bytes();
  int status = 0;
  try {
    RawClient client(port);
    client.send_raw(make_request("GET", "/api/bookmarks", port, {"X-API-Token: " + kToken}));
    status = client.read_response(false, 60'000).status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "request failed: %s\n", e.what());
  }
  std::size_t now = resident_bytes();
  for (int i = 0; i < 300 && now > before + (40u << 20); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = resident_bytes();
  }
  server->stop();
  serving.join();
  std::fprintf(stderr, "status %d, resident before %zu MiB, after the idle wait %zu MiB\n", status,
               before >> 20, now >> 20);
  std::exit(status == 200 && now <= before + (40u << 20) ? 0 : 1);
}

TEST(ServerMemory, AnIdleServerHandsItsKeptHeapBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator keeps its own heap";
#endif
  // In a process of its own: the heap policy is process-wide, and arenas that earlier tests' threads
  // made would keep their memory whatever the server does.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(serve_a_big_answer_then_idle(), ::testing::ExitedWithCode(0), "");
}

class RecordingNotifier : public PortConflictNotifier {
 public:
  void notify_port_conflict(std::uint16_t port, bool is_socket) override {
    calls.emplace_back(port, is_socket);
  }
  std::vector<std::pair<std::uint16_t, bool>> calls;
};

TEST(ServerStart, PortInUseIsNotifiedOnceAndEndsTheTask) {
  auto holder = HttpServer::bind(0);
  ASSERT_TRUE(holder);
  const auto port = (*holder)->port();
  auto notifier = std::make_shared<RecordingNotifier>();
  auto app = std::make_shared<AppHandle>(AppHandle{notifier});
  start(app, nullptr, kToken, port);  // returns at once: no retry
  ASSERT_EQ(notifier->calls.size(), 1u);
  EXPECT_EQ(notifier->calls[0], std::make_pair(port, false));
}

}  // namespace
}  // namespace quorvelline::http
