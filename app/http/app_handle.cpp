/*
 * Forwards a port conflict to the optional notifier.
 */
#include "app/http/app_handle.h"

namespace quorvelline::http {

void notify_port_conflict(const AppHandle& app, std::uint16_t port, bool is_socket) {
  if (app.port_conflict_notifier) app.port_conflict_notifier->notify_port_conflict(port, is_socket);
}

}  // namespace quorvelline::http
