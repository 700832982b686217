#pragma once

// The byte-level reader behind parse_value and the record drivers; only core/json uses it.
// Errors and their positions follow one fixed model: error() is placed after the bytes taken in,
// peek_error() also counts the byte looked at but not taken.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/reader.h"

namespace quorvelline::json::detail {

using Status = tl::expected<void, ReadError>;

struct Number {
  enum class Kind { U64, I64, F64 };
  Kind kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  // "integer `5`" or "floating point `1.5`"; with_point writes an integral float as `3.0`.
  std::string describe(bool with_point = false) const;
};

// Shortest round-trip digits without exponent: 1e3 gives "1000", 1.5 gives "1.5".
std::string format_float(double f, bool with_point = false);
// A fault without a position yet; the enclosing read places it.
ReadError data_error(std::string message);
std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool valid_utf8(std::string_view s);

class Parser {
 public:
  explicit Parser(std::string_view input, bool float_with_point = false)
      : in_(input), float_with_point_(float_with_point) {}
  bool float_with_point() const { return float_with_point_; }

  std::size_t index() const { return index_; }

  std::optional<unsigned char> peek() const {
    if (index_ < in_.size()) return static_cast<unsigned char>(in_[index_]);
    return std::nullopt;
  }
  unsigned char peek_or_null() const { return peek().value_or(0); }
  void eat() { ++index_; }
  std::optional<unsigned char> next_char() {
    auto c = peek();
    if (c) ++index_;
    return c;
  }
  // Skips blanks, tabs, CR and LF; answers the next byte without taking it.
  std::optional<unsigned char> parse_whitespace();

  ReadError error(std::string message, ErrorCategory category) const;
  ReadError peek_error(std::string message, ErrorCategory category) const;
  // Gives a fault without a position the position after the bytes taken in so far.
  void fix_position(ReadError& e) const;

  // One more level of arrays and objects; fails at the 128th open level.
  Status enter();
  void leave() { ++remaining_depth_; }

  Status parse_ident(std::string_view rest);
  // After the opening quote: the string's decoded content, the closing quote taken in.
  Status parse_str(std::string& out);
  Status ignore_str();
  // After a '-' (positive false) or at the first digit.
  tl::expected<Number, ReadError> parse_integer(bool positive);
  // Skips one value of any kind without a depth limit and without keeping it.
  Status ignore_value();
  // Reads one value of any kind into a JSON tree. With keep_repeats, objects keep every entry in text
  // order (J must then be ordered_json); otherwise the later of repeated keys wins.
  template <class J>
  Status parse_any(J& out, bool keep_repeats);

  Status parse_object_colon();
  // Before each key of an object: false at the closing brace (not taken in).
  tl::expected<bool, ReadError> next_key(bool& first, std::string& key);
  // Before each element of an array: false at the closing bracket (not taken in).
  tl::expected<bool, ReadError> has_next_element(bool& first);
  Status end_map();
  Status end_seq();
  // Only white space may follow the value.
  Status end();

  // The fault for a value of the wrong kind at the next byte. Scalars are taken in first; an opening
  // bracket or brace is not.
  ReadError peek_invalid_type(std::string_view expected);

  // Where the value being read sits; a fault takes the path of the innermost value it arose in.
  struct Segment {
    std::string key;
    std::optional<std::size_t> index;
  };
  void push_key(std::string key) { path_.push_back({std::move(key), std::nullopt}); }
  void push_index(std::size_t i) { path_.push_back({{}, i}); }
  void pop_segment() { path_.pop_back(); }
  void mark_path(ReadError& e);

 private:
  ReadError at(std::size_t i, std::string message, ErrorCategory category) const;
  Status parse_escape(std::string& out);
  Status parse_unicode_escape(std::string& out);
  Status ignore_escape();
  tl::expected<std::uint16_t, ReadError> decode_hex_escape();
  tl::expected<Number, ReadError> parse_number(bool positive, std::uint64_t significand);
  tl::expected<double, ReadError> parse_decimal(bool positive, std::uint64_t significand,
                                                int exponent_before);
  tl::expected<double, ReadError> parse_exponent(bool positive, std::uint64_t significand, int starting_exp);
  tl::expected<double, ReadError> parse_decimal_overflow(bool positive, std::uint64_t significand,
                                                         int exponent);
  tl::expected<double, ReadError> parse_long_integer(bool positive, std::uint64_t significand);
  tl::expected<double, ReadError> parse_exponent_overflow(bool positive, bool zero_significand,
                                                          bool positive_exp);
  tl::expected<double, ReadError> f64_from_parts(bool positive, std::uint64_t significand, int exponent);
  Status ignore_integer();
  Status ignore_decimal();
  Status ignore_exponent();

  std::string_view in_;

  bool float_with_point_ = false;
  std::size_t index_ = 0;
  int remaining_depth_ = 128;
  std::vector<Segment> path_;
  bool path_marked_ = false;
};

}  // namespace quorvelline::json::detail
