#include "app/shell/autostart.h"

#include <cstdlib>
#include <system_error>

#include "app/config/app_config.h"
#include "core/ai/config_file.h"

namespace quorvelline::shell {

namespace fs = std::filesystem;

fs::path autostart_entry_path(std::string_view identifier) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (config != nullptr && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr ? home : "") / ".config";
  }
  return base / "autostart" / (std::string(identifier) + ".desktop");
}

std::string autostart_entry_text(const fs::path& executable) {
  // The Exec key's own quoting first, then the escaping every desktop-entry string value gets.
  std::string quoted = "\"";
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string exec;
  for (char c : quoted) {
    if (c == '\\') {
      exec += "\\\\";
    } else if (c == '\n') {
      exec += "\\n";
    } else {
      exec += c;
    }
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(config::kProductName) +
         "\n"
         "Exec=" +
         exec + " " + std::string(config::kMinimizedArgument) +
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
  fs::remove(entry, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace quorvelline::shell
