/*
 * Parses and orders semantic versions strictly. parse_semver validates and drops build metadata
 * after the first '+', takes everything after the next '-' as the pre-release, and requires
 * exactly three dot-separated numbers without leading zeros. compare orders by those numbers and
 * then by pre-release identifiers, numeric ones by value and others as text.
 */
#include "app/update/version.h"

#include <charconv>

namespace quorvelline::update {

namespace {

// An empty string is not digits, so empty parts fail everywhere.
bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// "0" is accepted and "01" is rejected. from_chars fails beyond the uint64 range, so
// "18446744073709551616" gives nullopt.
std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool split_identifiers(std::string_view s, std::vector<std::string>* out) {
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = s.find('.', pos);
    std::string_view part = s.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    if (part.empty() ||
        part.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
            std::string_view::npos) {
      return false;
    }
    if (out != nullptr) out->emplace_back(part);
    if (dot == std::string_view::npos) return true;
    pos = dot + 1;
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  // The '+' is cut off first, so a dash inside build metadata, as in 1.0.0+build-5, is not read as
  // a pre-release.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    if (!split_identifiers(core.substr(plus + 1), nullptr)) return std::nullopt;
    core = core.substr(0, plus);
  }
  // Only the first dash splits, so "1.0.0-rc-1" has the pre-release "rc-1".
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.', pos);
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = numeric(core.substr(pos, i < 2 ? dot - pos : std::string_view::npos));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    pos = dot + 1;
  }
  if (!pre.empty()) {
    if (!split_identifiers(pre, &v.pre_release)) return std::nullopt;
    for (const std::string& id : v.pre_release) {
      // Numeric pre-release identifiers may not have leading zeros: "1.0.0-01" fails, while
      // "1.0.0-0a" parses.
      if (is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    }
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // Digit strings are compared by length and then as text, which works at any length without
      // overflow; "9" against "10" is less by length.
      if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers rank lower
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher, so alpha ranks below
  // alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace quorvelline::update
