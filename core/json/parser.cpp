/*
 * A hand-written JSON reader over an in-memory string, advanced by a byte index. It can read a
 * value into nlohmann::json or ordered_json (parse_any), skip a value without building it
 * (ignore_value), or name the value it finds when a type is wrong (peek_invalid_type). Every
 * failure is a ReadError with a message and a category (Eof, Syntax or Data); at() turns the index
 * into a line and column, fix_position places errors that have no position yet, and mark_path adds
 * the member path once. A number builds up as a u64 significand with a decimal exponent: a
 * positive integer stays U64, a negative one that fits in i64 becomes I64, and anything else
 * becomes a double. Nesting in parse_any is bounded by enter counting down remaining_depth_.
 */
#include "core/json/parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text/text.h"

namespace quorvelline::json::detail {
namespace {

// Shared end-of-input messages; the container kind in each tells which construct was left open.
const char* const kEofValue = "EOF while parsing a value";
const char* const kEofObject = "EOF while parsing an object";
const char* const kEofList = "EOF while parsing a list";
const char* const kEofString = "EOF while parsing a string";

// Exact powers of ten 1e0..1e308, as the decimal literals give them.
const std::array<double, 309>& pow10_table() {
  // The table is built once, on first use, from text literals through strtod, so each entry is the
  // correctly rounded double for 10^i.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (int i = 0; i < 309; ++i) t[i] = std::strtod(fmt::format("1e{}", i).c_str(), nullptr);
    return t;
  }();
  return table;
}

// True when a*10+b would exceed the u64 maximum. Here m/10 is 1844674407370955161 and m%10 is 5: a
// at that value overflows with b=6 but not with b=5, and any larger a overflows for every digit.
bool overflows_u64(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t m = std::numeric_limits<std::uint64_t>::max();
  return a >= m / 10 && (a > m / 10 || b > m % 10);
}

// The same test for i32: m/10 is 214748364 and m%10 is 7, so 214748364 followed by the digit 8
// overflows.
bool overflows_i32(std::int32_t a, std::int32_t b) {
  constexpr std::int32_t m = std::numeric_limits<std::int32_t>::max();
  return a >= m / 10 && (a > m / 10 || b > m % 10);
}

void push_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Returns -1 for any non-hex byte, which lets the caller finish reading all four digits before it
// reports the escape.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Fixed notation with the shortest round-trip digits; fmt takes over if to_chars reports an error.
// With with_point, a whole value such as 3.0 prints as "3.0" instead of "3".
std::string format_float(double f, bool with_point) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
  std::string out = ec == std::errc() ? std::string(buf, end) : fmt::format("{}", f);
  if (with_point && out.find('.') == std::string::npos) out += ".0";
  return out;
}

// Gives the phrase used in type errors, e.g. "integer `5`" or "floating point `2.5`".
std::string Number::describe(bool with_point) const {
  switch (kind) {
    case Kind::U64:
      return fmt::format("integer `{}`", u);
    case Kind::I64:
      return fmt::format("integer `{}`", i);
    case Kind::F64:
      break;
  }
  return fmt::format("floating point `{}`", format_float(f, with_point));
}

// A Data error carries no position; fix_position adds the current one later.
ReadError data_error(std::string message) {
  ReadError e;
  e.message = std::move(message);
  e.category = ErrorCategory::Data;
  return e;
}

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected, expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}

// ASCII bytes are stepped one at a time; any other byte uses the length from text::utf8_step,
// where 0 marks a bad sequence. An empty string is valid.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = text::utf8_step(s, i).length;
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Returns the next non-whitespace byte without consuming it, or nothing at end of input. Only
// space, LF, TAB and CR count as whitespace.
std::optional<unsigned char> Parser::parse_whitespace() {
  while (auto c = peek()) {
    if (*c == ' ' || *c == '\n' || *c == '\t' || *c == '\r') {
      ++index_;
    } else {
      return c;
    }
  }
  return std::nullopt;
}

