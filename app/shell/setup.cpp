#include "app/shell/setup.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "app/config/app_config.h"
#include "app/config/db_path.h"
#include "app/config/env_config.h"
#include "app/shell/main_window.h"
#include "core/model/ids.h"

namespace quorvelline::shell {

namespace fs = std::filesystem;

bool has_minimized_argument(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), config::kMinimizedArgument) != arguments.end();
}

void print_milestone(std::string_view line) {
  fmt::print("{}\n", line);
  std::fflush(stdout);
}

std::shared_ptr<const AppState> setup_app(std::string_view identifier,
                                          const std::vector<std::string>& arguments, MainWindow& window) {
  auto state = std::make_shared<AppState>();

  config::init_env_config(identifier);
  state->data_dir = config::get_app_data_dir(identifier);
  state->db_path = config::get_db_path(identifier);

  state->api_token = std::make_shared<const std::string>(generate_api_token());
  print_milestone("API Token generated for HTTP authentication");

  // The web view keeps its local storage beside the database, so the UI's preferences live and
  // move with the rest of the user's data.
  window.load_ui({.data_dir = state->data_dir / "webview",
                  .cache_dir = fs::path(g_get_user_cache_dir()) / identifier / "webview",
                  .files = builtin_ui_files(),
                  .open_external = open_in_default_browser});
  if (has_minimized_argument(arguments)) {
    print_milestone("Started in minimized mode (to tray)");
  } else {
    window.show_and_focus();
  }
  return state;
}

}  // namespace quorvelline::shell
