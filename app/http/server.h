#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "app/http/router.h"

namespace quorvelline::http {

struct ServerLimits {
  std::size_t max_connections = 256;               // further clients wait in the listen backlog
  std::chrono::milliseconds idle_timeout{60'000};  // per read or write; an idle keep-alive ends after it
  unsigned threads = 4;                            // handlers block on the store lock, so several run at once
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
  // Serves until stop(); an error text when serving failed.
  tl::expected<void, std::string> run(std::shared_ptr<const Router> router);
  // Safe from any thread, also before run().
  void stop();

 private:
  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvelline::http
