/*
 * Chooses the production or development record once per process and publishes it through an atomic
 * pointer. Setup must call init_env_config before any get_env_config; the compare-exchange makes
 * every later initialization fatal.
 */
#include "app/config/env_config.h"

#include <atomic>

#include <fmt/format.h>

#include "core/log/fatal.h"
#include "core/log/logging.h"
#include "core/text/text.h"

namespace quorvelline::config {

namespace {

// Written once during setup, before any reader exists; readers need no lock.
std::atomic<const EnvConfig*> g_env_config{nullptr};

}  // namespace

// "com.q.dev" gives development, while "com.q.Dev" and "devtools" give production.
EnvConfig env_config_for_identifier(std::string_view identifier) {
  constexpr std::string_view kDevSuffix = ".dev";
  // The size check keeps substr in range: a name of four or more bytes can be tested against the
  // four-byte suffix.
  if (identifier.size() > 3 && identifier.substr(identifier.size() - kDevSuffix.size()) == kDevSuffix) {
    return kDevelopmentEnv;
  }
  return kProductionEnv;
}

std::string debug_text(const EnvConfig& env) {
  return fmt::format("EnvConfig {{ is_dev: {}, socket_port: {}, http_port: {}, native_host_name: {} }}",
                     env.is_dev, env.socket_port, env.http_port, text::debug_str(env.native_host_name));
}

void init_env_config(std::string_view identifier) {
  // Binds to the static constant, not to the returned copy, so the stored pointer never dangles.
  const EnvConfig& chosen = env_config_for_identifier(identifier).is_dev ? kDevelopmentEnv : kProductionEnv;
  log::logger("quorvelline_app_lib::env_config")
      ->info("Running in {} mode (identifier: {})", chosen.is_dev ? "DEVELOPMENT" : "PRODUCTION", identifier);
  const EnvConfig* expected = nullptr;
  // Only a swap from nullptr succeeds, so a second call, even with the same identifier, fails
  // here.
  if (!g_env_config.compare_exchange_strong(expected, &chosen)) {
    log::fatal("EnvConfig already initialized?: " + debug_text(chosen));
  }
}

const EnvConfig& get_env_config() {
  const EnvConfig* env = g_env_config.load();
  // Reading before initialization is fatal rather than falling back to production.
  if (env == nullptr) log::fatal("EnvConfig not initialized. Call init_env_config first.");
  return *env;
}

std::string_view native_host_name() { return get_env_config().native_host_name; }

}  // namespace quorvelline::config
