#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "app/http/api_state.h"
#include "app/http/router.h"
#include "app/http/server.h"

namespace quorvelline::http {

// Reader connections the GET routes share (see store::DbState::read): a long read of a large library,
// one read each of the other first reads of the bookmarks page (tags, statistics), and the rest.
// Each holds up to its page cache in memory (32 MB).
inline constexpr int kReadConnections = 3;

// The API routes under /api and the page handler for everything else, with the guards in front.
std::shared_ptr<const Router> make_router(ApiState state, std::uint16_t port);

// A bound API listener; run() serves on the calling thread (plus the limit's worker threads).
class ApiServer {
 public:
  static tl::expected<std::unique_ptr<ApiServer>, std::string> bind(ApiState state, std::uint16_t port,
                                                                    ServerLimits limits = {});
  std::uint16_t port() const { return server_->port(); }
  tl::expected<void, std::string> run();
  void stop() { server_->stop(); }

 private:
  ApiServer(ApiState state, std::unique_ptr<HttpServer> server)
      : state_(std::move(state)), server_(std::move(server)) {}
  ApiState state_;
  std::unique_ptr<HttpServer> server_;
};

// The desktop application's server task: logs its start, binds 127.0.0.1:http_port and serves until the
// process ends. A port already taken is logged and notified once, and the task ends without retrying.
void start(std::shared_ptr<AppHandle> app_handle, std::shared_ptr<store::DbState> db, std::string token,
           std::uint16_t http_port);

}  // namespace quorvelline::http
