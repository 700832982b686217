/*
 * Tells a local desktop app of an event over loopback TCP: one JSON object with a timestamp and a
 * type, sent to the first port that accepts a connection within kNotifyConnectTimeout. The ports
 * come from kNotifyPortsVariable when every item in it parses, else from kNotifyPorts. Each port
 * gets a fresh Socket whose descriptor is closed on scope exit, so a failed attempt leaks nothing.
 */
#include "host/notify.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log/logging.h"
#include "core/time/timestamp.h"

namespace quorvelline::host {

namespace {

constexpr std::string_view kTarget = "quorvelline_native_host::socket";

// Copying is deleted so the descriptor is closed exactly once.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A non-blocking connect bounded by poll; the socket is made blocking again for the write.
bool connect_with_timeout(const Socket& s, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int flags = ::fcntl(s.get(), F_GETFL);
  if (flags < 0 || ::fcntl(s.get(), F_SETFL, flags | O_NONBLOCK) < 0) return false;
  // On a non-blocking socket, connect usually returns EINPROGRESS; poll waits for writability, a
  // zero result is the timeout, and SO_ERROR then holds the connect's real outcome, such as a
  // refusal.
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd p{s.get(), POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(kNotifyConnectTimeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  // The original flags are restored so send blocks until all bytes are queued.
  return ::fcntl(s.get(), F_SETFL, flags) == 0;
}

IoResult<void> send_all(const Socket& s, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal.
    ssize_t sent = ::send(s.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      return tl::unexpected(
          IoError{IoErrorKind::Other, fmt::format("{} (os error {})", std::strerror(err), err)});
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

}  // namespace

// Any bad item rejects the whole list: "8080,,9000" has an empty item, "70000" is out of range,
// "0" is refused, and " 9000" fails because from_chars accepts no leading space.
std::optional<std::vector<std::uint16_t>> parse_port_list(std::string_view text) {
  std::vector<std::uint16_t> ports;
  while (true) {
    auto comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), port);
    if (item.empty() || ec != std::errc() || end != item.data() + item.size() || port == 0)
      return std::nullopt;
    ports.push_back(port);
    if (comma == std::string_view::npos) return ports;
    text.remove_prefix(comma + 1);
  }
}

// A malformed variable falls back to the defaults without any log line.
std::vector<std::uint16_t> notify_ports_from_env() {
  if (const char* value = std::getenv(kNotifyPortsVariable)) {
    if (auto ports = parse_port_list(value)) return *ports;
  }
  return {kNotifyPorts.begin(), kNotifyPorts.end()};
}

std::string notification_body(std::string_view event_type) {
  // Members sorted by name, as the listener's other senders write them.
  nlohmann::ordered_json j;
  j["timestamp"] = timeutil::now_rfc3339();
  j["type"] = event_type;
  // The replace handler substitutes invalid UTF-8 in event_type instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

IoResult<void> notify_desktop_app(std::string_view event_type, std::span<const std::uint16_t> ports) {
  const std::string body = notification_body(event_type);
  for (std::uint16_t port : ports) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0 || !connect_with_timeout(s, port)) continue;
    // Once a port has accepted, a failed send returns the error without trying later ports; only
    // connect failures move on.
    if (auto sent = send_all(s, body); !sent) return sent;
    log::logger(kTarget)->info("Notified desktop app on port {}: {}", port, event_type);
    return {};
  }
  log::logger(kTarget)->debug("Desktop app not running on either notification port; notification skipped");
  return {};
}

}  // namespace quorvelline::host
