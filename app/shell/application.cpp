#include "app/shell/application.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "app/config/app_config.h"
#include "app/shell/main_window.h"
#include "app/shell/restart.h"
#include "app/shell/setup.h"
#include "core/log/logging.h"
#include "core/memory/heap.h"

namespace quorvelline::shell {

namespace {

struct Shell {
  std::unique_ptr<MainWindow> main_window;
  std::shared_ptr<const AppState> state;
};

Shell& shell() {
  static Shell* s = new Shell();  // lives until the process ends; nothing is torn down
  return *s;
}

void show_main_window() {
  if (shell().main_window) shell().main_window->show_and_focus();
}

void on_startup(GApplication* app, gpointer) {
  // The application lives in the tray: a hidden window must not end it.
  g_application_hold(app);
  install_default_window_icon();
}

// The counterpart of a dock reopen: an activation while no window is visible brings the window back.
void on_activate(GApplication*, gpointer) {
  if (shell().main_window && !shell().main_window->is_visible()) show_main_window();
}

int on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer) {
  if (g_application_command_line_get_is_remote(command_line)) {
    // A later launch: its arguments (even --minimized) do not matter, the running window shows.
    show_main_window();
    return 0;
  }
  if (shell().main_window) return 0;
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);

  shell().main_window = std::make_unique<MainWindow>(GTK_APPLICATION(app));
  shell().state = setup_app(config::kIdentifier, arguments, *shell().main_window);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  // Before any thread starts: the allocator's settings are process-wide.
  const bool heap_kept = memory::keep_freed_heap();
  begin_launch(argc, argv);
  log::init_logging(log::Level::info);
  if (!heap_kept)
    log::logger("quorvelline_app_lib")
        ->warn("The allocator refused the heap settings; big lists will be slower");
  // The window's class (WM_CLASS "Quorvelline_app") is what the desktop entry's StartupWMClass names,
  // however the program was started (a link of another name, a restart).
  g_set_prgname("quorvelline_app");
  const std::string id(config::kIdentifier);
  GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), nullptr);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}

}  // namespace quorvelline::shell