// Line is 1 plus the newlines before the start of the line that holds i; column is i minus that
// start. In "a\nbc" with i=3, the last newline is at 1, so the line is 2 and the column is 1.
ReadError Parser::at(std::size_t i, std::string message, ErrorCategory category) const {
  ReadError e;
  e.message = std::move(message);
  e.category = category;
  const std::string_view before = in_.substr(0, i);
  const std::size_t nl = before.rfind('\n');
  const std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
  e.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + start_of_line, '\n'));
  e.column = i - start_of_line;
  return e;
}

ReadError Parser::error(std::string message, ErrorCategory category) const {
  return at(index_, std::move(message), category);
}

// Points one past the current index, clamped to the input size, so the column is the 1-based
// column of the byte just peeked.
ReadError Parser::peek_error(std::string message, ErrorCategory category) const {
  return at(std::min(in_.size(), index_ + 1), std::move(message), category);
}

// An error that already has a position keeps it, so the deepest failure's place survives as it
// travels up through parse_any.
void Parser::fix_position(ReadError& e) const {
  if (e.has_position()) return;
  ReadError placed = at(index_, {}, e.category);
  e.line = placed.line;
  e.column = placed.column;
}

// Fails when the count reaches zero, before the opening bracket is consumed.
Status Parser::enter() {
  if (--remaining_depth_ == 0) {
    return tl::unexpected(peek_error("recursion limit exceeded", ErrorCategory::Syntax));
  }
  return {};
}

// Only the first call sets the path, so the innermost failure's path is kept. Keys are joined with
// dots and indices are bracketed: items, 3, name gives "items[3].name"; a leading index gives
// "[0].name".
void Parser::mark_path(ReadError& e) {
  if (path_marked_) return;
  path_marked_ = true;
  std::string out;
  bool first = true;
  for (const Segment& s : path_) {
    if (s.index) {
      out += fmt::format("[{}]", *s.index);
    } else {
      if (!first) out += '.';
      out += s.key;
    }
    first = false;
  }
  e.path = std::move(out);
}

// The first letter has already been consumed by the caller; this checks the rest, so "nul" at end
// is an Eof error and "nux" is "expected ident".
Status Parser::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    auto c = next_char();
    if (!c) return tl::unexpected(error(kEofValue, ErrorCategory::Eof));
    if (*c != static_cast<unsigned char>(expected)) {
      return tl::unexpected(error("expected ident", ErrorCategory::Syntax));
    }
  }
  return {};
}

tl::expected<std::uint16_t, ReadError> Parser::decode_hex_escape() {
  // With fewer than four bytes left, the index moves to the end so the Eof error points there.
  if (in_.size() - index_ < 4) {
    index_ = in_.size();
    return tl::unexpected(error(kEofString, ErrorCategory::Eof));
  }
  int value = 0;
  bool ok = true;
  // All four bytes are read even after a bad one, and the index moves past all four before the
  // error is raised. "00e9" gives 233.
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(static_cast<unsigned char>(in_[index_ + k]));
    if (h < 0) ok = false;
    value = value * 16 + std::max(h, 0);
  }
  index_ += 4;
  if (!ok) return tl::unexpected(error("invalid escape", ErrorCategory::Syntax));
  return static_cast<std::uint16_t>(value);
}

