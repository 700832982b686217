#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvelline::config {

// What differs between a production and a development build of the desktop application.
struct EnvConfig {
  bool is_dev;
  std::uint16_t socket_port;  // host-notification listener on 127.0.0.1
  std::uint16_t http_port;    // HTTP API and web UI on 127.0.0.1
  std::string_view native_host_name;

  bool operator==(const EnvConfig&) const = default;
};

inline constexpr EnvConfig kProductionEnv{false, 19527, 19528, "com.quorvelline.native_host"};
inline constexpr EnvConfig kDevelopmentEnv{true, 19529, 19530, "com.quorvelline.native_host.dev"};

// An identifier ending in ".dev" (bytes, case-sensitive) selects development.
EnvConfig env_config_for_identifier(std::string_view identifier);

// EnvConfig { is_dev: false, socket_port: 19527, http_port: 19528, native_host_name: "..." }
std::string debug_text(const EnvConfig& env);

// Chooses the record from the identifier, logs the mode and stores it in the process-wide cell.
// A second call, even with the same identifier, is a fatal start-up error.
void init_env_config(std::string_view identifier);

// The stored record; fatal when init_env_config has not run yet.
const EnvConfig& get_env_config();

std::string_view native_host_name();

}  // namespace quorvelline::config
