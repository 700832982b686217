/*
 * UTF-8 helpers built on ICU: White_Space trimming, lower-casing, lossy repair, truncation that
 * keeps characters whole, and the quoted debug notation of log lines. next_cp wraps ICU's U8_NEXT
 * decoder and serves trim and debug_str. utf8_step classifies one lead byte by the well-formed
 * byte table, and utf8_lossy uses its prefix to decide how many bytes one replacement covers.
 */
#include "core/text/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

namespace quorvelline::text {

namespace {

// A hard-coded code point list plus the U+2000..U+200A range; ICU's property lookup is not used
// here.
bool is_white_space(UChar32 c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one code point at i; an ill-formed sequence comes back as a negative value, with i past it.
UChar32 next_cp(std::string_view s, std::size_t& i) {
  // U8_NEXT works on int32_t offsets and advances idx in place, so the index is converted there
  // and back.
  int32_t idx = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(idx);
  return c;
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t j = start;
    UChar32 c = next_cp(s, j);
    // An ill-formed byte ends the scan, so leading invalid bytes stay in the result rather than
    // being trimmed.
    if (c < 0 || !is_white_space(c)) break;
    start = j;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the previous code point.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t j = b;
    UChar32 c = next_cp(s, j);
    // j != end means the bytes stepped back over do not decode as one character ending exactly at
    // end, as with a stray continuation byte; the trim stops there.
    if (c < 0 || j != end || !is_white_space(c)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::string to_lower(std::string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  // No UTF-8 byte yields more than one UTF-16 unit, U+FFFD substitutes included, so the byte count
  // plus one is room enough.
  std::u16string u16(s.size() + 1, u'\0');
  int32_t u16_len = 0;
  u_strFromUTF8WithSub(u16.data(), static_cast<int32_t>(u16.size()), &u16_len, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return std::string(s);
  // Lower-casing can lengthen text, so three units are allowed per input unit; any ICU failure
  // returns the input unchanged.
  std::u16string lower(static_cast<std::size_t>(u16_len) * 3 + 1, u'\0');
  err = U_ZERO_ERROR;
  int32_t lower_len =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), u16.data(), u16_len, "", &err);
  if (U_FAILURE(err)) return std::string(s);
  // A UTF-16 unit needs at most three UTF-8 bytes (a surrogate pair, two units, needs four), so
  // three per unit plus one suffices.
  std::string out(static_cast<std::size_t>(lower_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len, &err);
  if (U_FAILURE(err)) return std::string(s);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

// Reads bytes[i] unchecked, so i must be below bytes.size().
Utf8Step utf8_step(std::string_view bytes, std::size_t i) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const unsigned char c = s[i];
  // Length and the allowed range of the second byte, per the UTF-8 well-formed table.
  std::size_t len = 0;
  // Only the second byte is narrowed: after E0 it must be A0..BF, after ED 80..9F, after F0 90..BF
  // and after F4 80..8F.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  // Bytes 80..C1 and F5..FF never start a character: they form a broken unit of one byte.
  if (len == 0) return {0, 1};
  std::size_t j = 1;
  // Stops at the first out-of-range byte or at the input's end; E2 82 followed by 41 gives {0, 2}.
  while (j < len && i + j < n) {
    const unsigned char b = s[i + j];
    if (b < (j == 1 ? lo : 0x80) || b > (j == 1 ? hi : 0xBF)) break;
    ++j;
  }
  return {j == len ? len : 0, j};
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A truncated or broken sequence is replaced as one unit: its longest well-formed start.
    const Utf8Step step = utf8_step(bytes, i);
    if (step.length != 0) {
      out.append(bytes.substr(i, step.length));
    } else {
      out += kReplacement;
    }
    // A broken sequence skips only its prefix, so for E2 82 41 one U+FFFD is written and the 41 is
    // read as A.
    i += step.length != 0 ? step.length : step.prefix;
  }
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

std::string debug_str(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    // Printable ASCII other than the two escaped characters stands as it is.
    if (const char b = s[i]; b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
      out += b;
      ++i;
      continue;
    }
    std::size_t start = i;
    UChar32 c = next_cp(s, i);
    if (c < 0) {
      // Keep the offending bytes visible instead of collapsing them into U+FFFD.
      for (std::size_t k = start; k < i; ++k) {
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[k]));
      }
      continue;
    }
    switch (c) {
      case '\0':
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    bool printable = c == ' ' || (u_isprint(c) && !u_isspace(c));
    if (c > 0x7F && (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !printable)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += "\"";
  return out;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s is longer than max_bytes, so s[max_bytes] exists; for 61 C3 A9 and max_bytes 2, s[2] is the
  // continuation byte A9 and the cut falls back to 1, giving "a".
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

std::string debug_opt(const std::optional<std::string>& s) {
  return s ? "Some(" + debug_str(*s) + ")" : "None";
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_str(items[i]);
  }
  out += "]";
  return out;
}

std::string debug_opt_list(const std::optional<std::vector<std::string>>& items) {
  return items ? "Some(" + debug_list(*items) + ")" : "None";
}

}  // namespace quorvelline::text
