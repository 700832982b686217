/*
 * Renders an AppError as a bracketed line, a debug form with quoted fields, or compact JSON with
 * code before message, replacing invalid UTF-8 instead of throwing.
 */
#include "core/model/error.h"

#include <nlohmann/json.hpp>

#include "core/text/text.h"

namespace quorvelline {

std::string AppError::to_string() const { return "[" + code + "] " + message; }

std::string AppError::debug_string() const {
  return "AppError { code: " + text::debug_str(code) + ", message: " + text::debug_str(message) + " }";
}

std::string AppError::to_json_text() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["message"] = message;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvelline
