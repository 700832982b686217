/*
 * Runs blocking HTTP requests on libcurl. make_handle checks the address's scheme and sets up one
 * easy handle with the caller's timeouts, size cap, headers and CA file. fetch_text and post_json
 * collect the whole answer in memory through TextSink; download_file streams a 200 answer into a
 * file through FileSink, reporting progress and polling for a cancel. Failures become words a user
 * can act on through failure_text and refusal_text, and curl's own message goes only to the debug
 * log. Curl reaches each sink through the WRITEDATA and XFERINFODATA pointers, so the sinks live
 * on the stack across curl_easy_perform.
 */
#include "app/update/fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/log/logging.h"
#include "core/net/http_transport.h"

namespace quorvelline::update {

namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Heap-allocated by make_handle, so errbuf, which curl holds a pointer to, keeps its address while
// the unique_ptr is moved around.
struct Handle {
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  char errbuf[CURL_ERROR_SIZE] = {};
};

tl::expected<std::unique_ptr<Handle>, std::string> make_handle(const std::string& url,
                                                               const FetchOptions& o) {
  // curl_global_init must run before any easy handle is made; call_once runs it exactly once, even
  // across threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const bool https = url.rfind("https://", 0) == 0;
  if (!https && !(!o.https_only && url.rfind("http://", 0) == 0)) {
    return tl::unexpected(
        fmt::format("Only {} addresses are allowed ({})", o.https_only ? "https" : "http and https", url));
  }
  auto h = std::make_unique<Handle>();
  h->easy.reset(curl_easy_init());
  if (!h->easy) return tl::unexpected(std::string("could not create an HTTP client"));
  for (const std::string& line : o.headers)
    h->headers.reset(curl_slist_append(h->headers.release(), line.c_str()));
  CURL* c = h->easy.get();
  const char* protocols = o.https_only ? "https" : "http,https";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Redirects get the same protocols, so an https-only fetch that is redirected to http ends with
  // CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for its timeouts, which is needed when it runs off the main
  // thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
  // Refuses early when the server announces a larger length; the write callbacks also count the
  // bytes that actually arrive.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.max_bytes));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h->errbuf);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quorvelline");
  if (!o.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
  if (h->headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, h->headers.get());
  return h;
}

auto fetch_log() { return log::logger("quorvelline_app_lib::fetch"); }

// What failed, in words a user can act on; the library's own text goes to the debug log.
std::string failure_text(const Handle& h, CURLcode rc, const std::string& url, std::string_view subject) {
  const std::string detail = h.errbuf[0] != '\0' ? h.errbuf : curl_easy_strerror(rc);
  fetch_log()->debug("{} failed: {} (curl code {})", url, detail, static_cast<int>(rc));
  std::string words;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      words = "The server's name could not be found; check the network connection";
      break;
    case CURLE_COULDNT_CONNECT:
      words = "The server could not be reached; check the network connection";
      break;
    case CURLE_OPERATION_TIMEDOUT:
      words = "The server did not answer in time";
      break;
    case CURLE_SSL_CONNECT_ERROR:
      words =
          "No secure (HTTPS) connection to the server could be made; it may not serve HTTPS at this address";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      words = "The server's certificate is not valid for this address or not trusted by this system";
      break;
    case CURLE_SSL_CACERT_BADFILE:
      words = "This system's certificate authorities could not be read";
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      words = fmt::format("The server sent the {} on to other addresses too many times", subject);
      break;
    // The first address is always https (make_handle); only a redirect leads elsewhere.
    case CURLE_UNSUPPORTED_PROTOCOL:
      words = fmt::format("The server sent the {} on to an address that is not https", subject);
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      words = "The connection broke off before the answer was complete; try again";
      break;
    case CURLE_WEIRD_SERVER_REPLY:
      words = "The server's answer is not HTTP";
      break;
    default:
      words = curl_easy_strerror(rc);
  }
  return fmt::format("{} ({})", words, url);
}

struct TextSink {
  std::string body;
  std::uint64_t max = 0;
};

// Returning 0 makes curl stop with CURLE_WRITE_ERROR. For example, with max 1048576 and 1048000
// bytes already held, a 1000-byte chunk is refused.
size_t write_text(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > sink->max) return 0;
  sink->body.append(data, n);
  return n;
}

