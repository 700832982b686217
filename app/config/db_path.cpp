/*
 * Builds the data-directory and database paths under the user data directory. Only get_db_path
 * creates the directory, and both getters end the process through log::fatal on failure.
 */
#include "app/config/db_path.h"

#include "core/log/fatal.h"
#include "core/paths/paths.h"

namespace quorvelline::config {

namespace fs = std::filesystem;

std::optional<fs::path> find_app_data_dir(std::string_view identifier) {
  std::optional<fs::path> base = paths::user_data_dir();
  if (!base) return std::nullopt;
  return *base / identifier;
}

fs::path get_app_data_dir(std::string_view identifier) {
  std::optional<fs::path> dir = find_app_data_dir(identifier);
  // A missing user data directory is fatal here, not an optional result.
  if (!dir) log::fatal("Failed to get app data dir");
  return *dir;
}

fs::path get_db_path(std::string_view identifier) {
  fs::path dir = get_app_data_dir(identifier);
  // create_data_dir reports failure as an error_code, and its message goes into the fatal text.
  if (std::error_code ec = paths::create_data_dir(dir)) {
    log::fatal("Failed to create app data dir: " + ec.message());
  }
  return dir / paths::kDbFileName;
}

}  // namespace quorvelline::config