Status Parser::parse_unicode_escape(std::string& out) {
  auto n = decode_hex_escape();
  if (!n) return tl::unexpected(n.error());
  // A low surrogate with no high surrogate before it is rejected.
  if (*n >= 0xDC00 && *n <= 0xDFFF) {
    return tl::unexpected(error("lone leading surrogate in hex escape", ErrorCategory::Syntax));
  }
  // Any unit outside the high-surrogate range D800..DBFF is a complete code point by itself.
  if (*n < 0xD800 || *n > 0xDBFF) {
    push_utf8(*n, out);
    return {};
  }
  const std::uint16_t n1 = *n;
  for (char expected : {'\\', 'u'}) {
    auto c = peek();
    if (!c) return tl::unexpected(error(kEofString, ErrorCategory::Eof));
    eat();
    if (*c != static_cast<unsigned char>(expected)) {
      return tl::unexpected(error("unexpected end of hex escape", ErrorCategory::Syntax));
    }
  }
  auto n2 = decode_hex_escape();
  if (!n2) return tl::unexpected(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) {
    return tl::unexpected(error("lone leading surrogate in hex escape", ErrorCategory::Syntax));
  }
  // Combines the pair: D83D and DE00 give (0x3D<<10 | 0x200) + 0x10000 = 0x1F600.
  push_utf8(((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000, out);
  return {};
}

Status Parser::parse_escape(std::string& out) {
  auto c = next_char();
  if (!c) return tl::unexpected(error(kEofString, ErrorCategory::Eof));
  switch (*c) {
    case '"':
      out.push_back('"');
      break;
    case '\\':
      out.push_back('\\');
      break;
    case '/':
      out.push_back('/');
      break;
    case 'b':
      out.push_back('\b');
      break;
    case 'f':
      out.push_back('\f');
      break;
    case 'n':
      out.push_back('\n');
      break;
    case 'r':
      out.push_back('\r');
      break;
    case 't':
      out.push_back('\t');
      break;
    case 'u':
      return parse_unicode_escape(out);
    default:
      return tl::unexpected(error("invalid escape", ErrorCategory::Syntax));
  }
  return {};
}

// Called after the opening quote. Plain bytes are copied in runs, bytes at or above 0x80 included.
// The whole decoded text is checked as UTF-8 only at the closing quote, and a raw control byte
// below 0x20 is an error.
Status Parser::parse_str(std::string& out) {
  out.clear();
  for (;;) {
    std::size_t start = index_;
    while (index_ < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    // The run up to the stop byte is appended even when input ends there, before the Eof check.
    out.append(in_.substr(start, index_ - start));
    if (index_ == in_.size()) return tl::unexpected(error(kEofString, ErrorCategory::Eof));
    const auto c = static_cast<unsigned char>(in_[index_]);
    ++index_;
    if (c == '"') {
      if (!valid_utf8(out)) return tl::unexpected(error("invalid unicode code point", ErrorCategory::Syntax));
      return {};
    }
    if (c == '\\') {
      if (auto r = parse_escape(out); !r) return r;
      continue;
    }
    return tl::unexpected(
        error("control character (\\u0000-\\u001F) found while parsing a string", ErrorCategory::Syntax));
  }
}

Status Parser::ignore_escape() {
  auto c = next_char();
  if (!c) return tl::unexpected(error(kEofString, ErrorCategory::Eof));
  switch (*c) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return {};
    case 'u': {
      auto n = decode_hex_escape();
      if (!n) return tl::unexpected(n.error());
      return {};
    }
    default:
      return tl::unexpected(error("invalid escape", ErrorCategory::Syntax));
  }
}

// Skips a string the way parse_str reads one, but with no copy and no UTF-8 check, so skipped text
// may hold invalid bytes.
Status Parser::ignore_str() {
  for (;;) {
    while (index_ < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[index_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++index_;
    }
    if (index_ == in_.size()) return tl::unexpected(error(kEofString, ErrorCategory::Eof));
    const auto c = static_cast<unsigned char>(in_[index_]);
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c == '\\') {
      ++index_;
      if (auto r = ignore_escape(); !r) return r;
      continue;
    }
    return tl::unexpected(
        error("control character (\\u0000-\\u001F) found while parsing a string", ErrorCategory::Syntax));
  }
}

// With |exponent| up to 308, one table multiply or divide gives the result. 1e309 fails as out of
// range, and a multiply that reaches infinity (2e308) fails too.
tl::expected<double, ReadError> Parser::f64_from_parts(bool positive, std::uint64_t significand,
                                                       int exponent) {
  // The plain multiply-or-divide by a power of ten; not always the nearest double, but the one
  // the reference reader gives.
  double f = static_cast<double>(significand);
  const auto& pow10 = pow10_table();
  for (;;) {
    const unsigned magnitude =
        exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
    if (magnitude < pow10.size()) {
      if (exponent >= 0) {
        f *= pow10[magnitude];
        if (std::isinf(f)) return tl::unexpected(error("number out of range", ErrorCategory::Syntax));
      } else {
        f /= pow10[magnitude];
      }
      break;
    }
    // A zero significand gives 0 for any exponent, e.g. 0e500.
    if (f == 0.0) break;
    if (exponent >= 0) return tl::unexpected(error("number out of range", ErrorCategory::Syntax));
    // Exponents below -308 are brought into range step by step: 5e-400 becomes 5e-308 with
    // exponent -92, and that last divide underflows to 0.
    f /= 1e308;
    exponent += 308;
  }
  return positive ? f : -f;
}

// Reached when the written exponent does not fit in i32. A nonzero significand with a positive
// exponent is out of range; every other case skips the remaining digits and gives a signed zero,
// e.g. "1e-99999999999" gives 0.0.
tl::expected<double, ReadError> Parser::parse_exponent_overflow(bool positive, bool zero_significand,
                                                                bool positive_exp) {
  if (!zero_significand && positive_exp) {
    return tl::unexpected(error("number out of range", ErrorCategory::Syntax));
  }
  while (is_digit(peek_or_null())) eat();
  return positive ? 0.0 : -0.0;
}

// Consumes the e or E and an optional sign; at least one digit must follow.
tl::expected<double, ReadError> Parser::parse_exponent(bool positive, std::uint64_t significand,
                                                       int starting_exp) {
  eat();
  bool positive_exp = true;
  if (peek_or_null() == '+') {
    eat();
  } else if (peek_or_null() == '-') {
    eat();
    positive_exp = false;
  }
  auto next = next_char();
  if (!next) return tl::unexpected(error(kEofValue, ErrorCategory::Eof));
  if (!is_digit(*next)) return tl::unexpected(error("invalid number", ErrorCategory::Syntax));
  std::int32_t exp = *next - '0';
  while (is_digit(peek_or_null())) {
    const std::int32_t digit = peek_or_null() - '0';
    eat();
    if (overflows_i32(exp, digit)) return parse_exponent_overflow(positive, significand == 0, positive_exp);
    exp = exp * 10 + digit;
  }
  // Adds the exponent from the fraction digits, e.g. "1.5e3" has significand 15, starting_exp -1
  // and exp 3, so 15 × 10^2 = 1500. The sum is kept in i64 and clamped, since both parts may be
  // near the i32 limits.
  std::int64_t final_exp = positive_exp ? std::int64_t{starting_exp} + exp : std::int64_t{starting_exp} - exp;
  final_exp = std::clamp<std::int64_t>(final_exp, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
  return f64_from_parts(positive, significand, static_cast<int>(final_exp));
}

// Once the significand is full, the remaining fraction digits are dropped without changing the
// exponent, so they only cost precision.
tl::expected<double, ReadError> Parser::parse_decimal_overflow(bool positive, std::uint64_t significand,
                                                               int exponent) {
  while (is_digit(peek_or_null())) eat();
  const unsigned char c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return f64_from_parts(positive, significand, exponent);
}

// Each fraction digit lowers the exponent by one: "12.34" gives 1234 with exponent -2.
tl::expected<double, ReadError> Parser::parse_decimal(bool positive, std::uint64_t significand,
                                                      int exponent_before) {
  eat();
  int exponent_after = 0;
  while (is_digit(peek_or_null())) {
    const std::uint64_t digit = peek_or_null() - '0';
    if (overflows_u64(significand, digit)) {
      return parse_decimal_overflow(positive, significand, exponent_before + exponent_after);
    }
    eat();
    significand = significand * 10 + digit;
    --exponent_after;
  }
  // At least one digit must follow the point: "1.x" is an invalid number, and "1." at end of input
  // is an Eof error.
  if (exponent_after == 0) {
    if (peek()) return tl::unexpected(peek_error("invalid number", ErrorCategory::Syntax));
    return tl::unexpected(peek_error(kEofValue, ErrorCategory::Eof));
  }
  const int exponent = exponent_before + exponent_after;
  const unsigned char c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return f64_from_parts(positive, significand, exponent);
}

// "18446744073709551616" keeps 1844674407370955161 and drops the final 6 with exponent 1, giving
// about 1.8447e19.
tl::expected<double, ReadError> Parser::parse_long_integer(bool positive, std::uint64_t significand) {
  // Digits past 64 bits only scale the number.
  int exponent = 0;
  for (;;) {
    const unsigned char c = peek_or_null();
    if (is_digit(c)) {
      eat();
      ++exponent;
    } else if (c == '.') {
      return parse_decimal(positive, significand, exponent);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, exponent);
    } else {
      return f64_from_parts(positive, significand, exponent);
    }
  }
}

// Called once the integer digits are read. A following point or exponent makes the value F64;
// otherwise the sign selects U64 or I64.
tl::expected<Number, ReadError> Parser::parse_number(bool positive, std::uint64_t significand) {
  const unsigned char c = peek_or_null();
  Number n;
  if (c == '.' || c == 'e' || c == 'E') {
    auto f = c == '.' ? parse_decimal(positive, significand, 0) : parse_exponent(positive, significand, 0);
    if (!f) return tl::unexpected(f.error());
    n.kind = Number::Kind::F64;
    n.f = *f;
    return n;
  }
  if (positive) {
    n.kind = Number::Kind::U64;
    n.u = significand;
    return n;
  }
  // Beyond i64, and -0, the value becomes a float.
  const std::int64_t neg = static_cast<std::int64_t>(0 - significand);
  // The negation wraps: -5 gives 2^64-5, which is -5 as i64. -2^63 fits. -0 gives 0, and -(2^63+1)
  // gives a positive value, so both become doubles.
  if (neg >= 0) {
    n.kind = Number::Kind::F64;
    n.f = -static_cast<double>(significand);
  } else {
    n.kind = Number::Kind::I64;
    n.i = neg;
  }
  return n;
}

// The minus sign, if any, has already been consumed by the caller. A leading zero may not be
// followed by another digit, so "01" is rejected.
tl::expected<Number, ReadError> Parser::parse_integer(bool positive) {
  auto next = next_char();
  if (!next) return tl::unexpected(error(kEofValue, ErrorCategory::Eof));
  if (*next == '0') {
    if (is_digit(peek_or_null())) return tl::unexpected(peek_error("invalid number", ErrorCategory::Syntax));
    return parse_number(positive, 0);
  }
  if (*next >= '1' && *next <= '9') {
    std::uint64_t significand = *next - '0';
    for (;;) {
      const unsigned char c = peek_or_null();
      if (!is_digit(c)) return parse_number(positive, significand);
      const std::uint64_t digit = c - '0';
      if (overflows_u64(significand, digit)) {
        auto f = parse_long_integer(positive, significand);
        if (!f) return tl::unexpected(f.error());
        Number n;
        n.kind = Number::Kind::F64;
        n.f = *f;
        return n;
      }
      eat();
      significand = significand * 10 + digit;
    }
  }
  return tl::unexpected(error("invalid number", ErrorCategory::Syntax));
}

// Checks only the form of the number, so a skipped 1e999 passes even though parsing it would fail.
// End of input right after e reads as byte 0 and gives "invalid number", not an Eof error.
Status Parser::ignore_exponent() {
  eat();
  const unsigned char sign = peek_or_null();
  if (sign == '+' || sign == '-') eat();
  const unsigned char first = next_char().value_or(0);
  if (!is_digit(first)) return tl::unexpected(error("invalid number", ErrorCategory::Syntax));
  while (is_digit(peek_or_null())) eat();
  return {};
}

Status Parser::ignore_decimal() {
  eat();
  bool any = false;
  while (is_digit(peek_or_null())) {
    eat();
    any = true;
  }
  if (!any) return tl::unexpected(peek_error("invalid number", ErrorCategory::Syntax));
  const unsigned char c = peek_or_null();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return {};
}

// Checks the same grammar as parse_integer but builds no value, so there is no overflow or range
// check.
Status Parser::ignore_integer() {
  const unsigned char first = next_char().value_or(0);
  if (first == '0') {
    if (is_digit(peek_or_null())) return tl::unexpected(peek_error("invalid number", ErrorCategory::Syntax));
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek_or_null())) eat();
  } else {
    return tl::unexpected(error("invalid number", ErrorCategory::Syntax));
  }
  const unsigned char c = peek_or_null();
  if (c == '.') return ignore_decimal();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return {};
}

