#pragma once

// Driving a real WebKit view from a window test: open the app's window with its API and page
// bridge, run the main loop to a condition (bounded), run page scripts, poll the page, click,
// follow in-app routes, change the stored look and keep snapshots.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/http/start.h"
#include "app/shell/bridge.h"
#include "app/shell/main_window.h"
#include "app/shell/ui_assets.h"

namespace quorvelline::shell::testing {

// Runs the main loop until done() or a generous bound, so a broken page fails instead of hanging.
inline bool spin_until(const std::function<bool()>& done) {
  bool expired = false;
  guint timer = g_timeout_add_seconds(
      60, [](gpointer p) -> gboolean { return *static_cast<bool*>(p) = true, G_SOURCE_REMOVE; }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

// Lets the GTK thread deliver what other threads handed it so far.
inline void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

inline void wait_loaded(WebKitWebView* view) {
  bool loaded = false;
  gulong id =
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(p) = true;
                       }),
                       &loaded);
  ASSERT_TRUE(spin_until([&] { return loaded; }));
  g_signal_handler_disconnect(view, id);
}

// Runs the body of an async function in the page and gives back the text it returns.
inline std::string run_page(WebKitWebView* view, const std::string& body) {
  struct Out {
    bool done = false;
    std::string text;
  } out;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        auto* o = static_cast<Out*>(p);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) {
          char* s = jsc_value_to_string(value);
          o->text = s;
          g_free(s);
          g_object_unref(value);
        } else {
          o->text = std::string("script failed: ") + (error ? error->message : "?");
          g_clear_error(&error);
        }
        o->done = true;
      },
      &out);
  EXPECT_TRUE(spin_until([&] { return out.done; })) << body;
  return out.text;
}

// Polls a page expression (turned into JSON) until pred accepts it, within about ten seconds;
// gives back the last JSON text.
inline std::string poll_page(WebKitWebView* view, const std::string& expression,
                             const std::function<bool(const nlohmann::json&)>& pred, int rounds = 100) {
  std::string last;
  for (int i = 0; i < rounds; ++i) {
    last = run_page(view, "return JSON.stringify(" + expression + ");");
    const nlohmann::json got = nlohmann::json::parse(last, nullptr, false);
    if (!got.is_discarded() && pred(got)) return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return last;
}

// Moves the single-page app to another route without reloading, as its own links do.
inline void go_to(WebKitWebView* view, const std::string& path) {
  // The app draws its shell after its script has loaded, a while after the page's load event; its
  // router hears popstate only from its first drawing on, so a move made before would be lost.
  EXPECT_EQ(poll_page(view, "(document.getElementById('root')?.childElementCount ?? 0) > 0",
                      [](const nlohmann::json& got) { return got == true; }),
            "true")
      << "the app never drew itself";
  run_page(view, "history.pushState({}, '', '" + path +
                     "'); dispatchEvent(new PopStateEvent('popstate')); return 'ok';");
}

// Stores the settings of a returning user (first run done) in `language`, and `theme` when one is
// given, over whatever was stored, plus any `extra` local-storage items; then reloads.
inline void reload_as_returning_user(WebKitWebView* view, const std::string& language,
                                     const std::string& theme = "",
                                     const std::vector<std::pair<std::string, nlohmann::json>>& extra = {}) {
  nlohmann::json state = {{"hasCompletedOnboarding", true}, {"language", language}};
  if (!theme.empty()) state["theme"] = theme;
  std::string script = "localStorage.setItem('quorvelline-settings', " +
                       nlohmann::json(nlohmann::json{{"state", state}, {"version", 0}}.dump()).dump() + ");";
  for (const auto& [key, value] : extra) {
    script += "localStorage.setItem(" + nlohmann::json(key).dump() + ", " +
              nlohmann::json(value.dump()).dump() + ");";
  }
  script +=
      "localStorage.setItem('quorvelline-language', " + nlohmann::json(language).dump() + "); return 'ok';";
  run_page(view, script);
  webkit_web_view_reload(view);
  wait_loaded(view);
}

// Marks the first run as done, in English, and reloads: the built UI as a returning user sees it.
inline void skip_first_run(WebKitWebView* view) { reload_as_returning_user(view, "en"); }

// Changes only the language and theme in the stored settings, keeping the rest of the record, and
// reloads: the UI as it starts after the user chose that look.
inline void reload_in_look(WebKitWebView* view, const std::string& language, const std::string& theme) {
  run_page(view,
           "const record = JSON.parse(localStorage.getItem('quorvelline-settings'));"
           "Object.assign(record.state, { language: " +
               nlohmann::json(language).dump() + ", theme: " + nlohmann::json(theme).dump() +
               " });"
               "localStorage.setItem('quorvelline-settings', JSON.stringify(record)); return 'ok';");
  webkit_web_view_reload(view);
  wait_loaded(view);
}

// A registered application for the test's windows to belong to.
inline GtkApplication* new_test_app(const char* id) {
  GtkApplication* app = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
  g_application_register(G_APPLICATION(app), nullptr, nullptr);
  return app;
}

// A new main window of `app` showing `files` (its data under `root`), with `bridge` put into the view
// before the first load as the app's start does; resized first when a size is given. Waits for the
// page. `window` gets the window at once, for the test to destroy.
inline WebKitWebView* open_ui_window(GtkApplication* app, GtkWidget*& window,
                                     const std::filesystem::path& root, UiFileLookup files, Bridge& bridge,
                                     int width = 0, int height = 0) {
  auto* main = new MainWindow(app);  // lives until the window is destroyed
  window = GTK_WIDGET(main->gtk_window());
  WebKitWebView* view = nullptr;
  main->load_ui({.data_dir = root / "webview",
                 .cache_dir = root / "cache",
                 .files = std::move(files),
                 .open_external = [](const std::string&) {},
                 .before_load =
                     [&](WebKitWebView* v) {
                       view = v;
                       bridge.attach(v);
                     }});
  if (width > 0) gtk_window_resize(GTK_WINDOW(window), width, height);
  main->show_and_focus();
  wait_loaded(view);
  return view;
}

// Binds the app's API to a loopback port and serves it on `thread` until the server stops.
inline void serve_api(http::ApiState state, std::unique_ptr<http::ApiServer>& server, std::thread& thread) {
  auto bound = http::ApiServer::bind(std::move(state), 0);
  ASSERT_TRUE(bound) << bound.error();
  server = std::move(*bound);
  thread = std::thread([s = server.get()] { (void)s->run(); });
}

// Destroys the window and lets the main loop finish with it, then gives up the page bridge and stops
// the API.
inline void close_ui(GtkWidget*& window, std::shared_ptr<Bridge>& bridge,
                     std::unique_ptr<http::ApiServer>& server, std::thread& thread) {
  if (window != nullptr) gtk_widget_destroy(window);
  window = nullptr;
  drain_main_loop();
  bridge.reset();
  if (server) server->stop();
  if (thread.joinable()) thread.join();
}

// Clicks the first button under `within` (a page expression) whose text is exactly `label`;
// "missing" when there is none.
inline std::string click_button(WebKitWebView* view, const std::string& label,
                                const std::string& within = "document") {
  return run_page(
      view, "const b = [..." + within + ".querySelectorAll('button')].find((e) => e.textContent.trim() === " +
                nlohmann::json(label).dump() + "); if (!b) return 'missing'; b.click(); return 'ok';");
}

inline void save_snapshot(WebKitWebView* view, const std::filesystem::path& png) {
  struct Out {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } out;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        auto* o = static_cast<Out*>(p);
        o->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        o->done = true;
      },
      &out);
  ASSERT_TRUE(spin_until([&] { return out.done; }));
  ASSERT_NE(out.surface, nullptr);
  std::filesystem::create_directories(png.parent_path());
  EXPECT_EQ(cairo_surface_write_to_png(out.surface, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(out.surface);
}

// A snapshot into the build's screenshots folder once finite animations have ended, so ticks,
// buttons and bars show their final colours.
inline void settled_snapshot(WebKitWebView* view, const std::string& name) {
  run_page(view, R"JS(
    const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => {})));
    return 'ok';
  )JS");
  save_snapshot(view, std::filesystem::path(QV_BINARY_DIR) / "screenshots" / name);
}

