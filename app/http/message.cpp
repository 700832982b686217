/*
 * Gives request heads and responses their header lookup, target splitting and ready-made answers.
 * Header names match through iequals_ascii in both lookups and set_header, so set_header replaces
 * a value whatever the case of its stored name instead of adding a second line, and a lookup
 * returns the first match. The target splits at its first "?": the path before it, the query after
 * it. The response builders set at most a content type beside status and body.
 */
#include "app/http/message.h"

namespace quorvelline::http {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only A to Z are folded (adding 32 gives the lower-case letter); bytes from 0x80 up compare
    // exactly, so non-ASCII letters never match across case.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

namespace {
std::optional<std::string_view> find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (iequals_ascii(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  return find_header(headers, name);
}

std::string_view RequestHead::path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string_view RequestHead::query() const {
  std::string_view t = target;
  auto q = t.find('?');
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

void Response::set_header(std::string name, std::string value) {
  for (auto& h : headers) {
    if (iequals_ascii(h.first, name)) {
      h.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  return find_header(headers, name);
}

Response text_response(int status, std::string body) {
  return Response{status, {{"content-type", std::string(kPlainTextType)}}, std::move(body)};
}

Response json_response(int status, std::string json_text) {
  return Response{status, {{"content-type", std::string(kJsonType)}}, std::move(json_text)};
}

Response empty_response(int status) { return Response{status, {}, {}}; }

}  // namespace quorvelline::http
