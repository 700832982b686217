/*
 * Implements HttpTransport with libcurl. post_json checks the URL scheme, the URL syntax and the
 * key before any handle exists, then uses one easy handle per call with the bearer, JSON and empty
 * Expect headers. It collects the body through write_body into a size-capped Sink, and kind_of
 * maps any curl failure to a TransportError kind. The process-wide curl setup runs once, before
 * the first handle.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "core/net/http_transport.h"

namespace quorvelline::net {
namespace {

// Chat answers are small; a larger body means something other than a chat service is talking.
constexpr std::size_t kMaxResponseBytes = 32u << 20;

// call_once runs curl_global_init a single time even when several threads post at once; later
// callers skip it.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Sink {
  std::string body;
  bool too_large = false;
};

// curl may call this many times per response, with size * count bytes each time. The running total
// is checked before appending, so the body never exceeds kMaxResponseBytes (32 MiB). Example: with
// 32 MiB minus 10 bytes stored, a 16-byte chunk is refused whole.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > kMaxResponseBytes) {
    sink->too_large = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body.append(data, n);
  return n;
}

// Sorts curl's codes into the caller-facing kinds; any code not listed here becomes kOther.
TransportErrorKind kind_of(CURLcode rc) {
  switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return TransportErrorKind::kInvalidRequest;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransportErrorKind::kConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportErrorKind::kTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
      return TransportErrorKind::kTransfer;
    default:
      return TransportErrorKind::kOther;
  }
}

class CurlTransport final : public HttpTransport {
 public:
  TransportResult post_json(const PostRequest& request) override {
    if (!is_http_url(request.url)) {
      return tl::unexpected(TransportError{TransportErrorKind::kInvalidRequest,
                                           "only http and https URLs are supported (" + request.url + ")"});
    }
    {
      // The URL API catches malformed URLs before a handle is made. The scope frees the parsed
      // handle at once, since only the verdict is used.
      std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
      if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
        return tl::unexpected(
            TransportError{TransportErrorKind::kInvalidRequest, "invalid URL (" + request.url + ")"});
      }
    }
    if (!is_sendable_key(request.bearer_key)) {
      return tl::unexpected(TransportError{TransportErrorKind::kInvalidRequest,
                                           "the API key contains a line break or NUL character"});
    }

    global_init_once();
    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    if (!h)
      return tl::unexpected(TransportError{TransportErrorKind::kOther, "could not create an HTTP client"});

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // curl_slist_append returns the new list head, or null on failure. Whatever it returns becomes
    // the owned list, so a failed append leaves headers empty for the check below.
    auto add_header = [&headers](const std::string& line) {
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    add_header("Authorization: Bearer " + request.bearer_key);
    add_header("Content-Type: application/json");
    add_header("Expect:");  // no 100-continue round trip for larger prompts
    if (!headers) return tl::unexpected(TransportError{TransportErrorKind::kOther, "out of memory"});

    Sink sink;
    // Zeroed so that an empty first byte after a failure means curl left no message, and
    // curl_easy_strerror is used instead.
    char errbuf[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects come back as their 3xx status and body rather than being followed, so the
    // Authorization header never goes to a second URL.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl reads the body straight from request.body without copying it, so request must stay
    // alive until curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeouts.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeouts.total.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quorvelline");

    const CURLcode rc = curl_easy_perform(c);
    // The header list holds the key; drop it as soon as the exchange is over.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    headers.reset();

    if (rc != CURLE_OK) {
      if (sink.too_large) {
        return tl::unexpected(TransportError{TransportErrorKind::kTransfer,
                                             "response body too large for url (" + request.url + ")"});
      }
      std::string detail = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
      return tl::unexpected(TransportError{kind_of(rc), detail + " for url (" + request.url + ")"});
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(sink.body)};
  }
};

}  // namespace

std::shared_ptr<HttpTransport> make_curl_transport() { return std::make_shared<CurlTransport>(); }

bool is_http_url(std::string_view url) {
  auto starts_nocase = [url](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  return starts_nocase("http://") || starts_nocase("https://");
}

bool is_sendable_key(std::string_view key) {
  // The set is built with an explicit length of 3 so the NUL is part of it; the plain literal
  // would end the set before the NUL.
  return key.find_first_of(std::string_view("\r\n\0", 3)) == key.npos;
}

}  // namespace quorvelline::net
