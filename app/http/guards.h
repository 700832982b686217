#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/http/api_state.h"
#include "app/http/message.h"

namespace quorvelline::http {

// Origins of the desktop window's own page: the custom scheme it loads the UI from, and the http form
// of the same origin. The shell registers its scheme under this name.
inline constexpr std::string_view kAppSchemeOrigin = "quorvelline://localhost";
inline constexpr std::string_view kAppHttpOrigin = "http://quorvelline.localhost";

// Only these Host values are served, so a page on a foreign name that resolves to 127.0.0.1
// (DNS rebinding) cannot read the token page or call the API.
bool host_allowed(std::optional<std::string_view> host, std::uint16_t port);

bool origin_allowed(std::string_view origin, std::uint16_t port);
// The answer to every OPTIONS request, before any routing.
Response cors_preflight(const RequestHead& req, std::uint16_t port);
// Adds the allow-origin (when the origin is listed) and vary headers to an answer.
void add_cors_headers(const RequestHead& req, std::uint16_t port, Response& res);

// Same length and same bytes, without an early exit that would time the first differing byte.
bool token_equals(std::string_view given, std::string_view expected);
// The token guard: nothing when the request may go on, else the 401 answer.
std::optional<Response> auth_middleware(const ApiState& state, const RequestHead& req);

}  // namespace quorvelline::http
