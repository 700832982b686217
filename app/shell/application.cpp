#include "app/shell/application.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/config/app_config.h"
#include "app/config/db_path.h"
#include "app/shell/main_loop.h"
#include "app/shell/main_window.h"
#include "app/shell/notification.h"
#include "app/shell/restart.h"
#include "app/shell/setup.h"
#include "app/shell/single_instance.h"
#include "core/log/logging.h"
#include "core/memory/heap.h"

namespace quorvelline::shell {

namespace {

struct Shell {
  std::unique_ptr<MainWindow> main_window;
  std::shared_ptr<const AppState> state;
  SingleInstance* instance = nullptr;
  // A later start heard before the window was set up: it shows once it is.
  bool show_when_set_up = false;
};

Shell& shell() {
  static Shell* s = new Shell();  // lives until the process ends; nothing is torn down
  return *s;
}

void show_main_window() {
  if (shell().main_window) shell().main_window->show_and_focus();
}

// On the main loop, for a later start.
void show_for_later_start() {
  if (shell().state)
    show_main_window();
  else
    shell().show_when_set_up = true;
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
    // A later launch that met this app on the session bus: its arguments do not matter.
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
  if (shell().show_when_set_up) show_main_window();
  return 0;
}

// How long a start tries to reach the running instance, or waits for one that is ending.
constexpr std::chrono::seconds kInstancePatience{10};

// A start that cannot run says why: on standard error, and where the desktop can show it, in a
// notification, or else in a dialog that closes by itself after a while.
void report_start_failure(const SingleInstance& instance) {
  auto text_in = [&](bool chinese) {
    return instance_failure_text(chinese, instance.role(), instance.error(), instance.holder_listens(),
                                 instance.holder_busy());
  };
  log::logger("quorvelline_app_lib")->error("{}", text_in(false).body);
  const NotificationText text = text_in(is_chinese_locale(system_locale()));
  if (show_notification(text) || !gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                             "%s", text.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.body.c_str());
  g_timeout_add_seconds(
      120,
      [](gpointer d) -> gboolean {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CLOSE);
        return G_SOURCE_REMOVE;
      },
      dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// The runtime's workers, the servers, the listeners and the store's reader opener may still be at
// work: the libraries' exit handlers would tear down what they use (OpenSSL's locks, X's), so the
// process ends without running them. Nothing else is saved or closed first.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

void stop_taking_starts() {
  if (shell().instance == nullptr) return;
  shell().instance->stop_listening();
  shell().instance = nullptr;
  log::logger("quorvelline_app_lib")->info("Quitting: later starts are no longer taken here");
}

void quit_app() {
  stop_taking_starts();
  if (GApplication* app = g_application_get_default(); app != nullptr) g_application_quit(app);
}

int run(int argc, char** argv) {
  // Before any thread starts: the allocator's settings are process-wide.
  const bool heap_kept = memory::keep_freed_heap();
  const Predecessor predecessor = begin_launch(argc, argv);
  log::init_logging(log::Level::info);
  if (!heap_kept)
    log::logger("quorvelline_app_lib")
        ->warn("The allocator refused the heap settings; big lists will be slower");
  const std::string id(config::kIdentifier);

  // One app per data directory, before anything opens the store, binds a port or reads the restore
  // marker. The lock goes with the process however it ends; no session bus is needed. Once a
  // restart's predecessor has ended, whoever holds the lock is a later start of the user's, which
  // this process hands over to like any start.
  const std::filesystem::path data_dir = config::get_db_path(id).parent_path();
  SingleInstance instance = SingleInstance::claim(data_dir, std::vector<std::string>(argv, argv + argc),
                                                  kInstancePatience, predecessor != Predecessor::Running);
  if (instance.role() == SingleInstance::Role::HandedOver) return 0;
  if (instance.role() != SingleInstance::Role::Primary) {
    report_start_failure(instance);
    return 101;
  }
  // A later start's arguments (even --minimized) do not matter: the running window shows.
  if (instance.listen([](LaterLaunch) { post_to_main_loop(show_for_later_start); })) {
    shell().instance = &instance;
  } else {
    log::logger("quorvelline_app_lib")->warn("Later starts cannot reach this one: {}", instance.error());
    (void)show_notification(unreachable_instance_text(is_chinese_locale(system_locale()), instance.error()));
  }

  // The window's class (WM_CLASS "Quorvelline_app") is what the desktop entry's StartupWMClass names,
  // however the program was started (a link of another name, a restart).
  g_set_prgname("quorvelline_app");
  // The app keeps its name on the session bus, where there is one, for a launcher's activation.
  GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  stop_taking_starts();
  end_process(status);
}

}  // namespace quorvelline::shell
