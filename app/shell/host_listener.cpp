/*
 * Receives one-shot JSON notifications from the native host over loopback TCP and forwards them to
 * a HostEventSink. start_socket_server runs socket_listener_loop in a detached thread. The loop
 * binds with retries, then accepts connections, giving each its own detached thread that runs
 * handle_socket_connection. The connection threads share a live-connection counter, kept by
 * ConnectionSlot, which caps how many run at once; failed accepts back off with growing waits.
 * Each connection is read once, checked by parse_host_message, printed, emitted and closed.
 */
#include "app/shell/host_listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/config/env_config.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/log/fatal.h"

namespace quorvelline::shell {

namespace {

// One recv reads at most this many bytes; anything a peer sends beyond them is never read.
constexpr std::size_t kReadBufferSize = 1024;
// Bounds how long a stop request goes unseen, both in wait_readable's poll and in
// pause_unless_stopped's sleeps.
constexpr int kStopPollMs = 100;

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

void print_line(std::FILE* to, std::string_view line) {
  fmt::print(to, "{}\n", line);
  std::fflush(to);
}

// A listening socket on 127.0.0.1:port, or the system's error text.
int bind_listener(std::uint16_t port, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = os_error_text(errno);
    return -1;
  }
  // SO_REUSEADDR lets a restart rebind the port while connections from a previous run linger in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Either failure, such as the port already being in use, reads errno before close and returns
  // -1.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    error = os_error_text(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads back the port actually bound, which differs from the requested one when port 0 asked for
// any free port. Answers 0 if the lookup fails.
std::uint16_t bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

// Waits for a connection while watching for a stop request; only tests ask for one.
bool wait_readable(int fd, const std::stop_token& stop) {
  // With no stop source the loop just blocks in accept, so this reports readable at once.
  if (!stop.stop_possible()) return true;
  while (!stop.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    // Timeouts and poll errors both loop back to recheck the stop request.
    if (::poll(&p, 1, kStopPollMs) > 0) return true;
  }
  return false;
}

// The waits after failed accepts: doubling from 10 ms up to a second, from the start again once one
// succeeds.
struct AcceptBackoff {
  static constexpr std::chrono::milliseconds kFirst{10};
  static constexpr std::chrono::milliseconds kLongest{1000};
  std::chrono::milliseconds current{0};
  int last_error = 0;
  std::chrono::milliseconds next() {
    // Example: the waits run 10, 20, 40 and so on up to 640 ms. After that every further failure
    // waits 1000 ms, because 1280 is capped.
    current = current.count() == 0 ? kFirst : std::min(current * 2, kLongest);
    return current;
  }
};

// Sleeps in slices of at most kStopPollMs, so a stop request ends the wait within about 100 ms.
void pause_unless_stopped(std::chrono::milliseconds pause, const std::stop_token& stop) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (!stop.stop_requested()) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(kStopPollMs)));
  }
}

// Keeps the count of live connection threads right however a thread ends.
class ConnectionSlot {
 public:
  // The caller has already incremented the counter; the slot only undoes that increment. A move
  // leaves the source empty, so only the slot inside the thread's lambda decrements.
  explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> live) : live_(std::move(live)) {}
  ConnectionSlot(ConnectionSlot&& other) noexcept : live_(std::move(other.live_)) {}
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  // Runs when the connection lambda is destroyed: after the handler returns or throws, or when
  // thread creation fails and the lambda is dropped.
  ~ConnectionSlot() {
    if (live_) live_->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> live_;
};

}  // namespace

