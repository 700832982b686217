/*
 * Runs the page handler behind a real ApiServer and talks to it over raw sockets. This checks
 * status, headers and bodies as a browser would see them. One server on its own thread serves the
 * whole suite, so its tests share it; it is stopped after the last one. The final test calls
 * static_handler directly, with a state that holds only the token.
 */
#include "app/assets/static_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "app/assets/embedded.h"
#include "app/http/start.h"
#include "tests/app/http/raw_client.h"

namespace quorvelline::assets {
namespace {

using quorvelline::testing::make_request;
using quorvelline::testing::RawClient;
using quorvelline::testing::RawResponse;

// A 64-character token: eight leading characters, then 56 sevens.
const std::string kToken = "c0ffee00" + std::string(56, '7');

// The exact script text that the served index must contain once.
std::string token_script() {
  return "<script>window.__QUORVELLINE_API_TOKEN__ = \"" + kToken + "\";</script>";
}

std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

// The page handler behind the real server, with its host check, HEAD handling and 405s.
class PageServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, read back later through port(). The server is
  // released into a raw static so it lives across every test of the suite. TearDownTestSuite stops
  // it, joins the thread and only then deletes both, so run() has returned before the object goes.
  static void SetUpTestSuite() {
    http::ApiState state{std::make_shared<http::AppHandle>(), nullptr,
                         std::make_shared<const std::string>(kToken)};
    auto bound = http::ApiServer::bind(std::move(state), 0);
    ASSERT_TRUE(bound) << bound.error();
    server_ = std::move(*bound).release();
    // run() blocks until stop(); its result is checked on the server thread.
    thread_ = new std::thread([] { EXPECT_TRUE(server_->run()); });
  }
  static void TearDownTestSuite() {
    // If binding failed during set-up, there is no server to stop.
    if (!server_) return;
    server_->stop();
    thread_->join();
    delete thread_;
    delete server_;
  }

  // Each request opens a fresh connection. For HEAD the reader is told not to wait for a body.
  static RawResponse request(std::string_view method, std::string_view target) {
    RawClient client(server_->port());
    client.send_raw(make_request(method, target, server_->port()));
    return client.read_response(method == "HEAD");
  }

  static inline http::ApiServer* server_ = nullptr;
  static inline std::thread* thread_ = nullptr;
};

TEST_F(PageServerTest, AnswersFilesAndTheIndexPage) {
  const RawResponse index = request("GET", "/");
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(count(index.body, token_script()), 1u);
  EXPECT_EQ(count(index.body, "</head>"), 1u);

  for (auto target :
       {"/settings/ai", "/anything/else?x=1", "/INDEX.HTML", "/favicon%2Epng", "/assets/", "/api"}) {
    const RawResponse r = request("GET", target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8") << target;
    EXPECT_EQ(r.body, index.body) << target;
  }

  const RawResponse stored = request("GET", "/index.html");
  EXPECT_EQ(stored.status, 200);
  EXPECT_EQ(stored.header("content-type"), "text/html");
  EXPECT_EQ(stored.body, Assets::get("index.html")->bytes);

  for (const auto& a : Assets::entries()) {
    // A doubled leading slash still finds the file.
    const RawResponse r = request("GET", "//" + std::string(a.path));
    EXPECT_EQ(r.status, 200) << a.path;
    EXPECT_EQ(r.header("content-type"), content_type_for(a.path)) << a.path;
    EXPECT_EQ(r.body, a.bytes) << a.path;
    // Files go out as stored: no encoding or caching headers of their own.
    EXPECT_FALSE(r.has("content-encoding")) << a.path;
    EXPECT_FALSE(r.has("cache-control")) << a.path;
  }
  EXPECT_EQ(request("GET", "//favicon.png").header("content-type"), "image/png");
}

TEST_F(PageServerTest, HeadHasTheHeadersOnlyAndOtherMethodsAreRefused) {
  const RawResponse head = request("HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-type"), "text/html; charset=utf-8");
  EXPECT_TRUE(head.body.empty());

  // Only GET and HEAD are accepted; other methods answer 405 on both page and file paths.
  for (auto method : {"POST", "PUT", "DELETE", "PATCH"}) {
    EXPECT_EQ(request(method, "/").status, 405) << method;
    EXPECT_EQ(request(method, "/favicon.png").status, 405) << method;
  }
}

TEST_F(PageServerTest, ForeignHostGetsNoPage) {
  RawClient client(server_->port());
  // A Host header naming another site is refused with 403, and the reply carries no token.
  client.send_raw("GET / HTTP/1.1\r\nHost: attacker.example:" + std::to_string(server_->port()) + "\r\n\r\n");
  const RawResponse r = client.read_response();
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body.find(kToken), std::string::npos);
}

TEST(StaticHandler, UsesTheStateToken) {
  http::ApiState state{nullptr, nullptr, std::make_shared<const std::string>(kToken)};
  const http::Response r = static_handler(state, "/bookmarks");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "text/html; charset=utf-8");
  // The handler adds only the content-type header.
  EXPECT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(count(r.body, token_script()), 1u);
  // The body is the same page that index_html_with_token builds from the built-in set.
  EXPECT_EQ(index_html_with_token(kToken).body, r.body);
}

}  // namespace
}  // namespace quorvelline::assets
