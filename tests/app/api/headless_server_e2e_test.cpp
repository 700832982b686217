#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/http/raw_client.h"

namespace quorvelline {
namespace {

using testing::make_request;
using testing::RawClient;

// The headless server as its own process: started on port 0, it prints the port it bound.
class HeadlessServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/qv_headless_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::string exe =
        std::string(QV_BINARY_DIR) + "/tests/tools/headless_server/quorvelline_headless_server";
    const std::string data = (dir_ / "data").string();
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(exe.c_str(), exe.c_str(), "--data-dir", data.c_str(), "--token", token_.c_str(), "--port", "0",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr) << "no port printed";
    std::fclose(f);
    port_ = static_cast<std::uint16_t>(std::stoi(line));
  }

  void TearDown() override {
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
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"code":"UNAUTHORIZED","message":"Invalid or missing API token"})");

  auto spaces = client.request(make_request("GET", "/api/spaces", port_, {"X-API-Token: " + token_}));
  ASSERT_EQ(spaces.status, 200);
  auto list = nlohmann::json::parse(spaces.body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["isDefault"], true);

  auto page = client.request(make_request("GET", "/settings/ai", port_));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("window.__QUORVELLINE_API_TOKEN__ = \"" + token_ + "\""), std::string::npos);

  auto foreign = client.request("GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_EQ(foreign.status, 403);

  // The database is the encrypted one.
  char head[16] = {};
  FILE* db = std::fopen((dir_ / "data" / "quorvelline.db").c_str(), "rb");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(std::fread(head, 1, sizeof head, db), sizeof head);
  std::fclose(db);
  EXPECT_NE(std::string(head, 15), "SQLite format 3");

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  exited_ = true;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvelline
