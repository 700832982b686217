#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "app/http/router.h"

namespace quorvelline::http {

// The longest request target served; a longer one, or a head too large for it, is answered 431.
inline constexpr std::size_t kMaxRequestTarget = 64 * 1024;

struct ServerLimits {
  // When all are taken, the connection waiting longest for its next request head (else for a request
  // body, else the one whose answer has stalled longest, see stall_time, else the oldest new one whose
  // first request has not come) is closed for a new client; when every one is busy with a request, or
  // has it in and still to be read, new clients wait in the listen backlog.
  std::size_t max_connections = 256;
  // How long a kept-alive connection may wait for its next request; also the time for each answer's write.
  std::chrono::milliseconds idle_timeout{60'000};
  unsigned threads = 4;  // handlers block on the store lock, so several run at once
  // A new connection's first head must arrive within this; a later head, once its first byte came.
  // Longer than the 10 s a browser keeps a connection it opened ahead of need, so the browser is the
  // one to close such a connection.
  std::chrono::milliseconds head_timeout{20'000};
  std::chrono::milliseconds body_timeout{30'000};  // a request's whole body
  // An answer whose client has taken in none of it for this long is stalled, and while the table is
  // full its connection may make room for a new client after those waiting for a request or a body.
  // 0: answers never stall.
  std::chrono::milliseconds stall_time{250};
  // But a client seen taking in its answer (or whose answer was under way before the server looked)
  // stalls only after this long with nothing taken in, and makes room after those never seen reading:
  // the system reopens a slow reader's window in steps of about 64 KB, seconds apart for a client that
  // takes in a few KB a second.
  std::chrono::milliseconds slow_reader_time{5'000};
  // After this long without a request the heap kept for big answers goes back to the system; 0: never.
  std::chrono::milliseconds release_heap_after{5'000};
};

// An HTTP/1.1 listener on 127.0.0.1. The server library stays inside server.cpp.
class HttpServer {
 public:
  // Fails with the system's error text when the address cannot be bound.
  static tl::expected<std::unique_ptr<HttpServer>, std::string> bind(std::uint16_t port,
                                                                     ServerLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // Serves until stop(). A failure inside one connection ends that connection only.
  tl::expected<void, std::string> run(std::shared_ptr<const Router> router);
  // Safe from any thread, also before run().
  void stop();

 private:
  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvelline::http
