/*
 * Builds, checks, writes and removes the XDG autostart desktop entry that launches the app at
 * login. The path comes from the environment and the text from the executable's path. Enabling
 * writes the file atomically; disabling deletes it.
 */
#include "app/shell/autostart.h"

#include <cstdlib>
#include <system_error>

#include "app/config/app_config.h"
#include "core/ai/config_file.h"
#include "core/text/desktop_entry.h"

namespace quorvelline::shell {

namespace fs = std::filesystem;

fs::path autostart_entry_path(std::string_view identifier) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  // Only an absolute XDG_CONFIG_HOME counts. An empty or relative one falls back to HOME/.config,
  // and with no HOME the result is the relative path .config/autostart/….
  if (config != nullptr && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr ? home : "") / ".config";
  }
  return base / "autostart" / (std::string(identifier) + ".desktop");
}

std::string autostart_entry_text(const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(config::kProductName) +
         "\n"
         "Exec=" +
         text::desktop_entry_value(text::desktop_exec_argument(executable.string()) + " " +
                                   std::string(config::kMinimizedArgument)) +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool is_autostart_enabled(const fs::path& entry) {
  std::error_code ec;
  return fs::is_regular_file(entry, ec);
}

std::optional<std::string> enable_autostart(const fs::path& entry, const fs::path& executable) {
  auto written = ai::write_file_atomically(entry, autostart_entry_text(executable));
  if (!written) return written.error().message;
  return std::nullopt;
}

std::optional<std::string> disable_autostart(const fs::path& entry) {
  std::error_code ec;
  // Removing an entry that is not there sets no error, so disabling twice still succeeds.
  fs::remove(entry, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace quorvelline::shell
