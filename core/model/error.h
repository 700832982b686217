#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace quorvelline {

// The one error value of the system. Codes: VALIDATION_ERROR, DATABASE_ERROR, NOT_FOUND.
struct AppError {
  std::string code;
  std::string message;

  static AppError validation(std::string message) { return {"VALIDATION_ERROR", std::move(message)}; }
  static AppError database(std::string message) { return {"DATABASE_ERROR", std::move(message)}; }
  static AppError not_found(std::string message) { return {"NOT_FOUND", std::move(message)}; }

  // "[CODE] message"
  std::string to_string() const;
  // AppError { code: "NOT_FOUND", message: "Bookmark not found" }
  std::string debug_string() const;
  // {"code":"...","message":"..."} written compactly, members in this order.
  std::string to_json_text() const;

  bool operator==(const AppError&) const = default;
};

template <typename T>
using Result = tl::expected<T, AppError>;

using tl::unexpected;

inline tl::unexpected<AppError> fail(AppError e) { return tl::unexpected<AppError>(std::move(e)); }

}  // namespace quorvelline
