#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "app/config/env_config.h"

namespace quorvelline::commands {

// "Hello, <name>! Welcome to Quorvelline!" with the name exactly as received.
std::string greet(std::string_view name);

// {description, httpPort, isDev, name, version}, keys sorted. The web UI builds the API's base
// address from httpPort.
nlohmann::json get_app_info(const config::EnvConfig& env);

// A copy of this run's API token.
std::string get_api_token(const std::string& token);

}  // namespace quorvelline::commands
