#pragma once

// The desktop side of the native host's notifications: a TCP listener on 127.0.0.1 whose peers each
// write one small JSON object, forwarded to the page as the event native-host-event. Free of GTK so
// it runs and is tested without a display.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quorvelline::shell {

inline constexpr std::string_view kNativeHostEvent = "native-host-event";

// Where the listener's results go: the page's event and the user's port-conflict notice.
class HostEventSink {
 public:
  virtual ~HostEventSink() = default;
  // payload_json is one JSON object; the answer is an error text when the event could not be sent.
  virtual std::optional<std::string> emit_host_event(std::string_view payload_json) = 0;
  virtual void notify_port_conflict(std::uint16_t port) = 0;
};

struct ListenerOptions {
  int bind_attempts = 5;
  std::chrono::milliseconds bind_pause{500};
  // A peer that connects and stays silent gives up its thread after this long.
  std::chrono::milliseconds read_timeout{5000};
  // Connections beyond this many live ones are closed at once.
  std::size_t max_connections = 32;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  // Tests: ends the accept loop, and learns the bound port (port 0 binds any free one).
  std::stop_token stop;
  std::function<void(std::uint16_t)> on_listening;
  // Tests: called instead of the wait after a failed accept.
  std::function<void(std::chrono::milliseconds)> accept_pause;
};

struct HostMessage {
  std::string type;
  std::string payload_json;  // the whole object, compact
};

// One received message: exactly one JSON object (white space around it allowed) with a string
// member "type"; anything else is nullopt.
std::optional<HostMessage> parse_host_message(std::string_view bytes);

// One connection: a single read of at most 1024 bytes, at most one event, then the socket is closed
// (the function owns fd).
void handle_socket_connection(const std::shared_ptr<HostEventSink>& sink, int fd,
                              const ListenerOptions& options = {});

// Binds 127.0.0.1:port (retrying), then accepts for ever with one thread per connection. Returns
// only when binding failed for good (after the conflict notice) or options.stop was requested.
void socket_listener_loop(std::shared_ptr<HostEventSink> sink, std::uint16_t port,
                          ListenerOptions options = {});

// Starts the listener on the environment record's socket port in a detached thread.
void start_socket_server(std::shared_ptr<HostEventSink> sink);

}  // namespace quorvelline::shell
