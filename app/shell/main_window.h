#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "app/shell/ui_assets.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace quorvelline::shell {

// How often the window loads its page again by itself when the page's process ends. Past that, within
// the span, the window says the page keeps failing and waits for the user to try again.
struct ReloadBound {
  int reloads = 3;
  std::chrono::seconds span{120};
};

struct WebViewOptions {
  std::filesystem::path data_dir;  // website data: local storage and the rest
  std::filesystem::path cache_dir;
  UiFileLookup files;
  // Receives links that leave the app; the default hands them to the default browser.
  std::function<void(const std::string& uri)> open_external;
  // Runs once the web view exists, before its first load (the page bridge goes in here).
  std::function<void(WebKitWebView* view)> before_load;
  ReloadBound reload_bound;
};

// What the window says, in the shell's own words, when its page keeps failing.
struct PageFailureText {
  std::string title;
  std::string detail;
  std::string try_again;
};
PageFailureText page_failure_text(bool chinese);

// Hands an http, https, mailto or tel link to the desktop's default handler; refuses anything else.
// The failure as text.
tl::expected<void, std::string> open_uri_in_default_browser(const std::string& uri);

// The same, logging a failure.
void open_in_default_browser(const std::string& uri);

// The one window of the application (label "main"): a web view showing the built-in UI. Closing it
// only hides it; it lives as long as the process.
class MainWindow {
 public:
  // Creates the window, still hidden and without its web view; app (may be null) keeps running while
  // the window exists.
  explicit MainWindow(GtkApplication* app);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Adds the web view and starts loading the UI from options.files.
  void load_ui(WebViewOptions options);

  void show_and_focus();
  void hide();
  bool is_visible() const;
  GtkWindow* gtk_window() const { return window_; }
  // The words shown in place of the page while it keeps failing; null while the page shows.
  GtkWidget* failure_view() const { return failure_; }

 private:
  static void on_web_process_ended(WebKitWebView* view, int reason, void* self);
  static void on_try_again(GtkWidget* button, void* self);
  void load_page_again();
  void show_failure();

  GtkWindow* window_;
  WebViewOptions options_;
  WebKitWebView* view_ = nullptr;  // cleared by GObject when the view goes
  bool view_held_ = false;         // out of the window while the failure shows, kept alive here
  GtkWidget* failure_ = nullptr;   // cleared by GObject when it goes
  std::deque<std::chrono::steady_clock::time_point> page_ends_;
};

// Sets the default icon of every window from the icon built into the program, when there is one.
void install_default_window_icon();

}  // namespace quorvelline::shell
