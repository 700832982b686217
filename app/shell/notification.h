#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelline::shell {

// The locale name the desktop goes by: the first non-empty of LC_ALL, LC_MESSAGES and LANG.
std::optional<std::string> system_locale();

// Chinese texts only for a locale name whose first two bytes are "zh".
bool is_chinese_locale(const std::optional<std::string>& locale);

struct NotificationText {
  std::string title;
  std::string body;
};

// is_socket: true for the host-notification port, false for the HTTP port.
NotificationText port_conflict_text(bool chinese, std::uint16_t port, bool is_socket);

// Tells the user another program holds one of the local ports. Safe from any thread; a notification
// that cannot be shown (no notification service, for one) is dropped silently.
void notify_port_conflict(std::uint16_t port, bool is_socket);

// Shows a desktop notification; false when none could be shown (no notification service).
bool show_notification(const NotificationText& text);

}  // namespace quorvelline::shell