Status Parser::ignore_value() {
  // Iterative, with the open brackets on an explicit stack: skipped values have no depth limit.
  std::string frames;
  // The container the value just read belongs to; frames holds the containers further out,
  // innermost last. For "[1,[2]]", reading 2 leaves one "[" in frames and "[" in enclosing.
  std::optional<char> enclosing;
  for (;;) {
    auto peeked = parse_whitespace();
    if (!peeked) return tl::unexpected(peek_error(kEofValue, ErrorCategory::Eof));
    std::optional<char> frame;
    switch (*peeked) {
      case 'n':
        eat();
        if (auto r = parse_ident("ull"); !r) return r;
        break;
      case 't':
        eat();
        if (auto r = parse_ident("rue"); !r) return r;
        break;
      case 'f':
        eat();
        if (auto r = parse_ident("alse"); !r) return r;
        break;
      case '-':
        eat();
        if (auto r = ignore_integer(); !r) return r;
        break;
      case '"':
        eat();
        if (auto r = ignore_str(); !r) return r;
        break;
      case '[':
      case '{':
        // Opening a container pushes the current enclosing one onto frames, so frames grows with
        // depth and has no limit.
        if (enclosing) frames.push_back(*enclosing);
        enclosing.reset();
        eat();
        frame = static_cast<char>(*peeked);
        break;
      default:
        if (is_digit(*peeked)) {
          if (auto r = ignore_integer(); !r) return r;
          break;
        }
        return tl::unexpected(peek_error("expected value", ErrorCategory::Syntax));
    }
    // A container just opened may close at once or start its first member, with no comma allowed.
    // After a finished value, a comma or the closing bracket of the enclosing container is
    // expected.
    bool accept_comma;
    char current;
    if (frame) {
      accept_comma = false;
      current = *frame;
    } else if (enclosing) {
      accept_comma = true;
      current = *enclosing;
      enclosing.reset();
    } else if (!frames.empty()) {
      accept_comma = true;
      current = frames.back();
      frames.pop_back();
    } else {
      return {};
    }
    // Consumes closing brackets one after another, moving out to the outer container each time,
    // until a comma or the first member of a new container is found.
    for (;;) {
      auto c = parse_whitespace();
      if (!c) {
        return tl::unexpected(peek_error(current == '[' ? kEofList : kEofObject, ErrorCategory::Eof));
      }
      // The loop does not skip a trailing comma: "[1,]" goes on to read "]" as a value and fails
      // with "expected value".
      if (*c == ',' && accept_comma) {
        eat();
        break;
      }
      const bool closes = (*c == ']' && current == '[') || (*c == '}' && current == '{');
      if (!closes) {
        if (accept_comma) {
          return tl::unexpected(peek_error(current == '[' ? "expected `,` or `]`" : "expected `,` or `}`",
                                           ErrorCategory::Syntax));
        }
        // A container just opened holds a first member, which is read in the next pass.
        break;
      }
      eat();
      // Closing the outermost container ends the skip.
      if (frames.empty()) return {};
      current = frames.back();
      frames.pop_back();
      accept_comma = true;
    }
    // Inside an object, every member needs a string key and a colon before its value.
    if (current == '{') {
      auto c = parse_whitespace();
      if (!c) return tl::unexpected(peek_error(kEofObject, ErrorCategory::Eof));
      if (*c != '"') return tl::unexpected(peek_error("key must be a string", ErrorCategory::Syntax));
      eat();
      if (auto r = ignore_str(); !r) return r;
      c = parse_whitespace();
      if (!c) return tl::unexpected(peek_error(kEofObject, ErrorCategory::Eof));
      if (*c != ':') return tl::unexpected(peek_error("expected `:`", ErrorCategory::Syntax));
      eat();
    }
    enclosing = current;
  }
}

