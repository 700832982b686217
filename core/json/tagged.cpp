/*
 * Reads a JSON object whose variant is named by one tag key. The tag's string is matched against a
 * list of variant names to give its index, and every other entry is kept, in text order, in an
 * ordered_json object for later reading. read_tagged_text checks that the value opens with a
 * brace, walks the map through visit_map, closes it, then finishes the parser. Faults from inside
 * the map get the parser's position before they are returned.
 */
#include "core/json/tagged.h"

#include <fmt/format.h>

#include "core/json/parser.h"

namespace quorvelline::json {
namespace {

using detail::Status;

// Quotes the names in backticks. With no names it says there are none; with two it joins them with
// "or". With three or more it writes "one of" and a comma list. For example, `x` against {"a","b"}
// gives "unknown variant `x`, expected `a` or `b`".
std::string unknown_variant(std::string_view value, const std::vector<std::string_view>& variants) {
  if (variants.empty()) return fmt::format("unknown variant `{}`, there are no variants", value);
  std::string names;
  if (variants.size() == 1) {
    names = fmt::format("`{}`", variants[0]);
  } else if (variants.size() == 2) {
    names = fmt::format("`{}` or `{}`", variants[0], variants[1]);
  } else {
    names = "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i) names += ", ";
      names += fmt::format("`{}`", variants[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", value, names);
}

// The tag's value must be a JSON string. out.variant takes the index of the first name equal to
// it.
Status read_tag(detail::Parser& p, const std::vector<std::string_view>& variants, TaggedObject& out) {
  auto c = p.parse_whitespace();
  if (!c) return tl::unexpected(p.peek_error("EOF while parsing a value", ErrorCategory::Eof));
  if (*c != '"') return tl::unexpected(p.peek_invalid_type("variant identifier"));
  p.eat();
  std::string value;
  if (auto r = p.parse_str(value); !r) return r;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == value) {
      out.variant = i;
      return {};
    }
  }
  ReadError e = detail::data_error(unknown_variant(value, variants));
  p.fix_position(e);
  return tl::unexpected(e);
}

Status visit_map(detail::Parser& p, std::string_view tag_key, const std::vector<std::string_view>& variants,
                 TaggedObject& out) {
  bool have_tag = false;
  bool first = true;
  std::string key;
  for (;;) {
    auto more = p.next_key(first, key);
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    // A second tag key fails as a duplicate field. Any other key's value is parsed whole and
    // appended to out.entries.
    if (key == tag_key) {
      if (have_tag) return tl::unexpected(detail::data_error(fmt::format("duplicate field `{}`", tag_key)));
      have_tag = true;
      if (auto r = p.parse_object_colon(); !r) return r;
      if (auto r = read_tag(p, variants, out); !r) return r;
    } else {
      if (auto r = p.parse_object_colon(); !r) return r;
      nlohmann::ordered_json value;
      if (auto r = p.parse_any(value, true); !r) return r;
      out.entries.get_ref<nlohmann::ordered_json::object_t&>().emplace_back(key, std::move(value));
    }
  }
  // The tag is checked only once the map has ended, so it may sit after other keys.
  if (!have_tag) return tl::unexpected(detail::data_error(fmt::format("missing field `{}`", tag_key)));
  return {};
}

}  // namespace

ReadResult<TaggedObject> read_tagged_text(std::string_view text, std::string_view tag_key,
                                          const std::vector<std::string_view>& variants,
                                          std::string_view expecting) {
  detail::Parser p(text);
  TaggedObject out;
  out.entries = nlohmann::ordered_json::object();
  auto peeked = p.parse_whitespace();
  if (!peeked) return tl::unexpected(p.peek_error("EOF while parsing a value", ErrorCategory::Eof));
  Status result;
  if (*peeked == '{') {
    if (auto r = p.enter(); !r) return tl::unexpected(r.error());
    p.eat();
    result = visit_map(p, tag_key, variants, out);
    // leave always follows enter. A fault from end_map counts only when the map read without one,
    // so the first fault is the one kept.
    p.leave();
    auto closed = p.end_map();
    if (result && !closed) result = closed;
  } else {
    result = tl::unexpected(p.peek_invalid_type(expecting));
  }
  if (!result) {
    p.fix_position(result.error());
    return tl::unexpected(result.error());
  }
  if (auto r = p.end(); !r) return tl::unexpected(r.error());
  return out;
}

}  // namespace quorvelline::json
