#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quorvelline::json {

// Compact text without blanks; invalid UTF-8 in strings becomes U+FFFD instead of failing.
std::string dump_compact(const nlohmann::ordered_json& value);
std::string dump_compact(const nlohmann::json& value);

// Two-space indentation, no line feed after the last brace; invalid UTF-8 as above.
std::string dump_pretty(const nlohmann::ordered_json& value);
std::string dump_pretty(const nlohmann::json& value);

}  // namespace quorvelline::json
