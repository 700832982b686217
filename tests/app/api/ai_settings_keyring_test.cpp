/*
 * Checks where the AI key is kept when the credential store is a Secret Service entry. A posted
 * key goes into the entry, while the settings file keeps an empty apiKey, and GET still returns
 * the key. A key already in the file moves into the entry. secret_tool_lookup reads the entry
 * through the secret-tool command, apart from the store under test.
 */
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/secrets/secret_service_store.h"
#include "tests/app/api/ai_api_fixture.h"

namespace quorvelline::testing {
namespace {

// Runs under a private session bus with an unlocked gnome-keyring (scripts/test.sh), on an account
// of its own so the real entry stays untouched.
constexpr char kAccount[] = "ai_api_key_test_http_routes";

// Reads the entry in a separate process. stderr is discarded, and a missing entry or failed popen
// gives an empty string.
std::string secret_tool_lookup() {
  const std::string cmd = std::string("secret-tool lookup service ") + secrets::kService + " account " +
                          kAccount + " 2>/dev/null";
  // pclose closes the pipe when the unique_ptr goes away; a null pipe skips the read loop.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 256> buf{};
  while (pipe && std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  return out;
}

class AiSettingsKeyring : public AiApiFixture {
 protected:
  void SetUp() override {
    AiApiFixture::SetUp();
    // The entry is cleared before each test, and credentials_ is replaced before start so the
    // server uses the keyring.
    ASSERT_TRUE(keyring_->set_key(""));
    credentials_ = keyring_;
  }
  void TearDown() override {
    (void)keyring_->set_key("");
    AiApiFixture::TearDown();
  }
  std::shared_ptr<secrets::SecretServiceStore> keyring_ =
      std::make_shared<secrets::SecretServiceStore>(kAccount);
};

TEST_F(AiSettingsKeyring, PostedKeyGoesIntoTheSecretServiceEntryAndTheFileKeepsItEmpty) {
  start();
  auto res =
      post("/api/ai/config", R"({"apiUrl":"http://h/v1","apiKey":"sk-keyring-route","modelName":"m"})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(settings_json()["ai_config"]["apiKey"], "");
  EXPECT_EQ(secret_tool_lookup(), "sk-keyring-route");
  EXPECT_EQ(get("/api/ai/config").body,
            R"({"apiUrl":"http://h/v1","apiKey":"sk-keyring-route","modelName":"m"})");

  // Posting an empty key clears the entry, and GET then reports an empty key.
  ASSERT_EQ(post("/api/ai/config", R"({"apiUrl":"http://h/v1","apiKey":"","modelName":"m"})").status, 200);
  EXPECT_EQ(secret_tool_lookup(), "");
  EXPECT_EQ(get("/api/ai/config").body, R"({"apiUrl":"http://h/v1","apiKey":"","modelName":"m"})");
}

TEST_F(AiSettingsKeyring, AKeyFoundInTheFileMovesIntoTheEntry) {
  // The file holds a key before the server starts; after one GET, the key is found in the entry
  // and the file's apiKey is empty.
  write_settings_file(R"({"ai_config":{"apiUrl":"http://h/v1","apiKey":"sk-from-file","modelName":"m"}})");
  start();
  EXPECT_EQ(get("/api/ai/config").body,
            R"({"apiUrl":"http://h/v1","apiKey":"sk-from-file","modelName":"m"})");
  EXPECT_EQ(secret_tool_lookup(), "sk-from-file");
  EXPECT_EQ(settings_json()["ai_config"]["apiKey"], "");
}

}  // namespace
}  // namespace quorvelline::testing