// Any status comes back as a value together with its body; judging a status that is not 200 is
// left to the caller.
tl::expected<FetchedText, std::string> perform_text(Handle& h, const std::string& url, std::uint64_t max,
                                                    std::string_view subject) {
  TextSink sink{{}, max};
  curl_easy_setopt(h.easy.get(), CURLOPT_WRITEFUNCTION, &write_text);
  curl_easy_setopt(h.easy.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(h.easy.get());
  if (rc == CURLE_WRITE_ERROR || rc == CURLE_FILESIZE_EXCEEDED) {
    return tl::unexpected(fmt::format("The answer is larger than {} bytes ({})", max, url));
  }
  if (rc != CURLE_OK) return tl::unexpected(failure_text(h, rc, url, subject));
  long status = 0;
  curl_easy_getinfo(h.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return FetchedText{status, std::move(sink.body)};
}

// State shared by write_file, download_progress and download_file. `written` counts the bytes put
// in the file, `started` makes the started callback fire once, and `failed_write` tells a disk
// failure apart from the status and size refusals, which also return 0.
struct FileSink {
  CURL* easy = nullptr;
  const FetchOptions* options = nullptr;
  int fd = -1;
  std::uint64_t written = 0;
  std::uint64_t max = 0;
  bool started = false;
  bool failed_write = false;
  const DownloadCallbacks* callbacks = nullptr;

  void start() {
    if (started) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (callbacks->started) {
      callbacks->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                     : std::nullopt);
    }
  }
};

size_t write_file(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
  // An error page is not the artifact and may never end: the status alone is the answer.
  if (status != 200) return 0;
  // Going over max returns 0, which becomes CURLE_WRITE_ERROR and is reported as "larger than" the
  // cap.
  if (sink->written + n > sink->max) return 0;
  // Runs only once a chunk has passed the status and size checks, so a refused answer never
  // reports a start.
  sink->start();
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(sink->fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      sink->failed_write = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  sink->written += n;
  if (sink->callbacks->chunk) sink->callbacks->chunk(n);
  return n;
}

// Also called about once a second while nothing arrives, so a cancel ends a stalled transfer too.
int download_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
  const auto* sink = static_cast<const FileSink*>(user);
  if (sink->options->cancelled && sink->options->cancelled()) return 1;
  if (sink->callbacks->tick) sink->callbacks->tick();
  return 0;
}

}  // namespace

std::string status_text(long status) { return net::status_line(static_cast<int>(status)); }

std::string refusal_text(std::string_view subject, long status) {
  // For example, status 404 with subject "download" gives "The server answered 404 Not Found; it
  // has no download at this address". Statuses not matched below, such as 204, fall through to
  // "... instead of the download".
  const std::string answered = "The server answered " + status_text(status);
  // Redirects are followed; one that is still here named no address.
  if (status >= 300 && status < 400) return answered + " but named no address to go on to";
  if (status == 401 || status == 403) return fmt::format("{}; it refuses the {}", answered, subject);
  if (status == 404 || status == 410)
    return fmt::format("{}; it has no {} at this address", answered, subject);
  if (status >= 500) return fmt::format("{}; it failed to send the {}", answered, subject);
  return fmt::format("{} instead of the {}", answered, subject);
}

tl::expected<FetchedText, std::string> fetch_text(const std::string& url, const FetchOptions& options) {
  auto h = make_handle(url, options);
  if (!h) return tl::unexpected(h.error());
  return perform_text(**h, url, options.max_bytes, options.subject);
}

tl::expected<FetchedText, std::string> post_json(const std::string& url, const std::string& body,
                                                 const FetchOptions& options) {
  FetchOptions o = options;
  // The empty "Expect:" header stops curl from sending Expect: 100-continue, so the body goes out
  // without waiting for the server's go-ahead.
  o.headers.push_back("Content-Type: application/json");
  o.headers.push_back("Expect:");
  auto h = make_handle(url, o);
  if (!h) return tl::unexpected(h.error());
  CURL* c = (*h)->easy.get();
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // Redirects are not followed for a POST, so a 3xx comes back as the status with its body.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  return perform_text(**h, url, options.max_bytes, options.subject);
}

