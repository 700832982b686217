/*
 * Sets up the tray through the status notifier. setup_tray checks the built-in icon, wraps the
 * main window in a GtkTrayApp and passes localized labels, menu entries and two callbacks to
 * publish_status_notifier. Those callbacks route icon clicks and menu ids to
 * handle_tray_icon_event and handle_tray_menu_event, which act only through the TrayApp interface.
 */
#include "app/shell/tray.h"

#include <gtk/gtk.h>

#include <memory>

#include "app/config/app_config.h"
#include "app/config/env_config.h"
#include "app/shell/application.h"
#include "app/shell/main_window.h"
#include "app/shell/notification.h"
#include "app/shell/status_notifier.h"
#include "app/shell/window_icon.h"
#include "core/log/logging.h"

namespace quorvelline::shell {

namespace {

auto tray_log() { return log::logger("quorvelline_app_lib::tray"); }

// Adapts MainWindow to TrayApp; window_ is a reference, so the window must outlive every tray
// callback.
class GtkTrayApp : public TrayApp {
 public:
  explicit GtkTrayApp(MainWindow& window) : window_(window) {}

  bool has_main_window() override { return window_.gtk_window() != nullptr; }
  TrayResult show_main_window() override {
    gtk_widget_show(GTK_WIDGET(window_.gtk_window()));
    return {};
  }
  TrayResult focus_main_window() override {
    window_.show_and_focus();
    return {};
  }
  TrayResult open_in_browser(const std::string& url) override { return open_uri_in_default_browser(url); }
  // 0 is the only status asked for, and the one the process ends with.
  void exit(int) override { quit_app(); }

 private:
  MainWindow& window_;
};

}  // namespace

TrayLabels tray_labels(const std::optional<std::string>& locale) {
  if (is_chinese_locale(locale)) return {"打开书签管理", "显示窗口", "退出"};
  return {"Open Bookmarks", "Show Window", "Quit"};
}

std::vector<TrayMenuEntry> tray_menu_entries(const TrayLabels& labels) {
  // Bus ids follow this order: open is 1, show_window 2, the empty entry 3 and quit 4.
  return {{"open", labels.open}, {"show_window", labels.show_window}, {"", ""}, {"quit", labels.quit}};
}

void handle_tray_icon_event(TrayApp& app, const TrayIconEvent& event) {
  // Only a released left click acts; other buttons, presses and other kinds are ignored, and the
  // show and focus results are dropped.
  if (event.kind != TrayIconEventKind::kClick || event.button != TrayMouseButton::kLeft ||
      event.state != TrayButtonState::kUp) {
    return;
  }
  if (!app.has_main_window()) return;
  (void)app.show_main_window();
  (void)app.focus_main_window();
}

void handle_tray_menu_event(TrayApp& app, const std::string& id) {
  // Show and focus are tried one after the other, each logging its own failure; ids not matched
  // below do nothing.
  if (id == "show_window") {
    if (!app.has_main_window()) {
      tray_log()->error("Main window not found");
      return;
    }
    if (TrayResult shown = app.show_main_window(); !shown) {
      tray_log()->error("Failed to show window: {}", shown.error());
    }
    if (TrayResult focused = app.focus_main_window(); !focused) {
      tray_log()->error("Failed to set focus: {}", focused.error());
    }
  } else if (id == "open") {
    // The browser is sent to the local HTTP port taken from the environment config.
    const std::string url = "http://127.0.0.1:" + std::to_string(config::get_env_config().http_port);
    if (TrayResult opened = app.open_in_browser(url); !opened) {
      tray_log()->error("Failed to open browser: {}", opened.error());
    }
  } else if (id == "quit") {
    app.exit(0);
  }
}

TrayResult setup_tray(MainWindow& window) {
  const TrayLabels labels = tray_labels(system_locale());
  std::string_view icon = default_window_icon_rgba();
  // The icon must be exactly kWindowIconSize squared pixels of 4 RGBA bytes; a 32-pixel size would
  // need 4096 bytes.
  if (icon.size() != static_cast<std::size_t>(kWindowIconSize) * kWindowIconSize * 4) {
    return tl::unexpected(std::string("the program was built without its window icon"));
  }
  // Both callbacks share this object, and the never-freed notifier holds them for the life of the
  // process.
  auto app = std::make_shared<GtkTrayApp>(window);
  return publish_status_notifier({
      .id = std::string(config::kIdentifier),
      .title = std::string(config::kProductName),
      .tooltip = std::string(config::kProductName),
      .icon_rgba = std::string(icon),
      .icon_size = kWindowIconSize,
      .menu = tray_menu_entries(labels),
      .on_icon_event = [app](const TrayIconEvent& event) { handle_tray_icon_event(*app, event); },
      .on_menu_event = [app](const std::string& id) { handle_tray_menu_event(*app, id); },
  });
}

}  // namespace quorvelline::shell
