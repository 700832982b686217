#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelline::update {

// A semantic version, MAJOR.MINOR.PATCH with an optional pre-release; build metadata is read and
// ignored, as it does not take part in the order.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
};

// Strict: no leading "v", no leading zeros, no blanks; nullopt for anything else.
std::optional<SemVer> parse_semver(std::string_view text);

// Semantic-version precedence: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace quorvelline::update
