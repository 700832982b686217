#pragma once

#include "core/text/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "app/http/message.h"

namespace quorvelline::http {

// application/x-www-form-urlencoded pairs in order: "+" is a space, escapes are bytes, the result is
// UTF-8 with U+FFFD for bytes that do not form it; empty pairs are dropped.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view query);
using text::utf8_lossy;

tl::expected<bool, std::string> parse_query_bool(std::string_view value);
tl::expected<std::int32_t, std::string> parse_query_i32(std::string_view value);

// One member of a query record. A plain text member is required; optional members may be absent.
template <class T>
struct QueryField {
  std::string_view key;
  std::variant<std::string T::*, std::optional<std::string> T::*, std::optional<bool> T::*,
               std::optional<std::int32_t> T::*>
      member;
};

// Fills a record from a query string; the error is the reader's message.
template <class T, class Fields>
tl::expected<T, std::string> read_query(std::string_view query, const Fields& fields) {
  T record{};
  std::vector<bool> seen(std::size(fields), false);
  for (auto& pair : parse_urlencoded(query)) {
    // Named references rather than a structured binding: clang 14 (the fuzz build) cannot capture those.
    const std::string& key = pair.first;
    std::string& value = pair.second;
    std::size_t i = 0;
    while (i < std::size(fields) && fields[i].key != key) ++i;
    if (i == std::size(fields)) continue;
    if (seen[i]) return tl::unexpected("duplicate field `" + key + "`");
    seen[i] = true;
    std::string error;
    std::visit(
        [&](auto member) {
          using M = std::remove_reference_t<decltype(record.*member)>;
          // No member is larger than its record: the branch is dead, and compiling it anyway makes
          // optimised builds warn about writes past the record.
          if constexpr (sizeof(M) > sizeof(T)) {
          } else if constexpr (std::is_same_v<M, std::string> ||
                               std::is_same_v<M, std::optional<std::string>>) {
            record.*member = std::move(value);
          } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
            if (auto b = parse_query_bool(value))
              record.*member = *b;
            else
              error = b.error();
          } else {
            if (auto n = parse_query_i32(value))
              record.*member = *n;
            else
              error = n.error();
          }
        },
        fields[i].member);
    if (!error.empty()) return tl::unexpected(error);
  }
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (!seen[i] && std::holds_alternative<std::string T::*>(fields[i].member)) {
      return tl::unexpected("missing field `" + std::string(fields[i].key) + "`");
    }
  }
  return record;
}

// 400 with the reader's message.
Response query_rejection(const std::string& message);

}  // namespace quorvelline::http
