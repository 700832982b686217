/*
 * Resolves build-time settings, letting a non-empty environment variable of the same name replace
 * the value compiled in. The test-only settings ignore their variables entirely unless the build
 * defines QUORVELLINE_TEST_SETTINGS.
 */
#include "app/config/build_settings.h"

#include <cstdlib>

namespace quorvelline::config {

namespace {

// An unset variable and one set to "" both fall back to built_in.
std::string setting(const char* variable, std::string_view built_in) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(built_in);
}

// Fixed at compile time, so a release build cannot be switched to the test settings by its
// environment.
constexpr bool kTestSettings =
#ifdef QUORVELLINE_TEST_SETTINGS
    true;
#else
    false;
#endif

}  // namespace

std::string update_host() { return setting("QUORVELLINE_UPDATE_HOST", QUORVELLINE_UPDATE_HOST_DEFAULT); }

std::string update_endpoint() {
  const std::string host = update_host();
  return host.empty() ? std::string() : "https://" + host + std::string(kUpdateFeedPath);
}

std::string update_public_key() {
  return setting("QUORVELLINE_UPDATE_PUBKEY", QUORVELLINE_UPDATE_PUBKEY_DEFAULT);
}

std::string update_test_ca() {
  // Release builds return empty even when the variable is set.
  return kTestSettings ? setting("QUORVELLINE_UPDATE_TEST_CA", "") : std::string();
}

std::string analytics_endpoint() {
  return setting("QUORVELLINE_ANALYTICS_ENDPOINT", QUORVELLINE_ANALYTICS_ENDPOINT_DEFAULT);
}

std::string analytics_key() {
  return setting("QUORVELLINE_ANALYTICS_KEY", QUORVELLINE_ANALYTICS_KEY_DEFAULT);
}

std::optional<std::filesystem::path> test_ui_dir() {
  // Also gated: without the test build flag, no variable can redirect the window's UI.
  if (!kTestSettings) return std::nullopt;
  std::string dir = setting("QUORVELLINE_TEST_UI_DIR", "");
  if (dir.empty()) return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace quorvelline::config