// Rejects invalid JSON, non-objects, and objects whose type member is missing or not a string,
// such as {"type":5}. The payload is the whole object re-serialised compactly, type included.
std::optional<HostMessage> parse_host_message(std::string_view bytes) {
  json::ReadResult<nlohmann::json> value = json::parse_value(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  auto type = value->find("type");
  if (type == value->end() || !type->is_string()) return std::nullopt;
  return HostMessage{type->get<std::string>(), json::dump_compact(*value)};
}

void handle_socket_connection(const std::shared_ptr<HostEventSink>& sink, int fd,
                              const ListenerOptions& options) {
  // Without a limit a peer that never writes would hold this thread until it hangs up.
  const auto ms = options.read_timeout.count();
  // Splits the milliseconds into seconds and microseconds: 5000 ms gives 5 s and 0 us, and 1500 ms
  // gives 1 s and 500000 us.
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  std::array<char, kReadBufferSize> buffer{};
  ssize_t n;
  // A single read, retried only when a signal interrupts it. A timeout, an error or an immediate
  // close (n of zero or less) ends the connection silently.
  do {
    n = ::recv(fd, buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);

  if (n > 0) {
    // Bytes that fail to parse are dropped without any output.
    if (auto message = parse_host_message(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      print_line(options.out, "Received event from Native Host: " + message->type);
      if (auto failed = sink->emit_host_event(message->payload_json)) {
        print_line(options.err, "Failed to emit event: " + *failed);
      }
    }
  }
  ::close(fd);
}

void socket_listener_loop(std::shared_ptr<HostEventSink> sink, std::uint16_t port, ListenerOptions options) {
  int listener = -1;
  std::string error;
  // With the defaults this makes five attempts with 500 ms pauses between them and none after the
  // last, about two seconds before giving up.
  for (int attempt = 1; attempt <= options.bind_attempts; ++attempt) {
    listener = bind_listener(port, error);
    if (listener >= 0) break;
    if (attempt < options.bind_attempts) {
      print_line(options.err, fmt::format("Socket bind attempt {}/{} failed: {}, retrying...", attempt,
                                          options.bind_attempts, error));
      std::this_thread::sleep_for(options.bind_pause);
    }
  }
  if (listener < 0) {
    print_line(options.err, "Failed to bind socket server after retries: " + error);
    // The conflict notice goes out only after every attempt has failed.
    sink->notify_port_conflict(port);
    return;
  }

  const std::uint16_t actual_port = bound_port(listener);
  print_line(options.out, fmt::format("Socket server listening on port {}", actual_port));
  if (options.on_listening) options.on_listening(actual_port);

  // Detached connection threads may outlive this loop, so they share the options through this
  // pointer rather than through the loop's local copy.
  auto shared_options = std::make_shared<const ListenerOptions>(options);
  auto live = std::make_shared<std::atomic<std::size_t>>(0);
  AcceptBackoff backoff;
  while (wait_readable(listener, options.stop)) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      // Interrupted calls, and connections reset before being taken, are retried at once without
      // backoff.
      if (err == EINTR || err == ECONNABORTED) continue;
      // Out of descriptors or memory the waiting connection stays queued and the socket readable:
      // retrying at once would spin. Wait, longer each time, and say so once per spell.
      if (err != backoff.last_error)
        print_line(options.err, "Socket connection error: " + os_error_text(err));
      // Remembering the error means a repeated failure logs one line, until the error changes or
      // an accept succeeds.
      backoff.last_error = err;
      const auto pause = backoff.next();
      if (options.accept_pause) {
        options.accept_pause(pause);
      } else {
        pause_unless_stopped(pause, options.stop);
      }
      continue;
    }
    // A successful accept resets the backoff, so the next failure waits 10 ms again and is logged
    // again.
    backoff = {};
    // fetch_add returns the count before this connection. With the default 32, the 33rd concurrent
    // connection sees 32 and is closed at once, and the decrement undoes its increment.
    if (live->fetch_add(1) >= options.max_connections) {
      live->fetch_sub(1);
      ::close(fd);
      continue;
    }
    ConnectionSlot slot(live);
    try {
      std::thread([sink, fd, shared_options, slot = std::move(slot)] {
        handle_socket_connection(sink, fd, *shared_options);
      }).detach();
    } catch (const std::system_error& e) {
      ::close(fd);
      print_line(options.err, fmt::format("failed to spawn thread: {}", e.what()));
      // A failed thread start ends accepting altogether; the listener is closed below and nothing
      // here restarts it.
      break;
    }
  }
  ::close(listener);
}

void start_socket_server(std::shared_ptr<HostEventSink> sink) {
  const std::uint16_t port = config::get_env_config().socket_port;
  try {
    std::thread([sink = std::move(sink), port] { socket_listener_loop(sink, port); }).detach();
  } catch (const std::system_error& e) {
    // Only a failure to start the listener thread is fatal; later bind failures are reported
    // through the sink.
    log::fatal(fmt::format("failed to spawn thread: {}", e.what()));
  }
}

}  // namespace quorvelline::shell
