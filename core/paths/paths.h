#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace quorvelline::paths {

inline constexpr std::string_view kAppIdentifier = "com.quorvelline.app";
inline constexpr std::string_view kDevAppIdentifier = "com.quorvelline.app.dev";
inline constexpr std::string_view kDbFileName = "quorvelline.db";
inline constexpr std::string_view kDebugLogFileName = "debug.log";

// The XDG data home: an absolute $XDG_DATA_HOME, otherwise <home>/.local/share. Empty or relative
// XDG values are ignored, as the XDG base-directory rules require. No home gives nullopt.
std::optional<std::filesystem::path> resolve_user_data_dir(std::optional<std::string_view> xdg_data_home,
                                                           std::optional<std::string_view> home);

// The same from this process's environment; a missing HOME falls back to the password database.
std::optional<std::filesystem::path> user_data_dir();

// <user data dir>/com.quorvelline.app(.dev), or nullopt when no home is known. Creates nothing.
std::optional<std::filesystem::path> find_app_data_dir_for_env(bool is_dev);

// As above, but stops the process with "Failed to get data dir" when no home is known.
std::filesystem::path get_app_data_dir_for_env(bool is_dev);

// Creates dir and any missing parents with mode 0700; an existing directory is fine and is left
// as it is. Returns the system error of a failed creation.
std::error_code create_data_dir(const std::filesystem::path& dir);

// The environment's data directory, created when missing, joined with quorvelline.db. Stops the
// process with "Failed to get data dir" or "Failed to create app data dir: <error>".
std::filesystem::path get_db_path_for_env(bool is_dev);

// Makes a rename or a new name in dir durable. Best effort: a failure loses nothing already visible.
void sync_directory(const std::filesystem::path& dir);

// The trace file: always the production directory's debug.log, also in development.
std::optional<std::filesystem::path> debug_log_path();

}  // namespace quorvelline::paths
