#pragma once

#include <cstdint>
#include <memory>

namespace quorvelline::http {

// Shows the desktop notification about a port another program holds.
class PortConflictNotifier {
 public:
  virtual ~PortConflictNotifier() = default;
  // is_socket: true for the notification socket, false for the HTTP port.
  virtual void notify_port_conflict(std::uint16_t port, bool is_socket) = 0;
};

struct AiServices;

// The services of the running desktop application that the HTTP side reaches. The shell fills it in;
// the headless server and tests leave out what they do not have.
struct AppHandle {
  std::shared_ptr<PortConflictNotifier> port_conflict_notifier;
  // The AI settings image, credential store and chat transport; without them the AI routes answer
  // that the settings store cannot be opened.
  std::shared_ptr<AiServices> ai;
};

// Does nothing when no notifier is attached.
void notify_port_conflict(const AppHandle& app, std::uint16_t port, bool is_socket);

}  // namespace quorvelline::http