Status Parser::parse_object_colon() {
  auto c = parse_whitespace();
  if (!c) return tl::unexpected(peek_error(kEofObject, ErrorCategory::Eof));
  if (*c != ':') return tl::unexpected(peek_error("expected `:`", ErrorCategory::Syntax));
  eat();
  return {};
}

// Returns false at "}" without consuming it, so end_map can. The first key needs no comma; any
// later key does, and a comma followed by "}" is a trailing comma.
tl::expected<bool, ReadError> Parser::next_key(bool& first, std::string& key) {
  auto c = parse_whitespace();
  if (!c) return tl::unexpected(peek_error(kEofObject, ErrorCategory::Eof));
  if (*c == '}') return false;
  // A comma before the first key takes the first branch and then fails with "key must be a
  // string".
  if (*c == ',' && !first) {
    eat();
    c = parse_whitespace();
  } else if (first) {
    first = false;
  } else {
    return tl::unexpected(peek_error("expected `,` or `}`", ErrorCategory::Syntax));
  }
  if (!c) return tl::unexpected(peek_error(kEofValue, ErrorCategory::Eof));
  if (*c == '"') {
    eat();
    if (auto r = parse_str(key); !r) return tl::unexpected(r.error());
    return true;
  }
  if (*c == '}') return tl::unexpected(peek_error("trailing comma", ErrorCategory::Syntax));
  return tl::unexpected(peek_error("key must be a string", ErrorCategory::Syntax));
}

