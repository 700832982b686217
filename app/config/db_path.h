#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvelline::config {

// <user data dir>/<identifier>, or nullopt when no home is known. Creates nothing.
std::optional<std::filesystem::path> find_app_data_dir(std::string_view identifier);

// As above; fatal "Failed to get app data dir" when there is none.
std::filesystem::path get_app_data_dir(std::string_view identifier);

// The data directory, created with its parents when missing, joined with quorvelline.db. Fatal
// "Failed to get app data dir" or "Failed to create app data dir: <system error>". Opens nothing.
std::filesystem::path get_db_path(std::string_view identifier);

}  // namespace quorvelline::config
