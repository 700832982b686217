#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/api_state.h"
#include "app/http/message.h"

namespace quorvelline::http {

// The largest JSON body a route takes.
inline constexpr std::uint64_t kMaxJsonBody = 2 * 1024 * 1024;

// What a handler receives once the frame has passed the guard and read the path segment.
struct RouteInput {
  const ApiState& state;
  const RequestHead& head;
  std::string_view route_name;
  std::string id;          // the percent-decoded :id segment; empty on paths without one
  std::string_view query;  // raw query string, without "?"
  std::string body;        // the whole body, on routes that read one
};

using RouteHandler = Response (*)(const RouteInput&);

enum class BodyUse { kNone, kJson };

struct Route {
  std::string_view method;  // GET, POST, PATCH or DELETE
  std::string_view path;    // under /api; a ":id" segment takes any one segment
  std::string_view name;    // handler name, for logs and tests
  RouteHandler handler;     // null while the handler is not built yet
  BodyUse body = BodyUse::kNone;
  // The handler may wait long (network, keyring): the server runs it off its I/O threads.
  bool blocking = false;
};

// Serves every path that is not an API route, with no token check.
using FallbackHandler = std::function<Response(const ApiState&, std::string_view target)>;

// Result of the body read that the server does between the head and the handler.
struct BodyOutcome {
  std::string body;
  bool too_large = false;
  std::optional<std::string> failure;  // cause text when the body could not be received for another reason
};

// The course of one request, split where the server has to receive the body.
struct Prepared {
  std::optional<Response> immediate;  // answered from the head alone; the body is never read
  bool close_after = false;           // the connection ends after the answer
  bool reads_body = false;            // else the body, if any, is drained and ignored
  bool blocking = false;              // finish may wait long; keep it off the I/O threads
  std::function<Response(BodyOutcome)> finish;
};

class Router {
 public:
  Router(ApiState state, std::uint16_t port, std::vector<Route> routes, FallbackHandler fallback);

  Prepared prepare(const RequestHead& request) const;
  // Convenience for tests and callers that hold the whole request.
  Response handle(const RequestHead& head, std::string body) const;

  std::uint16_t port() const { return port_; }

 private:
  struct Pattern {
    std::vector<std::string_view> segments;
    std::vector<std::size_t> routes;  // indexes into routes_, in registration order
    std::string allow;
  };
  const Pattern* match(std::string_view rel_path, std::string& id_raw) const;
  Response fallback(const RequestHead& head) const;

  ApiState state_;
  std::uint16_t port_;
  std::vector<Route> routes_;
  std::vector<Pattern> patterns_;
  FallbackHandler fallback_;
};

// Percent-decodes a path segment; invalid escapes stay as they are.
std::string percent_decode(std::string_view s);
bool valid_utf8(std::string_view s);
// application/json, or any application/...+json, with optional parameters.
bool is_json_content_type(std::optional<std::string_view> value);

}  // namespace quorvelline::http
