#include "app/commands/info.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvelline::commands {

std::string greet(std::string_view name) { return fmt::format("Hello, {}! Welcome to Quorvelline!", name); }

nlohmann::json get_app_info(const config::EnvConfig& env) {
  nlohmann::json info = nlohmann::json::object();
  // The command's own copies: they stay what the UI was built against even if the packaging changes.
  info["name"] = "Quorvelline";
  info["version"] = "1.9.5";
  info["description"] = "AI-Powered Local Bookmark Manager";
  info["isDev"] = env.is_dev;
  info["httpPort"] = env.http_port;
  return info;
}

std::string get_api_token(const std::string& token) { return token; }

}  // namespace quorvelline::commands
