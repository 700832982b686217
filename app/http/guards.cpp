/*
 * Implements the HTTP guards. Host and Origin are checked against fixed local names and the port,
 * CORS headers are added to answers, and the API token is compared without an early exit.
 * auth_middleware uses token_equals after screening the header's bytes.
 */
#include "app/http/guards.h"

#include <array>
#include <string>

namespace quorvelline::http {

namespace {

constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";
constexpr std::string_view kUnauthorizedBody =
    R"({"code":"UNAUTHORIZED","message":"Invalid or missing API token"})";

// The total length must equal name plus ":<port>", the name part matches case-insensitively and
// the port exactly: with port 19528, "LocalHost:19528" passes, while "localhost" and
// "localhost:195280" fail.
bool has_port_suffix(std::string_view host, std::string_view name, std::uint16_t port) {
  std::string want = ":" + std::to_string(port);
  if (host.size() != name.size() + want.size()) return false;
  return iequals_ascii(host.substr(0, name.size()), name) && host.substr(name.size()) == want;
}

}  // namespace

bool host_allowed(std::optional<std::string_view> host, std::uint16_t port) {
  // A request with no Host header is always refused.
  if (!host) return false;
  return has_port_suffix(*host, "127.0.0.1", port) || has_port_suffix(*host, "localhost", port);
}

// Exact, case-sensitive string comparison against six origins; the two at 1420 are accepted
// whatever port the server uses.
bool origin_allowed(std::string_view origin, std::uint16_t port) {
  const std::string p = std::to_string(port);
  const std::array<std::string, 6> allowed = {
      "http://127.0.0.1:" + p, "http://localhost:" + p,       "http://127.0.0.1:1420",
      "http://localhost:1420", std::string(kAppSchemeOrigin), std::string(kAppHttpOrigin),
  };
  for (const auto& a : allowed) {
    if (origin == a) return true;
  }
  return false;
}

void add_cors_headers(const RequestHead& req, std::uint16_t port, Response& res) {
  // The allowed origin is echoed back rather than "*"; an unlisted origin gets no allow-origin
  // header.
  if (auto origin = req.header("origin"); origin && origin_allowed(*origin, port)) {
    res.set_header("access-control-allow-origin", std::string(*origin));
  }
  // vary is set on every answer, whether or not an origin was allowed.
  res.set_header("vary", std::string(kVary));
}

Response cors_preflight(const RequestHead& req, std::uint16_t port) {
  Response res = empty_response(200);
  add_cors_headers(req, port, res);
  res.set_header("access-control-allow-methods", "GET,POST,PATCH,DELETE,OPTIONS");
  res.set_header("access-control-allow-headers", "content-type,x-api-token");
  return res;
}

bool token_equals(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  // volatile keeps the accumulator's loads and stores in place, so the loop runs over every byte
  // before the single comparison.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    diff = diff | static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return diff == 0;
}

std::optional<Response> auth_middleware(const ApiState& state, const RequestHead& req) {
  auto refuse = [] { return json_response(401, std::string(kUnauthorizedBody)); };
  auto value = req.header("x-api-token");
  // A missing header and a server without a configured token both give the same 401.
  if (!value || !state.api_token) return refuse();
  for (char c : *value) {
    auto b = static_cast<unsigned char>(c);
    // Any control byte except tab, and any byte above 0x7E, is refused before the comparison is
    // made.
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return refuse();
  }
  if (!token_equals(*value, *state.api_token)) return refuse();
  return std::nullopt;
}

}  // namespace quorvelline::http
