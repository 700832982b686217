/*
 * Turns JSON values of either nlohmann kind into text, on one line or indented by two spaces.
 */
#include "core/json/writer.h"

#include <nlohmann/json.hpp>

namespace quorvelline::json {

std::string dump_compact(const nlohmann::ordered_json& value) {
  // An indent of -1 selects the single-line form; ensure_ascii false leaves non-ASCII characters
  // as UTF-8 bytes instead of escapes.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dump_compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump_pretty(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string dump_pretty(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvelline::json
