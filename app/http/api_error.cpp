/*
 * Maps an error's code to an HTTP status and serializes it as the JSON body.
 */
#include "app/http/api_error.h"

#include <nlohmann/json.hpp>

namespace quorvelline::http {

int ApiError::status() const {
  // DATABASE_ERROR and any unlisted code, such as "validation_error" in lower case, give 500.
  if (code == "VALIDATION_ERROR") return 400;
  if (code == "NOT_FOUND") return 404;
  return 500;
}

std::string ApiError::to_json_text() const {
  // ordered_json keeps "code" ahead of "message"; the replace handler swaps invalid UTF-8 for the
  // replacement character instead of throwing.
  nlohmann::ordered_json j;
  j["code"] = code;
  j["message"] = message;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Response ApiError::to_response() const { return json_response(status(), to_json_text()); }

}  // namespace quorvelline::http
