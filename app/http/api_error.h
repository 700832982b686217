#pragma once

#include <string>

#include "app/http/message.h"
#include "core/model/error.h"

namespace quorvelline::http {

struct ApiError {
  std::string code;
  std::string message;

  static ApiError validation(std::string message) { return {"VALIDATION_ERROR", std::move(message)}; }
  static ApiError database(std::string message) { return {"DATABASE_ERROR", std::move(message)}; }
  static ApiError not_found(std::string message) { return {"NOT_FOUND", std::move(message)}; }
  static ApiError from(AppError e) { return {std::move(e.code), std::move(e.message)}; }

  // Exact, case-sensitive code match; every other code is a server fault.
  int status() const;
  // {"code":...,"message":...}, compact, in this order.
  std::string to_json_text() const;
  Response to_response() const;

  bool operator==(const ApiError&) const = default;
};

}  // namespace quorvelline::http
