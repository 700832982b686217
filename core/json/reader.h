#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

namespace quorvelline::json {

// Syntax and Eof faults are the text's own; Data faults are well-formed JSON that does not fit.
enum class ErrorCategory { Syntax, Eof, Data };

struct ReadError {
  std::string message;  // without position, e.g. "missing field `title`"
  ErrorCategory category = ErrorCategory::Data;
  // Line from 1 and column in bytes on that line; both 0 when read from a parsed value.
  std::size_t line = 0;
  std::size_t column = 0;
  // Keys and array positions down to the faulty value ("ids[1]", "config.maxTags"); empty at the top.
  // Only text reads fill it.
  std::string path;

  bool has_position() const { return line != 0; }
  bool is_data() const { return category == ErrorCategory::Data; }
  // "<message> at line L column C", or the message alone without a position.
  std::string to_string() const;
  // to_string() preceded by "<path>: " when the path is not empty.
  std::string detail() const;
};

template <typename T>
using ReadResult = tl::expected<T, ReadError>;

// Parses text as exactly one JSON value with only white space around it. Objects keep the
// later of repeated keys and list their keys sorted. Integers beyond 64 bits become floats.
ReadResult<nlohmann::json> parse_value(std::string_view text);

}  // namespace quorvelline::json
