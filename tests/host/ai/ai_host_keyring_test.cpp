// A key left in an old settings file moves into the Secret Service at the host's first read.
// Runs under the test script's session bus with an unlocked keyring; skips without one.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/secrets/secret_service_store.h"
#include "tests/host/ai/host_process.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::host::ai {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvelline::testing::FakeChatServer;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AiHostKeyring, LegacyKeyMovesIntoTheCredentialStore) {
  // The host uses the one shared entry; keep what a developer's session may hold there.
  secrets::SecretServiceStore entry;
  auto previous = entry.get_key();
  if (!previous) GTEST_SKIP() << "no Secret Service: " << previous.error().message;
  ASSERT_TRUE(entry.set_key(""));

  char tmpl[] = "/tmp/qv-host-ai-keyring-XXXXXX";
  const fs::path home = ::mkdtemp(tmpl);
  const fs::path data = home / "share" / "com.quorvelline.app";
  fs::create_directories(data);
  FakeChatServer server;
  const json ai_config = {{"apiUrl", server.base_url()}, {"apiKey", "sk-legacy"}, {"modelName", "m"}};
  std::ofstream(data / "ai_config.json") << json{{"ai_config", ai_config}}.dump(2);

  std::map<std::string, std::string> env = {{"HOME", home.string()},
                                            {"XDG_DATA_HOME", (home / "share").string()},
                                            {"PATH", "/usr/bin:/bin"},
                                            {"QUORVELLINE_NOTIFY_PORTS", "1"}};
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  {
    testing::HostProcess host(home / "stderr.txt", env);
    const json summary = {{"action", "suggestSummary"}, {"title", "t"}, {"url", "u"}};
    EXPECT_EQ(host.ask(summary)["success"], true);
    EXPECT_EQ(entry.get_key().value(), "sk-legacy");
    const json file = json::parse(read_file(data / "ai_config.json"));
    EXPECT_EQ(file["ai_config"]["apiKey"], "");
    EXPECT_EQ(file["ai_config"]["apiUrl"], ai_config["apiUrl"]);
    EXPECT_EQ(file["ai_config"]["modelName"], "m");

    // The next request finds the empty member and takes the key from the store.
    EXPECT_EQ(host.ask(summary)["success"], true);
    EXPECT_EQ(host.finish(), 0);
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r.header("Authorization"), "Bearer sk-legacy");

  EXPECT_TRUE(entry.set_key(previous->value_or("")));
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorvelline::host::ai