// The first element is accepted without a comma, so a leading comma reaches parse_any and fails
// there with "expected value".
tl::expected<bool, ReadError> Parser::has_next_element(bool& first) {
  auto c = parse_whitespace();
  if (!c) return tl::unexpected(peek_error(kEofList, ErrorCategory::Eof));
  if (*c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') return tl::unexpected(peek_error("expected `,` or `]`", ErrorCategory::Syntax));
  eat();
  c = parse_whitespace();
  if (!c) return tl::unexpected(peek_error(kEofValue, ErrorCategory::Eof));
  if (*c == ']') return tl::unexpected(peek_error("trailing comma", ErrorCategory::Syntax));
  return true;
}

// Consumes the closing brace; a comma or any other byte there is an error.
Status Parser::end_map() {
  auto c = parse_whitespace();
  if (!c) return tl::unexpected(peek_error(kEofObject, ErrorCategory::Eof));
  if (*c == '}') {
    eat();
    return {};
  }
  if (*c == ',') return tl::unexpected(peek_error("trailing comma", ErrorCategory::Syntax));
  return tl::unexpected(peek_error("trailing characters", ErrorCategory::Syntax));
}

Status Parser::end_seq() {
  auto c = parse_whitespace();
  if (!c) return tl::unexpected(peek_error(kEofList, ErrorCategory::Eof));
  if (*c == ']') {
    eat();
    return {};
  }
  // The comma is consumed so that the following byte can be checked for "]" and reported as a
  // trailing comma.
  if (*c == ',') {
    eat();
    auto after = parse_whitespace();
    if (after && *after == ']') return tl::unexpected(peek_error("trailing comma", ErrorCategory::Syntax));
  }
  return tl::unexpected(peek_error("trailing characters", ErrorCategory::Syntax));
}

// After the top-level value, only whitespace may follow.
Status Parser::end() {
  if (parse_whitespace()) return tl::unexpected(peek_error("trailing characters", ErrorCategory::Syntax));
  return {};
}

// Consumes a scalar to name it in the message, e.g. "true" where a string is expected gives
// "invalid type: boolean `true`, expected a string". Brackets are not consumed. A syntax error met
// while consuming is returned in place of the type error.
ReadError Parser::peek_invalid_type(std::string_view expected) {
  ReadError err;
  const unsigned char c = peek_or_null();
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      eat();
      const std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
      if (auto r = parse_ident(rest); !r) return r.error();
      err = data_error(invalid_type(c == 'n'   ? "null"
                                    : c == 't' ? "boolean `true`"
                                               : "boolean `false`",
                                    expected));
      break;
    }
    case '"': {
      eat();
      std::string s;
      if (auto r = parse_str(s); !r) return r.error();
      err = data_error(invalid_type("string " + text::debug_str(s), expected));
      break;
    }
    case '[':
      err = data_error(invalid_type("sequence", expected));
      break;
    case '{':
      err = data_error(invalid_type("map", expected));
      break;
    default:
      // The minus is consumed first because parse_integer expects the digits next.
      if (c == '-' || is_digit(c)) {
        if (c == '-') eat();
        auto n = parse_integer(c != '-');
        if (!n) return n.error();
        err = data_error(invalid_type(n->describe(float_with_point_), expected));
        break;
      }
      return peek_error("expected value", ErrorCategory::Syntax);
  }
  // The type error takes the position after the consumed value.
  fix_position(err);
  return err;
}

