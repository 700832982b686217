/*
 * Shows desktop notifications through libnotify, in Chinese or English as the locale environment
 * chooses. notify_port_conflict chains system_locale, is_chinese_locale, port_conflict_text and
 * show_notification. libnotify is initialised once, on the first notification.
 */
#include "app/shell/notification.h"

#include <libnotify/notify.h>

#include <cstdlib>
#include <mutex>

#include "app/config/app_config.h"

namespace quorvelline::shell {

std::optional<std::string> system_locale() {
  // Earlier names win when set and non-empty: with LC_ALL="" and LANG="zh_CN.UTF-8", LANG decides.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

bool is_chinese_locale(const std::optional<std::string>& locale) {
  // "zh_TW.UTF-8" gives true; "C" is too short and gives false.
  return locale && locale->size() >= 2 && locale->compare(0, 2, "zh") == 0;
}

NotificationText port_conflict_text(bool chinese, std::uint16_t port, bool is_socket) {
  std::string_view title = chinese ? "Quorvelline 端口冲突" : "Quorvelline Port Conflict";
  std::string_view body;
  if (chinese) {
    body = is_socket ? "Socket 端口 {} 被占用，Chrome 扩展无法同步书签到主应用"
                     : "HTTP 端口 {} 被占用，浏览器管理页面无法访问";
  } else {
    body = is_socket ? "Socket port {} is occupied. Chrome extension cannot sync bookmarks."
                     : "HTTP port {} is occupied. Browser management page is unavailable.";
  }
  std::string filled(body);
  const std::string number = std::to_string(port);
  // Each "{}" takes the port number, and the search resumes after the inserted digits; port 8080
  // gives "HTTP port 8080 is occupied. Browser management page is unavailable."
  for (std::size_t at = filled.find("{}"); at != std::string::npos;
       at = filled.find("{}", at + number.size())) {
    filled.replace(at, 2, number);
  }
  return {std::string(title), std::move(filled)};
}

bool show_notification(const NotificationText& text) {
  static std::once_flag init_once;
  // call_once makes the product-named initialisation happen once, even when the first calls come
  // at the same time from several threads.
  std::call_once(init_once, [] { notify_init(std::string(config::kProductName).c_str()); });
  NotifyNotification* n = notify_notification_new(text.title.c_str(), text.body.c_str(), nullptr);
  GError* error = nullptr;
  // Only the return value reports failure; the GError is freed unread, and the notification object
  // is released either way.
  const bool shown = notify_notification_show(n, &error) != FALSE;
  if (error != nullptr) g_error_free(error);
  g_object_unref(n);
  return shown;
}

void notify_port_conflict(std::uint16_t port, bool is_socket) {
  (void)show_notification(port_conflict_text(is_chinese_locale(system_locale()), port, is_socket));
}

}  // namespace quorvelline::shell
