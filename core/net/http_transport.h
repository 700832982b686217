#pragma once

#include "core/text/text.h"

#include <chrono>
#include <memory>
#include <string>

#include <tl/expected.hpp>

namespace quorvelline::net {

struct Timeouts {
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{120'000};
};

// One JSON POST with bearer authentication. The URL must already be complete.
struct PostRequest {
  std::string url;
  std::string bearer_key;
  std::string body;
  Timeouts timeouts;
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

enum class TransportErrorKind {
  kInvalidRequest,  // nothing was sent: unusable URL, scheme other than http/https, key with CR/LF/NUL
  kConnect,         // name resolution, connection or TLS handshake failed
  kTimeout,         // connect or total timeout ran out
  kTransfer,        // the exchange broke off after it had started
  kOther,
};

// The message never contains the key or the request body; the URL may appear in it.
struct TransportError {
  TransportErrorKind kind = TransportErrorKind::kOther;
  std::string message;
};

using TransportResult = tl::expected<HttpResponse, TransportError>;

// Sends one POST and answers whatever status came back; callers judge the status.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual TransportResult post_json(const PostRequest& request) = 0;
};

// libcurl-backed transport. Blocking: run it off any event-loop thread. Safe to share between
// threads: each call uses its own handle and connection.
std::shared_ptr<HttpTransport> make_curl_transport();

// Checks done before anything is sent; exposed so callers can refuse early.
// Only http:// and https:// URLs (scheme compared without case).
bool is_http_url(std::string_view url);
// A key holding CR, LF or NUL would split or truncate the Authorization header.
bool is_sendable_key(std::string_view key);

// "401 Unauthorized"; "<unknown status code>" stands in for the phrase of an unknown code
// (so 599 gives "599 <unknown status code>").
std::string status_line(int status);

using text::utf8_lossy;

}  // namespace quorvelline::net
