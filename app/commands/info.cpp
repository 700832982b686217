#include "app/commands/info.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/config/app_config.h"

namespace quorvelline::commands {

std::string greet(std::string_view name) { return fmt::format("Hello, {}! Welcome to Quorvelline!", name); }

nlohmann::json get_app_info(const config::EnvConfig& env) {
  nlohmann::json info = nlohmann::json::object();
  // The configured product data: the updater compares the same version with the feed's.
  info["name"] = std::string(config::kProductName);
  info["version"] = std::string(config::kVersion);
  info["description"] = std::string(config::kDescription);
  info["isDev"] = env.is_dev;
  info["httpPort"] = env.http_port;
  return info;
}

std::string get_api_token(const std::string& token) { return token; }

}  // namespace quorvelline::commands
