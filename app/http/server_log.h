#pragma once

#include <memory>

namespace spdlog {
class logger;
}

namespace quorvelline::http {

// The logger of the HTTP server, target quorvelline_app_lib::http_server.
std::shared_ptr<spdlog::logger> server_log();

}  // namespace quorvelline::http
