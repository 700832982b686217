/*
 * Builds the app's running state once, in a fixed order. The updater is made first, then the
 * environment config, any pending restore, and the encrypted database with its migrations and
 * reader connections, followed by a fresh API token. The HTTP server then starts on a detached
 * thread that shares the app handle, database and token. Next the bridge gets the command context
 * and the updater, analytics and restart operations, and the native-host socket server and
 * registration follow. The window then loads its UI with the bridge attached before load, the tray
 * is set up, and the backup scheduler starts last, emitting through the bridge.
 */
#include "app/shell/setup.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "app/analytics/analytics.h"
#include "app/backup/restore.h"
#include "app/backup/scheduler.h"
#include "app/config/app_config.h"
#include "app/config/build_settings.h"
#include "app/config/db_path.h"
#include "app/config/env_config.h"
#include "app/http/ai_services.h"
#include "app/http/app_handle.h"
#include "app/http/start.h"
#include "app/shell/application.h"
#include "app/shell/bridge.h"
#include "app/shell/dialogs.h"
#include "app/shell/host_listener.h"
#include "app/shell/main_loop.h"
#include "app/shell/main_window.h"
#include "app/shell/native_host_register.h"
#include "app/shell/notification.h"
#include "app/shell/restart.h"
#include "app/shell/tray.h"
#include "app/update/feed.h"
#include "app/update/operations.h"
#include "app/update/updater.h"
#include "core/log/fatal.h"
#include "core/log/logging.h"
#include "core/model/ids.h"
#include "core/secrets/secret_service_store.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/text/text.h"

namespace quorvelline::shell {

namespace fs = std::filesystem;

namespace {

// Hands the HTTP server's port conflicts to the desktop notification, passing on whether the
// conflict was on a socket.
class DesktopPortConflictNotifier : public http::PortConflictNotifier {
 public:
  void notify_port_conflict(std::uint16_t port, bool is_socket) override {
    shell::notify_port_conflict(port, is_socket);
  }
};

// The native host's notifications go to the main window's page.
class BridgeHostEventSink : public HostEventSink {
 public:
  explicit BridgeHostEventSink(std::shared_ptr<Bridge> bridge) : bridge_(std::move(bridge)) {}
  // Sends the payload to the page as a kNativeHostEvent event and never returns a reply to the
  // host.
  std::optional<std::string> emit_host_event(std::string_view payload_json) override {
    bridge_->emit(kNativeHostEvent, payload_json);
    return std::nullopt;
  }
  // Conflicts from the native host are always reported as socket conflicts.
  void notify_port_conflict(std::uint16_t port) override { shell::notify_port_conflict(port, true); }

 private:
  std::shared_ptr<Bridge> bridge_;
};

}  // namespace

bool has_minimized_argument(const std::vector<std::string>& arguments) {
  // Compares whole elements, so an argument that only starts with the flag, or carries a value
  // after it, does not count.
  return std::find(arguments.begin(), arguments.end(), config::kMinimizedArgument) != arguments.end();
}

void print_milestone(std::string_view line) {
  fmt::print("{}\n", line);
  // Flushed on each line so milestones show at once even when stdout is a pipe, where it would
  // otherwise be block-buffered.
  std::fflush(stdout);
}

std::shared_ptr<const AppState> setup_app(std::string_view identifier,
                                          const std::vector<std::string>& arguments, MainWindow& window) {
  auto state = std::make_shared<AppState>();

  // The update-feed plugin comes first; a feed it cannot use stops the start.
  auto updater = update::Updater::create({.endpoint = config::update_endpoint(),
                                          .public_key = config::update_public_key(),
                                          .ca_file = config::update_test_ca(),
                                          .current_version = std::string(config::kVersion),
                                          .platform = std::string(update::current_platform()),
                                          .executable = launched_executable(),
                                          .download_dir = fs::temp_directory_path()});
  // Goes through log::fatal before the environment config, the database or any thread exists, so a
  // bad feed ends the start with nothing left half made.
  if (!updater) log::fatal("Failed to setup app: " + updater.error());

  // Must come before get_env_config; env is copied into the command context and the server thread,
  // so later changes to it reach neither.
  config::init_env_config(identifier);
  const config::EnvConfig& env = config::get_env_config();
  state->data_dir = config::get_app_data_dir(identifier);
  state->db_path = config::get_db_path(identifier);

  // The restore runs before the database is opened, so the restored file is the one opened below;
  // a failed restore is only logged, and the start goes on with whatever file is at db_path.
  if (Result<bool> restored = backup::execute_pending_restore(state->data_dir, state->db_path); !restored) {
    log::logger("quorvelline_app_lib")
        ->error("Failed to execute pending restore: {}", restored.error().to_string());
  } else if (*restored) {
    print_milestone("Database restored from pending backup");
  }

  Result<store::Connection> conn = store::open_encrypted_db(state->db_path);
  if (!conn) log::fatal("Failed to open encrypted database: " + conn.error().message);
  // Migrations run on the writing connection before it moves into DbState and before any reader
  // opens, so the readers see the migrated schema.
  if (Result<void> migrated = store::init_db(*conn); !migrated) {
    log::fatal("Failed to initialize database: " + migrated.error().message);
  }
  state->db = std::make_shared<store::DbState>(std::move(*conn));
  state->db->open_readers(state->db_path, http::kReadConnections, store::read_index_statements());
  print_milestone("Database initialized at: " + text::debug_str(state->db_path.string()));

  // A new token on every start; it is kept as a shared const string so the bridge and the server
  // use the same value.
  state->api_token = std::make_shared<const std::string>(generate_api_token());
  print_milestone("API Token generated for HTTP authentication");

  state->app_handle = std::make_shared<http::AppHandle>();
  state->app_handle->port_conflict_notifier = std::make_shared<DesktopPortConflictNotifier>();
  state->app_handle->ai =
      http::make_ai_services(state->data_dir, std::make_shared<secrets::SecretServiceStore>());
  // The thread captures shared pointers and its own copy of the token, so it does not rely on the
  // local state pointer; it is detached and never joined.
  std::thread([handle = state->app_handle, db = state->db, token = *state->api_token, port = env.http_port] {
    http::start(handle, db, token, port);
  }).detach();

  auto commands_app = std::make_shared<commands::AppContext>();
  commands_app->env = env;
  commands_app->data_dir = state->data_dir;
  commands_app->ai = state->app_handle->ai;
  // The dialogs are made for the main window's GTK window.
  commands_app->dialogs = make_gtk_dialogs(window.gtk_window());
  auto scheduler = std::make_shared<backup::BackupScheduler>(state->data_dir);
  auto usage = std::make_shared<analytics::Analytics>(
      analytics::AnalyticsSettings{.data_dir = state->data_dir,
                                   .endpoint = config::analytics_endpoint(),
                                   .app_key = config::analytics_key(),
                                   .app_version = std::string(config::kVersion)});
  state->bridge = make_app_bridge(
      {.app = commands_app, .db = state->db, .token = state->api_token, .scheduler = scheduler},
      [updater = *updater, usage, &window](commands::Dispatcher& d, const commands::Spawn& spawn,
                                           const commands::EmitEvent& emit) {
        update::add_updater_operations(d, updater, spawn, emit);
        analytics::add_analytics_operation(d, usage);
        d.set_operation("process.restart", [&window](const commands::Payload&, commands::Responder out) {
          // On the window's thread, so nothing of GTK runs while the process hands over.
          post_to_main_loop([&window, out = std::make_shared<commands::Responder>(std::move(out))] {
            out->reject_text(restart_process(window.is_visible(), stop_taking_starts));
          });
        });
      });

  // The sink holds a strong pointer to the bridge, which keeps the bridge alive for as long as the
  // socket server keeps the sink.
  start_socket_server(std::make_shared<BridgeHostEventSink>(state->bridge));
  auto_register();

  // The web view keeps its local storage beside the database, so the UI's preferences live and
  // move with the rest of the user's data.
  window.load_ui(
      {.data_dir = state->data_dir / "webview",
       .cache_dir = fs::path(g_get_user_cache_dir()) / identifier / "webview",
       .files = config::test_ui_dir() ? folder_ui_files(*config::test_ui_dir()) : builtin_ui_files(),
       .open_external = open_in_default_browser,
       .before_load = [bridge = state->bridge](WebKitWebView* view) { bridge->attach(view); }});
  // A tray failure is only logged, and the start goes on.
  if (TrayResult tray = setup_tray(window); !tray) {
    log::logger("quorvelline_app_lib")->error("Failed to setup tray: {}", tray.error());
  }
  if (has_minimized_argument(arguments)) {
    print_milestone("Started in minimized mode (to tray)");
  } else {
    window.show_and_focus();
  }
  // Started after the bridge exists. The weak pointer lets the scheduler hold no claim on the
  // bridge, and its events are dropped once the bridge is gone.
  backup::BackupScheduler::start(
      scheduler, state->db,
      [bridge = std::weak_ptr<Bridge>(state->bridge)](std::string_view event, std::string payload) {
        if (auto b = bridge.lock()) b->emit(event, payload);
      });
  print_milestone("Backup scheduler started");
  // Handed back as const: nothing after setup changes which objects the state points to.
  return state;
}

}  // namespace quorvelline::shell