tl::expected<std::uint64_t, std::string> download_file(const std::string& url,
                                                       const std::filesystem::path& file,
                                                       const FetchOptions& options,
                                                       const DownloadCallbacks& callbacks) {
  auto h = make_handle(url, options);
  if (!h) return tl::unexpected(h.error());
  // A file already there is emptied first; mode 0600 applies only when the file is created here.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(fmt::format("Cannot write {}: {}", file.string(), std::strerror(errno)));
  FileSink sink;
  sink.easy = (*h)->easy.get();
  sink.fd = fd;
  sink.max = options.max_bytes;
  sink.options = &options;
  sink.callbacks = &callbacks;
  curl_easy_setopt(sink.easy, CURLOPT_WRITEFUNCTION, &write_file);
  curl_easy_setopt(sink.easy, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(sink.easy, CURLOPT_XFERINFOFUNCTION, &download_progress);
  curl_easy_setopt(sink.easy, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(sink.easy, CURLOPT_NOPROGRESS, 0L);
  // Falling below this rate for stall_time ends the transfer with CURLE_OPERATION_TIMEDOUT, the
  // same code as the total timeout; the two are told apart further down.
  curl_easy_setopt(sink.easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.stall_bytes_per_second));
  curl_easy_setopt(sink.easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_time.count()));
  const CURLcode rc = curl_easy_perform(sink.easy);
  // Closed before any return, so the descriptor is released on every path. A failing close counts
  // as a write failure.
  const bool closed = ::close(fd) == 0;
  long status = 0;
  curl_easy_getinfo(sink.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t elapsed_us = 0;
  curl_easy_getinfo(sink.easy, CURLINFO_TOTAL_TIME_T, &elapsed_us);
  // The order matters: write_file returns 0 for a disk failure, for a status other than 200 and
  // for the size cap alike, and all three surface as CURLE_WRITE_ERROR. So the disk failure is
  // checked first, then the cancel, then the status, and only then the size.
  if (sink.failed_write || !closed) return tl::unexpected(fmt::format("Cannot write {}", file.string()));
  if (rc == CURLE_ABORTED_BY_CALLBACK) return tl::unexpected(std::string("The download was cancelled"));
  // A redirect that was not followed leaves its status behind; the reason is the failure's.
  if (rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_UNSUPPORTED_PROTOCOL)
    return tl::unexpected(failure_text(**h, rc, url, options.subject));
  if (status != 0 && status != 200)
    return tl::unexpected(fmt::format("{} ({})", refusal_text(options.subject, status), url));
  if (rc == CURLE_WRITE_ERROR || rc == CURLE_FILESIZE_EXCEEDED) {
    return tl::unexpected(fmt::format("The download is larger than {} bytes ({})", options.max_bytes, url));
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    const auto elapsed = std::chrono::microseconds(elapsed_us);
    // With a 30 s total, an end at 12 s came from the low-speed limit. An end at 29.5 s (30.5 is
    // not under 30) is taken as the total timeout.
    if (elapsed + std::chrono::seconds(1) < options.total_timeout) {
      return tl::unexpected(fmt::format(
          "The download has stalled: less than {} bytes a second for {} seconds. Check the network "
          "connection and try again ({})",
          options.stall_bytes_per_second, options.stall_time.count(), url));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.total_timeout).count();
    return tl::unexpected(fmt::format(
        "The download took longer than {}; try again later ({})",
        seconds % 60 == 0 ? fmt::format("{} minutes", seconds / 60) : fmt::format("{} seconds", seconds),
        url));
  }
  if (rc != CURLE_OK) return tl::unexpected(failure_text(**h, rc, url, options.subject));
  sink.start();  // an empty body still starts and ends
  return sink.written;
}

}  // namespace quorvelline::update