// A box the page opened (alert, confirm, prompt), as the window shows it.
struct ScriptBox {
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // Cancel's label (when there is one), then OK's; no mnemonics
};

// The page's box open in the window now, or null.
inline GtkWidget* open_script_box() {
  GtkWidget* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l != nullptr && found == nullptr; l = l->next) {
    auto* w = GTK_WIDGET(l->data);
    if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(w)) found = w;
  }
  g_list_free(tops);
  return found;
}

// Waits for the page's next box and answers it: OK, or Cancel when !ok, with `typed` entered into a
// prompt first. Gives back the box as it was shown; nullopt when none came.
inline std::optional<ScriptBox> answer_script_box(bool ok,
                                                  const std::optional<std::string>& typed = std::nullopt) {
  GtkWidget* box = nullptr;
  if (!spin_until([&] { return (box = open_script_box()) != nullptr; })) return std::nullopt;
  ScriptBox seen;
  seen.title = gtk_window_get_title(GTK_WINDOW(box)) ? gtk_window_get_title(GTK_WINDOW(box)) : "";
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  seen.message = text != nullptr ? text : "";
  g_free(text);
  for (GtkResponseType response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response);
    if (button == nullptr) continue;
    std::string label = gtk_button_get_label(GTK_BUTTON(button));
    std::erase(label, '_');
    seen.buttons.push_back(label);
  }
  if (typed) {
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
    GList* parts = gtk_container_get_children(GTK_CONTAINER(area));
    for (GList* l = parts; l != nullptr; l = l->next) {
      if (GTK_IS_ENTRY(l->data)) gtk_entry_set_text(GTK_ENTRY(l->data), typed->c_str());
    }
    g_list_free(parts);
  }
  gtk_dialog_response(GTK_DIALOG(box), ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  return seen;
}

// The whole screen as it is now (the window and any box over it), into the build's screenshots.
inline void save_screen(const std::string& name) {
  drain_main_loop();
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  const std::filesystem::path png = std::filesystem::path(QV_BINARY_DIR) / "screenshots" / name;
  std::filesystem::create_directories(png.parent_path());
  EXPECT_TRUE(gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

}  // namespace quorvelline::shell::testing
