#pragma once

// The browser starts quorvelline_native_host only when a manifest in its per-user
// NativeMessagingHosts directory names it; the app rewrites that manifest at every start.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quorvelline::shell {

inline constexpr std::string_view kNativeHostExecutable = "quorvelline_native_host";
inline constexpr std::string_view kNativeHostDescription = "Quorvelline Native Host for Chrome Extension";

// The browsers whose manifest directories get the file, below the user's configuration directory.
inline constexpr std::string_view kManifestBrowserDirs[] = {"google-chrome/NativeMessagingHosts",
                                                            "chromium/NativeMessagingHosts"};

// A Chrome extension id: 32 letters a-p.
bool is_extension_id(std::string_view id);

// The extension allowed to talk to the host: the build's value, or QUORVELLINE_EXTENSION_ID /
// QUORVELLINE_DEV_EXTENSION_ID when set to an extension id (any other value is logged and ignored).
std::string extension_id(bool is_dev);

// The manifest's text: its five members sorted, two-space indentation, no final line break.
std::string manifest_json(std::string_view name, std::string_view host_path, std::string_view extension_id);

// The host beside the executable. Error texts are the ones the log shows.
tl::expected<std::filesystem::path, std::string> locate_native_host(const std::filesystem::path& exe_path);

struct ManifestTarget {
  std::filesystem::path exe_path;
  // ${XDG_CONFIG_HOME:-~/.config}; none when the user's home cannot be found.
  std::optional<std::filesystem::path> config_home;
  bool is_dev = false;
  std::string_view native_host_name;
  std::string extension_id;
};

// One browser's manifest: written, or why not.
struct ManifestOutcome {
  std::filesystem::path file;
  std::optional<std::string> error;
  bool operator==(const ManifestOutcome&) const = default;
};
using Registration = tl::expected<std::vector<ManifestOutcome>, std::string>;

// Writes the manifest into every browser directory, each on its own: a browser whose folder cannot
// be made or written keeps the others from nothing. Fails whole only before any browser is tried
// (no host, no home, a host path that is not UTF-8).
Registration register_native_host(const ManifestTarget& target);

// The same for this process: its executable, the user's configuration directory and the
// environment record.
Registration register_native_host();

// One info line per manifest written, one warning per browser that failed or for a failure of all.
void log_registration(const Registration& outcome);

// Registers and logs the outcome; start-up goes on either way.
void auto_register();

}  // namespace quorvelline::shell
