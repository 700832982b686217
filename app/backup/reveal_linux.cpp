/*
 * Shows a file in the desktop file manager by starting helper programs without a shell, and
 * returns as soon as one has started. It first asks the file manager over the session bus to
 * select the file. A detached thread waits for that request and opens the folder with xdg-open
 * when it ends badly. When the bus helper cannot be started at all, xdg-open is started directly.
 */
#include "app/backup/reveal.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace quorvelline::backup {

namespace fs = std::filesystem;

namespace {

// Percent-encodes every byte outside letters, digits and `/-_.~`, so a space becomes "%20" and a
// UTF-8 "é" becomes "%C3%A9".
std::string file_uri(const fs::path& path) {
  std::string out = "file://";
  for (unsigned char c : path.native()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    out += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out;
}

// Starts the program without a shell; the child inherits the standard streams.
int spawn(const std::vector<std::string>& args, pid_t& pid) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawnp searches PATH and returns an error number (0 on success) instead of setting
  // errno.
  return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
}

// Reaps the child, retrying on EINTR; returns its exit code, or -1 when it was killed by a signal
// or waitpid failed.
int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Result<void> reveal_in_file_manager(const fs::path& file) {
  std::error_code ec;
  // If the path cannot be made absolute, it is used as given.
  fs::path absolute = fs::absolute(file, ec);
  if (ec) absolute = file;
  const fs::path folder = absolute.parent_path();

  pid_t pid = 0;
  const std::vector<std::string> show = {"gdbus",
                                         "call",
                                         "--session",
                                         "--dest",
                                         "org.freedesktop.FileManager1",
                                         "--object-path",
                                         "/org/freedesktop/FileManager1",
                                         "--method",
                                         "org.freedesktop.FileManager1.ShowItems",
                                         fmt::format("['{}']", file_uri(absolute)),
                                         ""};
  const std::vector<std::string> open_folder = {"xdg-open", folder.string()};
  if (spawn(show, pid) == 0) {
    // The thread owns its own copy of open_folder because this function returns before the thread
    // finishes; waiting also reaps each child.
    std::thread([pid, open_folder] {
      if (wait_exit(pid) == 0) return;
      pid_t fallback = 0;
      if (spawn(open_folder, fallback) == 0) wait_exit(fallback);
    }).detach();
    return {};
  }
  const int err = spawn(open_folder, pid);
  if (err != 0)
    return fail(AppError::validation(fmt::format("Failed to open Finder: {}", std::strerror(err))));
  std::thread([pid] { wait_exit(pid); }).detach();
  return {};
}

}  // namespace quorvelline::backup
