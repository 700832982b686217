/*
 * Checks that MemoryCredentialStore holds one key, which each set replaces and an empty set
 * removes, and that its injected read and write failures surface as validation errors. It then
 * checks that SecretServiceStore with no reachable session bus fails with a VALIDATION_ERROR. That
 * message must start with kNoCredentialStore and never contain the key.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/secrets/memory_credential_store.h"
#include "core/secrets/secret_service_store.h"

namespace quorvelline::secrets {
namespace {

TEST(MemoryCredentialStore, HoldsOneKeyAndEmptyRemovesIt) {
  MemoryCredentialStore store;
  // With no key stored, get_key() still succeeds and holds an empty optional.
  EXPECT_FALSE(store.get_key().value());
  ASSERT_TRUE(store.set_key("sk-1"));
  EXPECT_EQ(store.get_key().value(), "sk-1");
  ASSERT_TRUE(store.set_key("sk-2"));
  EXPECT_EQ(store.get_key().value(), "sk-2");
  ASSERT_TRUE(store.set_key(""));
  EXPECT_FALSE(store.get_key().value());
  ASSERT_TRUE(store.set_key(""));  // removing nothing is fine

  store.fail_writes_with("refused");
  EXPECT_EQ(store.set_key("x").error(), AppError::validation("refused"));
  store.fail_reads_with("locked");
  EXPECT_EQ(store.get_key().error(), AppError::validation("locked"));
}

// Each case runs in its own process (one ctest test per case), so changing the bus
// environment here cannot leak into another case.
TEST(SecretServiceStore, NoSessionBusMeansNoCredentialStore) {
  // A new, empty runtime directory for this process, so no bus socket can be found there either.
  const auto runtime = std::filesystem::temp_directory_path() / ("qv-nobus-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  SecretServiceStore store("ai_api_key_test");
  auto got = store.get_key();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "VALIDATION_ERROR");
  // rfind with position 0 matches only at the start, which makes this a starts-with test.
  EXPECT_EQ(got.error().message.rfind(kNoCredentialStore, 0), 0u) << got.error().message;
  auto set = store.set_key("sk-secret");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message.find("sk-secret"), std::string::npos);
  std::filesystem::remove_all(runtime);
}

TEST(SecretServiceStore, BusAddressWithNobodyBehindItMeansNoCredentialStore) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-bus", 1);
  SecretServiceStore store("ai_api_key_test");
  auto got = store.get_key();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message.rfind(kNoCredentialStore, 0), 0u) << got.error().message;
}

}  // namespace
}  // namespace quorvelline::secrets
