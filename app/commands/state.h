#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/env_config.h"

namespace quorvelline::store {
class DbState;
}
namespace quorvelline::backup {
class BackupScheduler;
}
namespace quorvelline::http {
struct AiServices;
}

namespace quorvelline::commands {

// Sends one event to the page of the main window; callable from any thread.
using EmitEvent = std::function<void(std::string_view event, std::string payload_json)>;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct ChooserOptions {
  std::string title;      // empty: the platform's own
  std::string file_name;  // proposed name, save chooser only
  std::vector<FileFilter> filters;
};

// The system's choosers. Each call blocks the calling worker thread (never the GTK thread) until
// the user closes the dialog; a cancel gives no path.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::optional<std::filesystem::path> pick_folder(const ChooserOptions& options) = 0;
  virtual std::optional<std::filesystem::path> pick_file(const ChooserOptions& options) = 0;
  virtual std::optional<std::filesystem::path> save_file(const ChooserOptions& options) = 0;
};

// The application handle commands borrow: always present.
struct AppContext {
  config::EnvConfig env = config::kProductionEnv;
  std::filesystem::path data_dir;
  EmitEvent emit;
  std::shared_ptr<Dialogs> dialogs;  // absent without a window (tests, headless)
  // The process's AI settings image and chat transport, shared with the HTTP API; absent, the AI
  // commands answer that the settings store cannot be opened.
  std::shared_ptr<http::AiServices> ai;
};

// What the setup sequence registers for the commands. A missing member fails only the commands
// that take it, with the missing-state text.
struct ManagedState {
  std::shared_ptr<const AppContext> app = std::make_shared<AppContext>();
  std::shared_ptr<store::DbState> db;
  std::shared_ptr<const std::string> token;
  std::shared_ptr<backup::BackupScheduler> scheduler;
};

}  // namespace quorvelline::commands
