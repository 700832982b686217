#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace quorvelline::shell {

class MainWindow;

// A failure of the tray, as text for the log.
using TrayResult = tl::expected<void, std::string>;

struct TrayLabels {
  std::string open;
  std::string show_window;
  std::string quit;
};

// Chinese labels for a locale whose name starts with "zh", English ones otherwise.
TrayLabels tray_labels(const std::optional<std::string>& locale);

// One line of the tray menu; an empty id is a separator.
struct TrayMenuEntry {
  std::string id;
  std::string label;

  bool is_separator() const { return id.empty(); }
  bool operator==(const TrayMenuEntry&) const = default;
};

// open, show_window, a separator, quit.
std::vector<TrayMenuEntry> tray_menu_entries(const TrayLabels& labels);

enum class TrayIconEventKind { kClick, kDoubleClick, kEnter, kMove, kLeave };
enum class TrayMouseButton { kLeft, kRight, kMiddle };
enum class TrayButtonState { kUp, kDown };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::kClick;
  TrayMouseButton button = TrayMouseButton::kLeft;
  TrayButtonState state = TrayButtonState::kUp;
};

// What the tray's handlers may do to the application.
class TrayApp {
 public:
  virtual ~TrayApp() = default;
  // False when the window labelled "main" does not exist.
  virtual bool has_main_window() = 0;
  virtual TrayResult show_main_window() = 0;
  virtual TrayResult focus_main_window() = 0;
  virtual TrayResult open_in_browser(const std::string& url) = 0;
  virtual void exit(int status) = 0;
};

// A released left click brings the main window back; every other icon event is ignored. Nothing is
// logged.
void handle_tray_icon_event(TrayApp& app, const TrayIconEvent& event);

// Menu items by id: "show_window", "open" (the web UI on the HTTP port of the environment record)
// and "quit" (status 0). Failures are logged under quorvelline_app_lib::tray.
void handle_tray_menu_event(TrayApp& app, const std::string& id);

// Puts the application's icon with its menu into the desktop's tray (a StatusNotifierItem). A desktop
// without a tray host is no failure: the item shows up once a host appears. The window must live as
// long as the process.
TrayResult setup_tray(MainWindow& window);

}  // namespace quorvelline::shell
