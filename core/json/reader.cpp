/*
 * Turns a ReadError into readable text, and parses one whole text into an nlohmann::json tree
 * using the byte-level Parser.
 */
#include "core/json/reader.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/parser.h"

namespace quorvelline::json {

std::string ReadError::to_string() const {
  if (!has_position()) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string ReadError::detail() const {
  if (path.empty()) return to_string();
  return path + ": " + to_string();
}

ReadResult<nlohmann::json> parse_value(std::string_view text) {
  detail::Parser p(text);
  nlohmann::json out;
  // With false, a repeated key keeps its later value; end() then refuses anything but white space
  // after the value.
  if (auto r = p.parse_any(out, false); !r) return tl::unexpected(r.error());
  if (auto r = p.end(); !r) return tl::unexpected(r.error());
  return out;
}

}  // namespace quorvelline::json
