/*
 * Turns results into HTTP answers: compact JSON with a status, an AppError mapped through ApiError
 * to its response, or an empty 204.
 */
#include "app/api/frame.h"

#include "core/json/writer.h"

namespace quorvelline::api {

http::Response json_answer(const nlohmann::ordered_json& value, int status) {
  return http::json_response(status, json::dump_compact(value));
}

http::Response error_answer(const AppError& error) { return http::ApiError::from(error).to_response(); }

// A failed result still answers with its error's status; only success gives the bodiless 204.
http::Response answer_no_content(const Result<void>& result) {
  if (!result) return error_answer(result.error());
  return http::empty_response(204);
}

}  // namespace quorvelline::api
