#pragma once

// The server's request parser with its head limits. It brings in the server library, so only the
// server and the request fuzz target include it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <boost/beast/http.hpp>

#include "app/http/message.h"
#include "app/http/server.h"

namespace quorvelline::http {

// The whole head: the longest target and room for the usual fields beside it.
inline constexpr std::uint32_t kMaxHead = kMaxRequestTarget + 8 * 1024;
// The library's field storage keeps a field's name and value lengths (each with two bytes of its
// own) in 16 bits and throws past that, from inside the read. A longer name or value is refused like
// a head over its limit, before it gets there.
inline constexpr std::size_t kMaxFieldPart = std::numeric_limits<std::uint16_t>::max() - 2;

class RequestParser final : public boost::beast::http::request_parser<boost::beast::http::string_body> {
 public:
  RequestParser() {
    header_limit(kMaxHead);
    // The content length is judged after the head, so the token and content type are checked first.
    // (An empty optional here would compare below every length and refuse them all.)
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::beast::error_code& ec) override {
    if (name_string.size() > kMaxFieldPart || value.size() > kMaxFieldPart) {
      ec = boost::beast::http::error::header_limit;
      return;
    }
    get().insert(name, name_string, value);
  }
};

// A head the server answers 431: over the head limit, a field over its limit, or a target too long.
inline bool head_too_large(const boost::beast::error_code& ec, const RequestParser& parser) {
  if (ec == boost::beast::http::error::header_limit) return true;
  return parser.is_header_done() && parser.get().target().size() > kMaxRequestTarget;
}

// Empty lines (CRLF) before a request line are skipped, as RFC 9112 section 2.2 advises: some
// clients send one after a body. The count of such leading bytes.
inline std::size_t leading_empty_lines(std::string_view bytes) {
  std::size_t n = 0;
  while (n + 1 < bytes.size() && bytes[n] == '\r' && bytes[n + 1] == '\n') n += 2;
  return n;
}

// How far the bytes received for a request hold its head.
struct HeadScan {
  enum class State { kIncomplete, kComplete, kMalformed };
  State state = State::kIncomplete;
  std::size_t end = 0;  // kComplete: the head's length, through its empty line
};

// Looks for the empty line that ends a head, from `resume` on (where the last look stopped, updated
// here), so a head that trickles in is looked through once. Lines end with CRLF only: a bare CR or
// LF makes the head malformed at once, as does a NUL, rather than after a time limit (a head of bare
// LFs never brings the CRLF CRLF that a parser waits for).
inline HeadScan scan_head(std::string_view bytes, std::size_t& resume) {
  for (std::size_t i = resume; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\0') return {HeadScan::State::kMalformed};
    if (c == '\r') {
      if (i + 1 == bytes.size()) {
        resume = i;
        return {};
      }
      if (bytes[i + 1] != '\n') return {HeadScan::State::kMalformed};
    } else if (c == '\n') {
      if (i == 0 || bytes[i - 1] != '\r') return {HeadScan::State::kMalformed};
      if (i >= 3 && bytes[i - 2] == '\n' && bytes[i - 3] == '\r') return {HeadScan::State::kComplete, i + 1};
    }
  }
  resume = bytes.size();
  return {};
}

// Looks through the chunked framing that the parser holds back for want of its CRLF (a chunk-size
// line, or the trailer after the last chunk), from `resume` on (where the last look stopped, updated
// here). Its lines end with CRLF only, as a head's do: true at a bare LF, which would leave the parser
// waiting for an end that may never come.
inline bool bare_lf_in_framing(std::string_view held, std::size_t& resume) {
  for (std::size_t i = resume; i < held.size(); ++i) {
    if (held[i] == '\n' && (i == 0 || held[i - 1] != '\r')) return true;
  }
  resume = held.size();
  return false;
}

// A well-formed head whose body cannot be framed safely (RFC 9112 sections 6.1 and 6.3): a
// Transfer-Encoding other than "chunked" alone (the body's end is unknown, and whatever follows would
// be read as the next request), one beside a Content-Length, or one in an HTTP/1.0 request. Answered
// 400, and the connection closed.
inline bool unframeable_body(const RequestParser& parser) {
  const auto& req = parser.get();
  bool any = false;
  std::size_t codings = 0;
  bool only_chunked = true;
  for (const auto& field : req) {
    if (field.name() != boost::beast::http::field::transfer_encoding) continue;
    any = true;
    std::string_view list(field.value().data(), field.value().size());
    while (!list.empty()) {
      const auto comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item.empty()) continue;
      ++codings;
      if (!iequals_ascii(item, "chunked")) only_chunked = false;
    }
  }
  if (!any) return false;
  if (req.version() < 11 || req.find(boost::beast::http::field::content_length) != req.end()) return true;
  // The parser's own reading must agree, or it would look for the body's end elsewhere.
  return codings != 1 || !only_chunked || !parser.chunked();
}

// What the router sees of a parsed head.
inline RequestHead request_head(const RequestParser& parser) {
  const auto& req = parser.get();
  RequestHead head;
  head.method = std::string(req.method_string());
  head.target = std::string(req.target());
  for (const auto& field : req)
    head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return head;
}

}  // namespace quorvelline::http
