#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelline::store {
class DbState;
}
namespace quorvelline::http {
struct AppHandle;
}

namespace quorvelline::shell {

class MainWindow;
class Bridge;

// What the setup sequence leaves behind for the rest of the process's life.
struct AppState {
  std::filesystem::path data_dir;
  std::filesystem::path db_path;
  std::shared_ptr<store::DbState> db;
  std::shared_ptr<const std::string> api_token;
  std::shared_ptr<http::AppHandle> app_handle;
  std::shared_ptr<Bridge> bridge;  // the main window page's commands and events
};

// True when one argument, the program path included, is exactly "--minimized".
bool has_minimized_argument(const std::vector<std::string>& arguments);

// The start-up sequence, once, on the main thread, before any event is delivered. Fatal failures end
// the process with status 101 and their message; the window is shown at the end unless --minimized.
std::shared_ptr<const AppState> setup_app(std::string_view identifier,
                                          const std::vector<std::string>& arguments, MainWindow& window);

// A start-up milestone: one line on standard output, written out at once.
void print_milestone(std::string_view line);

}  // namespace quorvelline::shell
