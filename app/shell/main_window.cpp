/*
 * Builds and manages the main GTK window and the WebKit view that shows the application's own
 * pages. load_ui gives the view its own web context, serves the app scheme from options_.files,
 * routes navigations through decide_navigation and loads the start page. When the page's process
 * ends, on_web_process_ended reloads it a bounded number of times within a time span. Past that
 * bound, show_failure swaps the view for a native message, and on_try_again puts the view back.
 * GTK callbacks get the address of options_, and weak pointers null view_ and failure_ if GTK
 * destroys those widgets.
 */
#include "app/shell/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/config/app_config.h"
#include "app/shell/navigation.h"
#include "app/shell/notification.h"
#include "app/shell/script_dialogs.h"
#include "app/shell/window_icon.h"
#include "core/log/logging.h"

namespace quorvelline::shell {

namespace {

auto shell_log() { return log::logger("quorvelline_app_lib::shell"); }

// Returning TRUE stops GTK's default handler, so closing only hides the window.
gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return TRUE;  // the window keeps existing with its page and state
}

// Only navigation and new-window decisions are judged here; other types return FALSE and get
// WebKit's default. An in-app target is allowed only as a navigation in this view, so a new-window
// request for the same address is ignored.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user_data) {
  const auto& options = *static_cast<const WebViewOptions*>(user_data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address is judged as the empty string.
  NavigationDecision verdict = decide_navigation(uri != nullptr ? uri : "");
  if (verdict == NavigationDecision::kLoadInApp && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // No second window ever opens, and the window never leaves its own origin.
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationDecision::kOpenExternally) {
    options.open_external(uri);
  } else if (verdict == NavigationDecision::kBlock) {
    shell_log()->warn("Blocked navigation to {}", uri != nullptr ? uri : "");
  }
  return TRUE;
}

// g_bytes_new copies the body, so the answer need not outlive the call. The response keeps what it
// needs, so the local references are all dropped once the request is finished.
void finish_request(WebKitURISchemeRequest* request, const SchemeAnswer& answer) {
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& files = static_cast<const WebViewOptions*>(user_data)->files;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Anything that is not an app address gets a plain-text 404 without the files being consulted.
  if (uri == nullptr || !is_app_uri(uri)) {
    finish_request(request, {404, "text/plain", "Not Found"});
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is answered as the root path.
  finish_request(request, answer_ui_request(files, path != nullptr ? path : "/"));
}

// Supplies the verb phrase for the log sentences below; unknown reasons read as ended.
std::string_view ending_reason(int reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "was ended for using too much memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the app";
    default:
      return "ended";
  }
}

}  // namespace

// Returns the failure screen's title, detail and button label. chinese selects the Chinese texts;
// otherwise the English ones are used.
PageFailureText page_failure_text(bool chinese) {
  if (chinese) {
    return {"页面反复出错",
            "此窗口的页面在短时间内多次意外停止，已不再自动重新载入。您的上一个操作可能没有完成。", "重试"};
  }
  return {
      "The page keeps failing",
      "The page of this window stopped unexpectedly several times in a short while and is no longer loaded "
      "again by itself. Your last action may not have been carried out.",
      "Try Again"};
}

// Only links that is_openable_externally accepts reach the desktop's default handler. A GLib
// failure returns its message, or "unknown error" when no GError was set.
tl::expected<void, std::string> open_uri_in_default_browser(const std::string& uri) {
  if (!is_openable_externally(uri))
    return tl::unexpected(std::string("not an http, https, mailto or tel link"));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return tl::unexpected(std::move(message));
  }
  return {};
}

// The default for options_.open_external: it silently skips links it will not open, and logs
// failures instead of returning them.
void open_in_default_browser(const std::string& uri) {
  if (!is_openable_externally(uri)) return;
  if (auto opened = open_uri_in_default_browser(uri); !opened) {
    shell_log()->error("Failed to open {} in the default browser: {}", uri, opened.error());
  }
}

// Sets up the empty top-level window; load_ui adds the view later. A null app leaves the window
// unattached to any GtkApplication.
MainWindow::MainWindow(GtkApplication* app) : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  if (app != nullptr) gtk_window_set_application(window_, app);
  const std::string title(config::kMainWindowTitle);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_default_size(window_, config::kMainWindowWidth, config::kMainWindowHeight);
  GdkGeometry hints{};
  hints.min_width = config::kMainWindowMinWidth;
  hints.min_height = config::kMainWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), nullptr);
}

// Removes the weak pointers first, so GTK no longer writes into this object once it is gone.
// Disconnecting the handlers whose data is this keeps on_web_process_ended from reaching a
// destroyed window. The view is unreffed only while show_failure holds it outside the window.
MainWindow::~MainWindow() {
  if (failure_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(failure_), reinterpret_cast<gpointer*>(&failure_));
    gtk_widget_destroy(failure_);
  }
  if (view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
    if (view_held_) g_object_unref(view_);
  }
}

