#include "app/shell/restart.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/config/app_config.h"
#include "core/log/logging.h"

extern char** environ;

namespace quorvelline::shell {

namespace fs = std::filesystem;

namespace {

// Names the read end of a pipe whose write end only the predecessor holds: end of file means it is gone.
constexpr const char* kWaitVariable = "QUORVELLINE_RESTART_WAIT_FD";
// A predecessor that takes longer than this to end is not waited for any more.
constexpr int kWaitLimitMs = 15'000;

auto restart_log() { return log::logger("quorvelline_app_lib::restart"); }

struct Launch {
  fs::path executable;
  std::vector<std::string> arguments;
};

Launch& launch() {
  static Launch* l = new Launch();  // read until the process ends
  return *l;
}

Predecessor wait_for_predecessor() {
  const char* value = std::getenv(kWaitVariable);
  if (value == nullptr) return Predecessor::None;
  const int fd = std::atoi(value);
  ::unsetenv(kWaitVariable);
  if (fd < 3 || ::fcntl(fd, F_GETFD) < 0) return Predecessor::Running;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
  char byte = 0;
  Predecessor found = Predecessor::Running;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 0) found = Predecessor::Ended;
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
  ::close(fd);
  return found;
}

// The session bus's name for the app goes first, so that a launcher's activation reaches the
// successor at once.
void release_instance_name() {
  GApplication* app = g_application_get_default();
  GDBusConnection* bus = app != nullptr ? g_application_get_dbus_connection(app) : nullptr;
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  if (bus == nullptr || id == nullptr) return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) {
    restart_log()->warn("Could not release the instance name {}: {}", id, error->message);
    g_error_free(error);
  }
}

}  // namespace

Predecessor begin_launch(int argc, char** argv) {
  const Predecessor predecessor = wait_for_predecessor();
  std::error_code ec;
  launch().executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec && argc > 0) launch().executable = fs::absolute(argv[0], ec);
  launch().arguments.assign(argv, argv + argc);
  return predecessor;
}

const fs::path& launched_executable() { return launch().executable; }

std::string restart_process(bool window_visible, const std::function<void()>& before_end) {
  const Launch& l = launch();
  if (l.executable.empty() || ::access(l.executable.c_str(), X_OK) != 0) {
    return fmt::format("Cannot restart: {} cannot be run", l.executable.string());
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fmt::format("Cannot restart: {}", std::strerror(errno));

  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, kWaitVariable, std::strlen(kWaitVariable)) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back(fmt::format("{}={}", kWaitVariable, pipe_fds[0]));
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = l.arguments;
  if (arg_text.empty()) arg_text.push_back(l.executable.string());
  // Started hidden at login, then shown and restarted (after an update or a restore) by the user,
  // who expects the window back.
  if (window_visible) {
    std::erase_if(arg_text, [&](const std::string& a) {
      return &a != &arg_text.front() && a == config::kMinimizedArgument;
    });
  }
  std::vector<char*> argv;
  for (std::string& s : arg_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const int max_fd =
      files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 65536 ? 65536 : static_cast<int>(files.rlim_cur);
  const std::string exe = l.executable.string();

  release_instance_name();
  restart_log()->info("Restarting {}", exe);
  restart_log()->debug("Restart arguments: {}", fmt::join(arg_text, " "));
  std::fflush(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return fmt::format("Cannot restart: {}", std::strerror(err));
  }
  if (child == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing of this process may reach the new one: its sockets would keep the ports taken.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::fcntl(pipe_fds[0], F_SETFD, 0);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // The write end closes with this process; the successor then starts its work.
  ::close(pipe_fds[0]);
  if (before_end) before_end();
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace quorvelline::shell
