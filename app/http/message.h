#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvelline::http {

using Header = std::pair<std::string, std::string>;

// What the router sees of a request before its body is received; no server library type leaks out.
struct RequestHead {
  std::string method;           // as sent, e.g. "GET"
  std::string target;           // raw request target: path and query, percent escapes untouched
  std::vector<Header> headers;  // in arrival order, names as sent

  // First value of a header, names compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  std::string_view path() const;
  // Without the "?"; empty when there is none.
  std::string_view query() const;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;
  std::string body;

  void set_header(std::string name, std::string value);
  std::optional<std::string_view> header(std::string_view name) const;
};

inline constexpr std::string_view kJsonType = "application/json";
inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

Response text_response(int status, std::string body);
Response json_response(int status, std::string json_text);
Response empty_response(int status);

bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace quorvelline::http
