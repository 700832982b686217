/*
 * Writes the manifests that let Chrome and Chromium start the native host beside the app.
 * auto_register calls register_native_host(), which gathers the resolved executable path, the
 * configuration home, the environment record and the extension id into a ManifestTarget. The
 * ManifestTarget overload then finds the host, builds the manifest text once and writes it into
 * each browser directory, keeping one outcome per browser, and log_registration reports the
 * result.
 */
#include "app/shell/native_host_register.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/config/env_config.h"
#include "core/ai/config_file.h"
#include "core/json/writer.h"
#include "core/log/logging.h"
#include "core/text/text.h"

namespace quorvelline::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "quorvelline_app_lib::native_host_register";
constexpr std::string_view kNotFound = "找不到 Native Host 二进制文件";

// The message followed by the numeric code, e.g. "Permission denied (os error 13)".
std::string os_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

// The error_code overload makes an unreadable path count as absent instead of throwing.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// XDG_CONFIG_HOME counts only when it is absolute; a relative or unset value falls to
// HOME/.config, and an empty HOME falls to the home directory in the user's passwd entry.
std::optional<fs::path> config_home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return fs::path(home) / ".config";
  }
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0]) {
    return fs::path(pw->pw_dir) / ".config";
  }
  return std::nullopt;
}

}  // namespace

// Exactly 32 characters, each in 'a'..'p': an id with an upper-case letter, or one 31 long, is
// refused.
bool is_extension_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

std::string extension_id(bool is_dev) {
  const char* variable = is_dev ? "QUORVELLINE_DEV_EXTENSION_ID" : "QUORVELLINE_EXTENSION_ID";
  const char* setting = is_dev ? QUORVELLINE_DEV_EXTENSION_ID_DEFAULT : QUORVELLINE_EXTENSION_ID_DEFAULT;
  const char* value = std::getenv(variable);
  // An empty variable counts as unset.
  if (value == nullptr || value[0] == '\0') return setting;
  // A mistyped id would be written into the manifest, and the browser would then refuse the real
  // extension while the log says the host is registered.
  if (!is_extension_id(value)) {
    log::logger(kLogTarget)
        ->warn("{} is not an extension id (32 letters a-p): {}; using the build's {}", variable,
               text::debug_str(value), setting);
    return setting;
  }
  return value;
}

std::string manifest_json(std::string_view name, std::string_view host_path, std::string_view extension_id) {
  // nlohmann::json keeps object keys sorted.
  nlohmann::json manifest = {
      {"allowed_origins", nlohmann::json::array({fmt::format("chrome-extension://{}/", extension_id)})},
      {"description", kNativeHostDescription},
      {"name", name},
      {"path", host_path},
      {"type", "stdio"},
  };
  return json::dump_pretty(manifest);
}

// A bare name such as "quorvelline" has no parent, and "/" is its own parent; neither gives a
// folder to look in.
tl::expected<fs::path, std::string> locate_native_host(const fs::path& exe_path) {
  if (!exe_path.has_parent_path() || exe_path.parent_path() == exe_path) {
    return tl::unexpected(std::string("无法获取执行文件目录"));
  }
  // Every build tree and every install puts the two programs into one folder.
  if (fs::path beside = exe_path.parent_path() / kNativeHostExecutable; entry_exists(beside)) return beside;
  return tl::unexpected(std::string(kNotFound));
}

// Checks run in order (host, home, UTF-8 path), and any failure returns before any directory is
// touched.
Registration register_native_host(const ManifestTarget& target) {
  auto host = locate_native_host(target.exe_path);
  if (!host) return tl::unexpected(host.error());
  if (!entry_exists(*host))
    return tl::unexpected("Native Host 二进制文件不存在: " + text::debug_str(host->string()));

  if (!target.config_home) return tl::unexpected(std::string("获取 home 目录失败"));
  const std::string host_path = host->string();
  // The path goes into JSON text, so bytes that a lossy UTF-8 conversion would change stop the
  // whole registration.
  if (text::utf8_lossy(host_path) != host_path)
    return tl::unexpected(std::string("Native Host 路径包含非法字符"));
  const std::string contents = manifest_json(target.native_host_name, host_path, target.extension_id);

  std::vector<ManifestOutcome> outcome;
  const std::string file_name = std::string(target.native_host_name) + ".json";
  for (std::string_view browser : kManifestBrowserDirs) {
    const fs::path dir = *target.config_home / browser;
    // The outcome is recorded before any step, so every browser in kManifestBrowserDirs appears in
    // the result, in that order, whether or not it succeeds.
    ManifestOutcome& done = outcome.emplace_back(ManifestOutcome{dir / file_name, std::nullopt});
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      done.error = "创建 manifest 目录失败: " + os_error_text(ec);
      continue;
    }
    // A failed write records its message, and the loop still goes on to the next browser.
    if (auto written = ai::write_file_atomically(done.file, contents); !written)
      done.error = "写入 manifest 文件失败: " + written.error().message;
  }
  return outcome;
}

Registration register_native_host() {
  const config::EnvConfig& env = config::get_env_config();
  std::error_code ec;
  // /proc/self/exe names the real binary even when the app was started through a symbolic link, so
  // the host is looked for beside that binary.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return tl::unexpected("获取当前执行路径失败: " + os_error_text(ec));
  return register_native_host({.exe_path = exe,
                               .config_home = config_home(),
                               .is_dev = env.is_dev,
                               .native_host_name = env.native_host_name,
                               .extension_id = extension_id(env.is_dev)});
}

void log_registration(const Registration& outcome) {
  auto logger = log::logger(kLogTarget);
  if (!outcome) {
    logger->warn("Native Host 注册失败: {}", outcome.error());
    return;
  }
  // Each browser is reported on its own line, so one failure does not hide the others' success.
  for (const ManifestOutcome& done : *outcome) {
    if (done.error) {
      logger->warn("Native Host 注册失败: {} ({})", *done.error, text::debug_str(done.file.string()));
    } else {
      logger->info("Native Host 已注册: {}", text::debug_str(done.file.string()));
    }
  }
}

void auto_register() { log_registration(register_native_host()); }

}  // namespace quorvelline::shell
