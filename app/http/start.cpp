/*
 * Wires the API state, the route table and the static page handler into an HttpServer for the
 * desktop app. start() builds the shared state and binds through ApiServer::bind. On success it
 * blocks in run() until the server stops; a bind failure is logged and reported to the app
 * instead.
 */
#include "app/http/start.h"

#include <spdlog/spdlog.h>

#include "app/api/routes.h"
#include "app/assets/static_handler.h"
#include "core/log/logging.h"

namespace quorvelline::http {

std::shared_ptr<const Router> make_router(ApiState state, std::uint16_t port) {
  return std::make_shared<const Router>(std::move(state), port, api::api_router(), &assets::static_handler);
}

tl::expected<std::unique_ptr<ApiServer>, std::string> ApiServer::bind(ApiState state, std::uint16_t port,
                                                                      ServerLimits limits) {
  auto server = HttpServer::bind(port, limits);
  if (!server) return tl::unexpected(server.error());
  return std::unique_ptr<ApiServer>(new ApiServer(std::move(state), std::move(*server)));
}

tl::expected<void, std::string> ApiServer::run() {
  return server_->run(make_router(state_, server_->port()));
}

void start(std::shared_ptr<AppHandle> app_handle, std::shared_ptr<store::DbState> db, std::string token,
           std::uint16_t http_port) {
  // The token is wrapped once in a shared constant, so every copy of the state points at the same
  // string.
  ApiState state{app_handle, std::move(db), std::make_shared<const std::string>(std::move(token))};
  const std::string address = "127.0.0.1:" + std::to_string(http_port);
  auto logger = log::logger("quorvelline_app_lib::http_server");
  logger->info("HTTP server starting on http://{}", address);
  auto server = ApiServer::bind(std::move(state), http_port);
  if (!server) {
    logger->error("Failed to bind HTTP server to {}: {}", address, server.error());
    if (app_handle) notify_port_conflict(*app_handle, http_port, false);
    return;
  }
  // run() returns only when the server stops or fails; an error is logged and the task simply
  // ends.
  if (auto served = (*server)->run(); !served) logger->error("HTTP server error: {}", served.error());
}

}  // namespace quorvelline::http
