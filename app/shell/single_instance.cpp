#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/log/logging.h"

namespace quorvelline::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGreeting = "quorvelline-launch 1\n";
constexpr std::string_view kTaken = "ok\n";
// A later start's arguments are a few words; anything larger is not one.
constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr int kTalkTimeoutSeconds = 5;

auto instance_log() { return log::logger("quorvelline_app_lib::single_instance"); }

std::string system_error(int err) { return std::strerror(err); }

void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Only this user's own processes take part: the data directory is theirs alone.
bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

bool socket_address(const fs::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads to the end of the stream, at most `limit` bytes; false on an error, a timeout or more.
bool read_all(int fd, std::string& out, std::size_t limit) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return false;
  }
}

std::string current_directory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Gives the running instance this start's arguments; true once it has said it took them.
bool hand_over_to(const fs::path& socket_path, const std::vector<std::string>& arguments, std::string& why) {
  sockaddr_un addr{};
  if (!socket_address(socket_path, addr)) {
    why = fmt::format("{}: the path is too long for a local socket", socket_path.string());
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = system_error(errno);
    return false;
  }
  auto give_up = [&](std::string text) {
    why = std::move(text);
    ::close(fd);
    return false;
  };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return give_up(fmt::format("{}: {}", socket_path.string(), system_error(errno)));
  if (!peer_is_this_user(fd)) return give_up(fmt::format("{}: held by another user", socket_path.string()));
  set_timeouts(fd, kTalkTimeoutSeconds);
  std::string message(kGreeting);
  message += current_directory();
  for (const std::string& a : arguments) {
    message.push_back('\0');
    message += a;
  }
  if (!write_all(fd, message) || ::shutdown(fd, SHUT_WR) != 0)
    return give_up(fmt::format("{}: {}", socket_path.string(), system_error(errno)));
  std::string reply;
  if (!read_all(fd, reply, 64) || reply != kTaken)
    return give_up(fmt::format("{}: no answer from the running instance", socket_path.string()));
  ::close(fd);
  return true;
}

std::optional<LaterLaunch> read_launch(int fd) {
  std::string message;
  if (!read_all(fd, message, kMaxMessage)) return std::nullopt;
  if (message.compare(0, kGreeting.size(), kGreeting) != 0) return std::nullopt;
  LaterLaunch launch;
  std::size_t at = kGreeting.size();
  std::size_t end = message.find('\0', at);
  launch.working_directory = message.substr(at, end == std::string::npos ? std::string::npos : end - at);
  while (end != std::string::npos) {
    at = end + 1;
    end = message.find('\0', at);
    launch.arguments.push_back(message.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return launch;
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

fs::path instance_socket_path(const fs::path& data_dir) {
  fs::path beside = data_dir / std::string(kInstanceSocketName);
  sockaddr_un addr{};
  if (socket_address(beside, addr)) return beside;
  const std::string name =
      fmt::format("quorvelline-instance-{}-{:016x}.sock", ::geteuid(), fnv1a(data_dir.native()));
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    fs::path in_runtime = fs::path(runtime) / name;
    if (socket_address(in_runtime, addr)) return in_runtime;
  }
  return fs::path("/tmp") / name;
}

SingleInstance SingleInstance::claim(const fs::path& data_dir, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds patience, bool hand_over) {
  SingleInstance self;
  const fs::path lock_path = data_dir / std::string(kInstanceLockName);
  self.socket_path_ = instance_socket_path(data_dir);
  self.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (self.lock_fd_ < 0) {
    self.error_ = fmt::format("{}: {}", lock_path.string(), system_error(errno));
    return self;
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string why = "another process holds it";
  for (;;) {
    if (::flock(self.lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      self.role_ = Role::Primary;
      return self;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      self.error_ = fmt::format("{}: {}", lock_path.string(), system_error(errno));
      break;
    }
    // The holder makes its socket right after it takes the lock, and a holder that has ended
    // leaves the lock free: both are met by trying again within the patience.
    if (hand_over && hand_over_to(self.socket_path_, arguments, why)) {
      self.role_ = Role::HandedOver;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      self.role_ = Role::Unreachable;
      self.error_ = fmt::format("{} is held by another process, which did not take this start ({})",
                                lock_path.string(), why);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(self.lock_fd_);
  self.lock_fd_ = -1;
  return self;
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_),
      error_(std::move(other.error_)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

SingleInstance::~SingleInstance() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::listen(LaterLaunchHandler handler) {
  if (role_ != Role::Primary) return false;
  sockaddr_un addr{};
  if (!socket_address(socket_path_, addr)) {
    error_ = fmt::format("{}: the path is too long for a local socket", socket_path_.string());
    return false;
  }
  // Under the lock no other instance listens here: what is left is a socket of one that ended.
  if (::unlink(socket_path_.c_str()) != 0 && errno != ENOENT) {
    error_ = fmt::format("{}: {}", socket_path_.string(), system_error(errno));
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    error_ = fmt::format("{}: {}", socket_path_.string(), system_error(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::thread([fd, handler = std::move(handler)] {
    for (;;) {
      const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        // Out of descriptors, say: the next start tries again within its patience.
        if (errno != EINTR && errno != ECONNABORTED)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      std::optional<LaterLaunch> launch;
      if (peer_is_this_user(conn)) {
        set_timeouts(conn, kTalkTimeoutSeconds);
        launch = read_launch(conn);
        if (launch && !write_all(conn, kTaken)) launch.reset();
      }
      ::close(conn);
      if (!launch) {
        instance_log()->warn("A connection to the instance socket was not a start of this app");
        continue;
      }
      instance_log()->info("Another start of the app handed over its arguments; showing the window");
      handler(std::move(*launch));
    }
  }).detach();
  return true;
}

NotificationText instance_failure_text(bool chinese, SingleInstance::Role role, const std::string& error) {
  if (role == SingleInstance::Role::Unreachable) {
    if (chinese)
      return {"Quorvelline 已在运行",
              fmt::format(
                  "Quorvelline 已在使用同一数据文件夹运行，但没有响应，因此本次启动已结束。请从托盘图标退出它"
                  "（或结束它的进程），然后重新启动 Quorvelline。（{}）",
                  error)};
    return {
        "Quorvelline is already running",
        fmt::format("Quorvelline is already running with the same data folder but did not respond, so this "
                    "start ended. Quit it from its tray icon (or end its process), then start Quorvelline "
                    "again. ({})",
                    error)};
  }
  if (chinese)
    return {
        "Quorvelline 无法启动",
        fmt::format("Quorvelline 无法确保同一数据文件夹只运行一个实例，因此没有启动：{}。请删除或修复该文件，"
                    "然后重新启动。",
                    error)};
  return {
      "Quorvelline cannot start",
      fmt::format("Quorvelline cannot make sure that it runs only once for its data folder, so it did not "
                  "start: {}. Remove or repair that file, then start it again.",
                  error)};
}

}  // namespace quorvelline::shell
