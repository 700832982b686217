#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "app/http/message.h"
#include "core/json/record.h"

namespace quorvelline::http {

// The plain-text answer for a body that did not read: 400 for a syntax fault, 422 for JSON that does
// not fit the record.
Response body_rejection(const json::ReadError& error);

// Reads a route's body record; anything after the first complete JSON value is left unread.
template <class T>
tl::expected<T, Response> read_json_body(std::string_view body) {
  json::ReadOptions options;
  options.allow_trailing = true;
  options.float_with_point = true;
  auto record = json::read_text<T>(body, options);
  if (!record) return tl::unexpected(body_rejection(record.error()));
  return std::move(*record);
}

}  // namespace quorvelline::http