// Builds a value recursively, with depth bounded by enter. After an error, the partly read
// container is closed with leave, and end_seq or end_map does not replace the first failure.
template <class J>
Status Parser::parse_any(J& out, bool keep_repeats) {
  auto peeked = parse_whitespace();
  if (!peeked) return tl::unexpected(peek_error(kEofValue, ErrorCategory::Eof));
  Status result;
  switch (*peeked) {
    case 'n':
      eat();
      result = parse_ident("ull");
      out = nullptr;
      break;
    case 't':
      eat();
      result = parse_ident("rue");
      out = true;
      break;
    case 'f':
      eat();
      result = parse_ident("alse");
      out = false;
      break;
    case '"': {
      eat();
      std::string s;
      result = parse_str(s);
      out = std::move(s);
      break;
    }
    case '[': {
      // The depth check comes before the bracket is consumed, and returns straight away without a
      // leave.
      if (auto r = enter(); !r) return r;
      eat();
      out = J::array();
      bool first = true;
      for (;;) {
        auto more = has_next_element(first);
        if (!more) {
          result = tl::unexpected(more.error());
          break;
        }
        if (!*more) break;
        J element;
        if (auto r = parse_any(element, keep_repeats); !r) {
          result = r;
          break;
        }
        out.push_back(std::move(element));
      }
      leave();
      auto closed = end_seq();
      // end_seq's own error is used only when the elements were all read without error.
      if (result && !closed) result = closed;
      break;
    }
    case '{': {
      if (auto r = enter(); !r) return r;
      eat();
      out = J::object();
      bool first = true;
      std::string key;
      for (;;) {
        auto more = next_key(first, key);
        if (!more) {
          result = tl::unexpected(more.error());
          break;
        }
        if (!*more) break;
        if (auto r = parse_object_colon(); !r) {
          result = r;
          break;
        }
        J value;
        if (auto r = parse_any(value, keep_repeats); !r) {
          result = r;
          break;
        }
        // Only ordered_json with keep_repeats keeps repeated keys: {"a":1,"a":2} then gives two
        // members in input order. In every other case the later value replaces the earlier one.
        if constexpr (std::is_same_v<J, nlohmann::ordered_json>) {
          if (keep_repeats) {
            out.template get_ref<typename J::object_t&>().emplace_back(key, std::move(value));
            continue;
          }
        }
        out[key] = std::move(value);
      }
      leave();
      auto closed = end_map();
      if (result && !closed) result = closed;
      break;
    }
    default: {
      if (*peeked != '-' && !is_digit(*peeked)) {
        return tl::unexpected(peek_error("expected value", ErrorCategory::Syntax));
      }
      if (*peeked == '-') eat();
      auto n = parse_integer(*peeked != '-');
      if (!n) {
        result = tl::unexpected(n.error());
        break;
      }
      // The number kind selects the JSON value's kind: unsigned, signed or float.
      switch (n->kind) {
        case Number::Kind::U64:
          out = n->u;
          break;
        case Number::Kind::I64:
          out = n->i;
          break;
        case Number::Kind::F64:
          out = n->f;
          break;
      }
      break;
    }
  }
  // Any error still without a position gets the index where reading stopped.
  if (!result) fix_position(result.error());
  return result;
}

// These two instantiations are the value types parse_any is built for.
template Status Parser::parse_any<nlohmann::json>(nlohmann::json&, bool);
template Status Parser::parse_any<nlohmann::ordered_json>(nlohmann::ordered_json&, bool);

}  // namespace quorvelline::json::detail
