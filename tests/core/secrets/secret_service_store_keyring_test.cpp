/*
 * Exercises SecretServiceStore against a live keyring and cross-checks each entry with the
 * secret-tool command, under kService and the test's account. This shows that the entry is visible
 * to other clients. The fixture clears the entry before and after each test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "core/secrets/secret_service_store.h"

namespace quorvelline::secrets {
namespace {

// Runs under a private session bus with an unlocked gnome-keyring (scripts/test.sh). Each test
// uses an account of its own, so the real entry stays untouched and parallel runs do not meet.
std::string test_account() {
  // Adding the test's name gives each test an account of its own.
  return std::string("ai_api_key_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Runs secret-tool and collects its stdout; stderr is discarded. An empty result covers both "no
// entry" and a command that failed to run.
std::string secret_tool_lookup(const std::string& account) {
  const std::string cmd =
      std::string("secret-tool lookup service ") + kService + " account " + account + " 2>/dev/null";
  // pclose is the deleter, so the pipe is closed and the child waited for; a null popen result
  // leaves out empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 256> buf{};
  while (pipe && std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  return out;
}

class SecretServiceKeyring : public ::testing::Test {
 protected:
  // Clears any leftover entry; on failure, set_key runs once more only to print its error.
  void SetUp() override { ASSERT_TRUE(store.set_key("")) << store.set_key("").error().message; }
  void TearDown() override { (void)store.set_key(""); }
  const std::string account = test_account();
  SecretServiceStore store{account};
};

TEST_F(SecretServiceKeyring, StoresReplacesAndRemovesTheEntry) {
  EXPECT_FALSE(store.get_key().value());

  ASSERT_TRUE(store.set_key("sk-first"));
  EXPECT_EQ(store.get_key().value(), "sk-first");
  EXPECT_EQ(secret_tool_lookup(account), "sk-first");

  // Non-ASCII text plus 300 extra characters checks that long, multi-byte keys round-trip.
  const std::string unicode = "sk-ключ-密钥-" + std::string(300, 'x');
  ASSERT_TRUE(store.set_key(unicode));
  EXPECT_EQ(store.get_key().value(), unicode);

  ASSERT_TRUE(store.set_key(""));
  EXPECT_FALSE(store.get_key().value());
  EXPECT_EQ(secret_tool_lookup(account), "");
  ASSERT_TRUE(store.set_key(""));
}

TEST_F(SecretServiceKeyring, AnotherClientSeesTheSameEntry) {
  ASSERT_TRUE(store.set_key("sk-shared"));
  // A second store object for the same account reads the value, so the entry lives in the keyring
  // and not in the object.
  SecretServiceStore other{account};
  EXPECT_EQ(other.get_key().value(), "sk-shared");
}

}  // namespace
}  // namespace quorvelline::secrets
