#pragma once

// Launch at login: an XDG autostart entry that starts the app hidden in the tray.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelline::shell {

// ${XDG_CONFIG_HOME:-~/.config}/autostart/<identifier>.desktop
std::filesystem::path autostart_entry_path(std::string_view identifier);

// The entry's text: the executable (quoted for the Exec key) with the one argument --minimized.
std::string autostart_entry_text(const std::filesystem::path& executable);

bool is_autostart_enabled(const std::filesystem::path& entry);

// Both answer the failure's text, or nothing when done.
std::optional<std::string> enable_autostart(const std::filesystem::path& entry,
                                            const std::filesystem::path& executable);
std::optional<std::string> disable_autostart(const std::filesystem::path& entry);

}  // namespace quorvelline::shell
