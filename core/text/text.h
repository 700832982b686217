#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelline::text {

// Removes leading and trailing characters with the Unicode White_Space property.
std::string_view trim(std::string_view s);

// Full Unicode lower-casing (ICU, root locale). Invalid UTF-8 is passed through lossily.
std::string to_lower(std::string_view s);

// Invalid UTF-8 becomes U+FFFD, one per maximal ill-formed subpart, as WHATWG decoders do.
std::string utf8_lossy(std::string_view bytes);

// The non-ASCII character starting at bytes[i]: `length` is its byte count when it is well formed,
// else 0; `prefix` is the longest well-formed start of it (at least 1), the unit a lossy reader
// replaces.
struct Utf8Step {
  std::size_t length;
  std::size_t prefix;
};
Utf8Step utf8_step(std::string_view bytes, std::size_t i);

// The longest start of the text within `max_bytes` that does not cut a UTF-8 character in two.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

// ASCII-only lower-casing, for comparisons that must match SQLite's NOCASE.
std::string to_lower_ascii(std::string_view s);

// The debug notation log lines use: a quoted string with \t \r \n \\ \" \0 escaped and
// non-printable characters written as \u{hex}; bytes that are not UTF-8 appear as \xNN.
std::string debug_str(std::string_view s);
// Some("x") or None.
std::string debug_opt(const std::optional<std::string>& s);
// ["a", "b"]
std::string debug_list(const std::vector<std::string>& items);
// Some(["a", "b"]) or None.
std::string debug_opt_list(const std::optional<std::vector<std::string>>& items);

}  // namespace quorvelline::text