void MainWindow::load_ui(WebViewOptions options) {
  // options_ must stay where it is from here on, because the scheme handler and the policy handler
  // are given its address.
  options_ = std::move(options);
  // An empty opener falls back to the default browser.
  if (!options_.open_external) options_.open_external = open_in_default_browser;
  // The page's storage and cache live under the given directories, in a context of their own.
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", options_.data_dir.c_str(),
                                      "base-cache-directory", options_.cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, &options_, nullptr);
  // Secure, so the page gets the APIs of a secure context; CORS-enabled, so it may call the local
  // HTTP API, whose cross-origin rules accept this origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &options_);
  view_ = WEBKIT_WEB_VIEW(view);
  // view_ becomes null if the view is destroyed, which load_page_again and show_failure check.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
  // A crash or a kill of the page's process would otherwise leave the window dead for good.
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended), this);
  use_app_script_dialogs(WEBKIT_WEB_VIEW(view), window_);
  gtk_container_add(GTK_CONTAINER(window_), view);
  gtk_widget_show(view);
  // before_load runs after the view exists but before the first load, so whatever it installs is
  // in place for the start page.
  if (options_.before_load) options_.before_load(WEBKIT_WEB_VIEW(view));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(kStartUri).c_str());
}

void MainWindow::on_web_process_ended(WebKitWebView*, int reason, void* self) {
  auto* window = static_cast<MainWindow*>(self);
  const ReloadBound& bound = window->options_.reload_bound;
  const auto now = std::chrono::steady_clock::now();
  auto& ends = window->page_ends_;
  while (!ends.empty() && now - ends.front() > bound.span) ends.pop_front();
  ends.push_back(now);
  const int count = static_cast<int>(ends.size());
  if (count <= bound.reloads) {
    shell_log()->error("The window's page process {}; loading the page again ({} of {} within {} s)",
                       ending_reason(reason), count, bound.reloads, bound.span.count());
    window->load_page_again();
    return;
  }
  shell_log()->error(
      "The window's page process {}, {} times within {} s; the window says so and waits for the user to "
      "try again",
      ending_reason(reason), count, bound.span.count());
  window->show_failure();
}

void MainWindow::load_page_again() {
  if (view_ == nullptr) return;
  const char* current = webkit_web_view_get_uri(view_);
  // Loads the address that restored_page_uri derives from the current one, using an empty string
  // when the view has no address.
  webkit_web_view_load_uri(view_, restored_page_uri(current != nullptr ? current : "").c_str());
}

void MainWindow::show_failure() {
  // A second call while the message is up, or after the view is gone, does nothing.
  if (failure_ != nullptr || view_ == nullptr) return;
  // In the shell's own widgets: a page that keeps failing could not show them.
  const PageFailureText text = page_failure_text(is_chinese_locale(system_locale()));
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(box, 32);
  gtk_widget_set_margin_end(box, 32);
  GtkWidget* title = gtk_label_new(nullptr);
  char* markup =
      g_markup_printf_escaped("<span size=\"x-large\" weight=\"bold\">%s</span>", text.title.c_str());
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  GtkWidget* detail = gtk_label_new(text.detail.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(detail), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(detail), 60);
  gtk_label_set_justify(GTK_LABEL(detail), GTK_JUSTIFY_CENTER);
  GtkWidget* again = gtk_button_new_with_label(text.try_again.c_str());
  gtk_widget_set_halign(again, GTK_ALIGN_CENTER);
  g_signal_connect(again, "clicked", G_CALLBACK(on_try_again), this);
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), detail, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), again, FALSE, FALSE, 0);

  // The view waits out of the window, with its settings, bridge and data, for the next try.
  g_object_ref(view_);
  view_held_ = true;
  // Removing the view drops the container's reference; the extra reference taken above keeps the
  // view alive. view_held_ tells the destructor and on_try_again to release it.
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(box);
  gtk_widget_grab_focus(again);
  failure_ = box;
  // GTK sets failure_ to null if the box is destroyed along with the window.
  g_object_add_weak_pointer(G_OBJECT(failure_), reinterpret_cast<gpointer*>(&failure_));
}

// Clears failure_ and its weak pointer before destroying the box, then drops the extra reference
// once the window holds the view again. page_ends_ is kept, so another ending within the span
// shows the message again at once.
void MainWindow::on_try_again(GtkWidget*, void* self) {
  auto* window = static_cast<MainWindow*>(self);
  if (window->failure_ == nullptr || window->view_ == nullptr) return;
  shell_log()->info("Loading the window's page again, as the user asked");
  GtkWidget* failure = window->failure_;
  g_object_remove_weak_pointer(G_OBJECT(failure), reinterpret_cast<gpointer*>(&window->failure_));
  window->failure_ = nullptr;
  gtk_widget_destroy(failure);
  gtk_container_add(GTK_CONTAINER(window->window_), GTK_WIDGET(window->view_));
  window->view_held_ = false;
  g_object_unref(window->view_);
  window->load_page_again();
}

// gtk_window_present also shows a hidden window and raises it.
void MainWindow::show_and_focus() { gtk_window_present(window_); }

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

// After the window is closed, and so hidden, this answers false.
bool MainWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; }

void install_default_window_icon() {
  std::string_view rgba = default_window_icon_rgba();
  // The icon is used only if its byte count matches a square of kWindowIconSize pixels at four
  // bytes each; otherwise no default icon is set.
  if (rgba.size() != static_cast<std::size_t>(kWindowIconSize) * kWindowIconSize * 4) return;
  // The bytes are static, so the pixbuf may point at them.
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_data(reinterpret_cast<const guchar*>(rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                               kWindowIconSize, kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace quorvelline::shell
