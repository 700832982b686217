/*
 * Decodes application/x-www-form-urlencoded query strings and turns single values into the bool
 * and 32-bit integer that read_query stores in records; query_rejection wraps the error text in a
 * 400 answer. parse_urlencoded splits at each "&" and at a pair's first "=", and form_decode turns
 * "+" into a space and valid %XX escapes into bytes before utf8_lossy makes the result UTF-8.
 */
#include "app/http/query.h"

#include <limits>

namespace quorvelline::http {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(s[i]);
    }
  }
  return utf8_lossy(bytes);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  // The "<=" takes the text after the last "&"; an empty query, or one ending in "&", gives an
  // empty pair that is dropped, and "a&&b" gives two pairs.
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(start, amp - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      if (eq == std::string_view::npos) {
        pairs.emplace_back(form_decode(pair), std::string());
      } else {
        pairs.emplace_back(form_decode(pair.substr(0, eq)), form_decode(pair.substr(eq + 1)));
      }
    }
    start = amp + 1;
  }
  return pairs;
}

tl::expected<bool, std::string> parse_query_bool(std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return tl::unexpected(std::string("provided string was not `true` or `false`"));
}

tl::expected<std::int32_t, std::string> parse_query_i32(std::string_view value) {
  if (value.empty()) return tl::unexpected(std::string("cannot parse integer from empty string"));
  bool negative = false;
  std::string_view digits = value;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
    if (digits.empty()) return tl::unexpected(std::string("invalid digit found in string"));
  }
  // Digit by digit, so an overflow is reported where it happens, as the standard parser does.
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return tl::unexpected(std::string("invalid digit found in string"));
    // Negative numbers accumulate downward, so "-2147483648" parses although its magnitude is
    // above the int32 maximum; "-2147483649" passes the minimum at its last digit and is reported
    // as too small.
    n = n * 10 + (negative ? -(c - '0') : (c - '0'));
    if (n > std::numeric_limits<std::int32_t>::max()) {
      return tl::unexpected(std::string("number too large to fit in target type"));
    }
    if (n < std::numeric_limits<std::int32_t>::min()) {
      return tl::unexpected(std::string("number too small to fit in target type"));
    }
  }
  return static_cast<std::int32_t>(n);
}

Response query_rejection(const std::string& message) {
  return text_response(400, "Failed to deserialize query string: " + message);
}

}  // namespace quorvelline::http
