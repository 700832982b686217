/*
 * Starts the headless server binary as its own process and talks raw HTTP to it. The first test
 * checks token refusal and acceptance, the token embedded in the settings page, the refusal of a
 * foreign Host, that the database file lacks the plain SQLite header, and that SIGTERM ends the
 * process with status 0. The second sends a 70 KiB header name and a 70 KiB header value and
 * requires the server to keep answering afterwards. TearDown kills the child only when no test has
 * reaped it already.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/api/headless_process.h"
#include "tests/app/http/raw_client.h"

namespace quorvelline {
namespace {

using testing::make_request;
using testing::RawClient;
using testing::start_headless_server;

// The headless server as its own process: started on port 0, it prints the port it bound.
class HeadlessServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/qv_headless_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    ASSERT_NO_FATAL_FAILURE(start_headless_server(dir_ / "data", token_, pid_, port_));
  }

  void TearDown() override {
    // exited_ is set once a test has reaped the child itself, so the pid is not signalled or
    // waited on a second time.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string token_ = std::string(64, '7');
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::uint16_t port_ = 0;
};

TEST_F(HeadlessServer, ServesTheApiAndThePageAndStopsOnSigterm) {
  RawClient client(port_);
  auto refused = client.request(make_request("GET", "/api/spaces", port_));
  // Without the X-API-Token header the API answers 401 with this exact body.
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"code":"UNAUTHORIZED","message":"Invalid or missing API token"})");

  auto spaces = client.request(make_request("GET", "/api/spaces", port_, {"X-API-Token: " + token_}));
  ASSERT_EQ(spaces.status, 200);
  auto list = nlohmann::json::parse(spaces.body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["isDefault"], true);

  auto page = client.request(make_request("GET", "/settings/ai", port_));
  EXPECT_EQ(page.status, 200);
  // The page embeds the token as a script global, so the browser page can call the API.
  EXPECT_NE(page.body.find("window.__QUORVELLINE_API_TOKEN__ = \"" + token_ + "\""), std::string::npos);

  // The request is written out by hand so it can name another host, which is refused with 403.
  auto foreign = client.request("GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_EQ(foreign.status, 403);

  // The database is the encrypted one.
  char head[16] = {};
  FILE* db = std::fopen((dir_ / "data" / "quorvelline.db").c_str(), "rb");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(std::fread(head, 1, sizeof head, db), sizeof head);
  std::fclose(db);
  // A plain SQLite file begins with the 15 characters "SQLite format 3"; an encrypted file does
  // not.
  EXPECT_NE(std::string(head, 15), "SQLite format 3");

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  exited_ = true;
  EXPECT_TRUE(WIFEXITED(status));
  // SIGTERM must lead to a normal exit with status 0, not to death by the signal.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HeadlessServer, OneOversizedFieldDoesNotStopTheServer) {
  const std::string big(70 * 1024, 'f');
  // The same 70 KiB is tried once as a header value and once inside the header name.
  for (const std::string& field : {"X-Filler: " + big, "X-" + big + ": v"}) {
    {
      RawClient client(port_);
      client.send_raw(make_request("GET", "/api/bookmarks", port_, {field}));
      // Either 431 or a closed connection, which read_response reports by throwing, is accepted.
      try {
        EXPECT_EQ(client.read_response().status, 431);
      } catch (const std::runtime_error&) {
        // closed without an answer: sound as well
      }
    }
    // A new connection must still get 200, which shows the process outlived the bad request.
    RawClient next(port_);
    testing::RawResponse res;
    ASSERT_NO_THROW(res =
                        next.request(make_request("GET", "/api/spaces", port_, {"X-API-Token: " + token_})));
    EXPECT_EQ(res.status, 200);
  }
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running.
  EXPECT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "the server process ended";
}

}  // namespace
}  // namespace quorvelline
