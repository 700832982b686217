#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/tray.h"

namespace quorvelline::shell {

struct StatusNotifierOptions {
  std::string id;
  std::string title;
  std::string tooltip;
  std::string icon_rgba;  // square, raw RGBA rows top to bottom
  int icon_size = 0;
  std::vector<TrayMenuEntry> menu;
  std::function<void(const TrayIconEvent&)> on_icon_event;
  std::function<void(const std::string& id)> on_menu_event;
};

// The icon as StatusNotifierItem pixmaps want it: ARGB32 in network byte order.
std::string argb_from_rgba(std::string_view rgba);

// Exports a StatusNotifierItem with its com.canonical.dbusmenu menu on the session bus, for the life
// of the process, and registers it with every org.kde.StatusNotifierWatcher that appears. The
// callbacks run on the main loop of the calling thread.
TrayResult publish_status_notifier(StatusNotifierOptions options);

}  // namespace quorvelline::shell
