#pragma once

// The server's request parser with its head limits. It brings in the server library, so only the
// server and the request fuzz target include it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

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
