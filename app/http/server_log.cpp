/*
 * Hands out the HTTP server's named logger, creating and registering it on first use; concurrent
 * first calls end up sharing whichever registration won.
 */
#include "app/http/server_log.h"

#include <spdlog/spdlog.h>

namespace quorvelline::http {

std::shared_ptr<spdlog::logger> server_log() {
  static constexpr const char* kTarget = "quorvelline_app_lib::http_server";
  if (auto existing = spdlog::get(kTarget)) return existing;
  auto fallback = spdlog::default_logger();
  auto created =
      std::make_shared<spdlog::logger>(kTarget, fallback->sinks().begin(), fallback->sinks().end());
  // Copied once: later changes to the default logger's level do not reach this logger.
  created->set_level(fallback->level());
  try {
    spdlog::register_logger(created);
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered it first.
    if (auto existing = spdlog::get(kTarget)) return existing;
  }
  return created;
}

}  // namespace quorvelline::http
