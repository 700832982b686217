#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/config/env_config.h"

namespace quorvelline::store {
class DbState;
}
namespace quorvelline::backup {
class BackupScheduler;
}

namespace quorvelline::commands {

// Sends one event to the page of the main window; callable from any thread.
using EmitEvent = std::function<void(std::string_view event, std::string payload_json)>;

// The application handle commands borrow: always present.
struct AppContext {
  config::EnvConfig env = config::kProductionEnv;
  std::filesystem::path data_dir;
  EmitEvent emit;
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
