// The road of one saved bookmark through the real programs: the native host saves it and tells the
// running app, which prints the news and hands it to its window. (That the open list then shows the
// bookmark is checked in a real window in bridge_ipc_e2e_test.cpp, where the page can be read.)
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/shell/app_process.h"
#include "tests/host/ai/host_process.h"

namespace quorvelline::testing {
namespace {

using nlohmann::json;

constexpr const char* kTitle = "Quorvelline";
constexpr const char* kExtensionId = "aaaabbbbccccddddeeeeffffgggghhhh";
constexpr std::uint16_t kSocketPort = 19527;

class BookmarkRoadE2eTest : public AppProcessTest {
 protected:
  void SetUp() override {
    AppProcessTest::SetUp();
    ::setenv("QUORVELLINE_EXTENSION_ID", kExtensionId, 1);
  }
  void TearDown() override {
    ::unsetenv("QUORVELLINE_EXTENSION_ID");
    AppProcessTest::TearDown();
  }

  XView x_;

  // One request through the real host, with the app's data directory; its framed reply.
  json save_through_host(const json& request, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = {{"HOME", (root_ / "home").string()},
                                              {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"QUORVELLINE_LOG", "info"}};
    if (const char* pass = std::getenv("QUORVELLINE_DB_PASSPHRASE")) env["QUORVELLINE_DB_PASSPHRASE"] = pass;
    for (const auto& [k, v] : extra) env[k] = v;
    host::ai::testing::HostProcess host(root_ / "host.err", env);
    json reply = host.ask(request);
    EXPECT_EQ(host.finish(), 0) << read_file(root_ / "host.err");
    return reply;
  }

  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
      ++n;
    return n;
  }
};

TEST_F(BookmarkRoadE2eTest, ASavedBookmarkReachesTheRunningApp) {
  ChildProcess& app = start_app();
  const std::string listening = "Socket server listening on port 19527\n";
  ASSERT_TRUE(wait_until([&] { return app.out_has(listening) || !app.running(); })) << app.err();

  // The manifest for both browsers names the host of this build tree and the configured extension:
  // the host beside the app, as every build tree and every install has it (the app looks nowhere else).
  const fs::path host = QV_HOST_PROGRAM;
  EXPECT_EQ(host.parent_path(), app_binary().parent_path());
  EXPECT_TRUE(fs::is_regular_file(host)) << host;
  const std::string manifest = std::string("{\n") +
                               "  \"allowed_origins\": [\n"
                               "    \"chrome-extension://" +
                               kExtensionId +
                               "/\"\n"
                               "  ],\n"
                               "  \"description\": \"Quorvelline Native Host for Chrome Extension\",\n"
                               "  \"name\": \"com.quorvelline.native_host\",\n"
                               "  \"path\": \"" +
                               host.string() +
                               "\",\n"
                               "  \"type\": \"stdio\"\n"
                               "}";
  for (const char* browser : {"google-chrome", "chromium"}) {
    const fs::path file =
        root_ / "home/.config" / browser / "NativeMessagingHosts/com.quorvelline.native_host.json";
    EXPECT_TRUE(wait_until([&] {
      return app.err().find("Native Host 已注册: \"" + file.string() + "\"") != std::string::npos;
    })) << app.err();
    EXPECT_EQ(read_file(file), manifest) << file;
  }

  // The extension's save goes through the host, which tells the app.
  json saved = save_through_host({{"action", "saveBookmark"},
                                  {"url", "https://zebrafish.example/"},
                                  {"title", "Zebrafish Field Notes"}});
  ASSERT_EQ(saved["success"], true) << saved.dump();
  EXPECT_TRUE(wait_until([&] { return app.out_has("Received event from Native Host: bookmark_added\n"); }))
      << app.out();

  // A save whose notice goes nowhere is not announced ...
  saved = save_through_host(
      {{"action", "saveBookmark"}, {"url", "https://walrus.example/"}, {"title", "Walrus Migration Atlas"}},
      {{"QUORVELLINE_NOTIFY_PORTS", "19599"}});
  ASSERT_EQ(saved["success"], true) << saved.dump();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(count(app.out(), "Received event from Native Host: bookmark_added\n"), 1u) << app.out();

  // ... until any local program sends the notice by hand.
  EXPECT_EQ(
      run_command(
          R"(bash -c "printf '%s' '{\"type\":\"bookmark_added\",\"timestamp\":\"x\"}' > /dev/tcp/127.0.0.1/19527")"),
      0);
  EXPECT_TRUE(wait_until([&] {
    return count(app.out(), "Received event from Native Host: bookmark_added\n") == 2;
  })) << app.out();
  EXPECT_TRUE(app.running());
}

TEST_F(BookmarkRoadE2eTest, ATakenNotificationPortIsRetriedThenReportedWhileTheAppStaysUp) {
  const int holder = hold_port(kSocketPort);
  const fs::path calls = root_ / "notifications.log";
  start_notification_daemon(calls);

  ChildProcess& app = start_app();
  EXPECT_TRUE(wait_until([&] { return read_file(calls).find("Notify") != std::string::npos; })) << app.err();
  const std::string log = read_file(calls);
  EXPECT_NE(log.find("Quorvelline Port Conflict"), std::string::npos) << log;
  EXPECT_NE(log.find("Socket port 19527 is occupied. Chrome extension cannot sync bookmarks."),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, "Notify"), 1u) << log;

  // The listener's lines, in order; other threads' lines may fall between them.
  const std::string cause = "Address already in use (os error 98)";
  std::string expected;
  for (int attempt = 1; attempt <= 4; ++attempt)
    expected += "Socket bind attempt " + std::to_string(attempt) + "/5 failed: " + cause + ", retrying...\n";
  expected += "Failed to bind socket server after retries: " + cause + "\n";
  const std::string err = app.err();
  std::string listener_lines;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Socket ", 0) == 0 || line.rfind("Failed to bind", 0) == 0) listener_lines += line + "\n";
  EXPECT_EQ(listener_lines, expected) << err;
  EXPECT_FALSE(app.out_has("Socket server listening"));
  // The rest of the start went on: the manifest is written and the window and the HTTP API are up.
  EXPECT_NE(err.find("Native Host 已注册"), std::string::npos) << err;
  EXPECT_TRUE(wait_until([&] { return x_.find(kTitle, app.pid()) != 0; }));
  EXPECT_EQ(http_get(19528, "/").status, 200);
  EXPECT_TRUE(app.running());
  ::close(holder);
}

}  // namespace
}  // namespace quorvelline::testing
