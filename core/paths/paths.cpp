/*
 * Finds the per-user data directory from XDG_DATA_HOME and HOME, falling back to the password
 * database for HOME. On top of it, it builds the app directory, the database path and the trace
 * file path. create_data_dir makes missing directories one level at a time with mode 0700, and
 * get_db_path_for_env ends the process through log::fatal when either step fails.
 */
#include "core/paths/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log/fatal.h"

namespace quorvelline::paths {

namespace fs = std::filesystem;

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

std::optional<std::string> home_from_passwd() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 when there is no fixed limit; the buffer then starts at 16384 bytes.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  while (true) {
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result);
    // ERANGE means the buffer was too small. It doubles while under 1 MiB, and an ERANGE at that
    // size ends in nullopt below.
    if (rc == ERANGE && buf.size() < (1U << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || result == nullptr || result->pw_dir == nullptr) return std::nullopt;
    return std::string(result->pw_dir);
  }
}

}  // namespace

std::optional<fs::path> resolve_user_data_dir(std::optional<std::string_view> xdg_data_home,
                                              std::optional<std::string_view> home) {
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    return fs::path(*xdg_data_home);
  }
  if (!home || home->empty()) return std::nullopt;
  return fs::path(*home) / ".local" / "share";
}

std::optional<fs::path> user_data_dir() {
  std::optional<std::string_view> home = env("HOME");
  // Owns the passwd text that home then points into, so it must live until resolve_user_data_dir
  // has run.
  std::optional<std::string> passwd_home;
  if (!home || home->empty()) {
    passwd_home = home_from_passwd();
    if (passwd_home) home = *passwd_home;
  }
  return resolve_user_data_dir(env("XDG_DATA_HOME"), home);
}

std::optional<fs::path> find_app_data_dir_for_env(bool is_dev) {
  std::optional<fs::path> base = user_data_dir();
  if (!base) return std::nullopt;
  return *base / (is_dev ? kDevAppIdentifier : kAppIdentifier);
}

fs::path get_app_data_dir_for_env(bool is_dev) {
  std::optional<fs::path> dir = find_app_data_dir_for_env(is_dev);
  if (!dir) log::fatal("Failed to get data dir");
  return *dir;
}

std::error_code create_data_dir(const fs::path& dir) {
  // Walk down from the first missing ancestor so every directory we add is private from the start,
  // instead of creating with the umask's mode and tightening afterwards.
  std::vector<fs::path> missing;
  // Example: for /a/b/c with only /a present, missing becomes [/a/b/c, /a/b], and the loop below
  // creates /a/b, then /a/b/c. The root is its own parent, so that test ends the walk there.
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    if (errno != ENOENT) return {errno, std::generic_category()};
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may create the same level meanwhile; the stat
    // below still checks that the result is a directory.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

fs::path get_db_path_for_env(bool is_dev) {
  fs::path dir = get_app_data_dir_for_env(is_dev);
  if (std::error_code ec = create_data_dir(dir)) {
    log::fatal("Failed to create app data dir: " + ec.message());
  }
  return dir / kDbFileName;
}

void sync_directory(const fs::path& dir) {
  if (const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::optional<fs::path> debug_log_path() {
  std::optional<fs::path> dir = find_app_data_dir_for_env(false);
  if (!dir) return std::nullopt;
  return *dir / kDebugLogFileName;
}

}  // namespace quorvelline::paths
