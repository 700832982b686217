#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/log/logging.h"

namespace quorvelline::shell {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kGreeting = "quorvelline-launch 1\n";
constexpr std::string_view kTaken = "ok\n";
// The answer while every connection slot is taken, so that a later start tells a busy app from a
// stopped one.
constexpr std::string_view kBusy = "busy\n";
// A later start's arguments are a few words; anything larger is not one.
constexpr std::size_t kMaxMessage = 64 * 1024;
// A later start says all it has at once: a connection that has not finished by then is not one.
constexpr auto kConnectionDeadline = std::chrono::seconds(5);
// Connections served at once; more wait in the socket's queue.
constexpr std::size_t kMaxConnections = 16;
// What an app that has begun to end writes into its lock file. It keeps the lock until its process is
// gone (its ports and store go with it), which a loaded machine can take many seconds to finish.
constexpr std::string_view kEnding = "ending\n";
// How long a start waits for a holder that said it is ending.
constexpr auto kEndingPatience = std::chrono::seconds(60);

auto instance_log() { return log::logger("quorvelline_app_lib::single_instance"); }

std::string system_error(int err) { return std::strerror(err); }

// Only this user's own processes take part: the data directory is theirs alone.
bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// The address of the socket in the data directory. A directory too deep for a local socket's path is
// reached through a descriptor, so the socket stays in it: only this user can make names there, and
// every spelling of the directory meets at the same socket.
class SocketAddress {
 public:
  explicit SocketAddress(const fs::path& data_dir) {
    addr_.sun_family = AF_UNIX;
    std::string path = (data_dir / std::string(kInstanceSocketName)).native();
    if (path.size() >= sizeof addr_.sun_path) {
      // Through its parent where the name fits, so that a later start holds nothing of the directory
      // open but the lock.
      const fs::path dir = data_dir.has_filename() ? data_dir : data_dir.parent_path();
      const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
      dir_fd_ = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      path = fmt::format("/proc/self/fd/{}/{}/{}", dir_fd_, dir.filename().string(), kInstanceSocketName);
      if (dir_fd_ >= 0 && path.size() >= sizeof addr_.sun_path) {
        ::close(dir_fd_);
        dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        path = fmt::format("/proc/self/fd/{}/{}", dir_fd_, kInstanceSocketName);
      }
      if (dir_fd_ < 0) {
        error_ = fmt::format("{}: {}", data_dir.string(), system_error(errno));
        return;
      }
    }
    std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
  }
  ~SocketAddress() {
    if (dir_fd_ >= 0) ::close(dir_fd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  // Empty when the address can be used.
  const std::string& error() const { return error_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof addr_; }

 private:
  sockaddr_un addr_{};
  int dir_fd_ = -1;
  std::string error_;
};

// Waits until fd is ready for `events` or the deadline passes; false on the deadline or an error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready > 0) return true;
  }
}

std::string current_directory() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string() : cwd.string();
}

enum class HandOver { Taken, NotListening, NoAnswer, Busy };

// Gives the running instance this start's arguments within the deadline, the kernel's waits
// included: a stopped instance fills its socket's queue, and a blocking connect would then wait for
// ever.
HandOver hand_over_to(const fs::path& data_dir, const std::vector<std::string>& arguments,
                      Clock::time_point deadline, std::string& why) {
  const std::string where = instance_socket_path(data_dir).string();
  const SocketAddress addr(data_dir);
  if (!addr.error().empty()) {
    why = addr.error();
    return HandOver::NotListening;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    why = system_error(errno);
    return HandOver::NoAnswer;
  }
  auto give_up = [&](HandOver result, std::string text) {
    why = fmt::format("{}: {}", where, text);
    ::close(fd);
    return result;
  };
  if (::connect(fd, addr.get(), addr.size()) != 0) {
    const int err = errno;
    if (err == EAGAIN) return give_up(HandOver::NoAnswer, "no answer from the running instance");
    if (err != EINPROGRESS) return give_up(HandOver::NotListening, system_error(err));
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (!wait_for(fd, POLLOUT, deadline))
      return give_up(HandOver::NoAnswer, "no answer from the running instance");
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 || so_error != 0)
      return give_up(HandOver::NotListening, system_error(so_error != 0 ? so_error : errno));
  }
  if (!peer_is_this_user(fd)) return give_up(HandOver::NotListening, "held by another user");

  std::string message(kGreeting);
  message += current_directory();
  for (const std::string& a : arguments) {
    message.push_back('\0');
    message += a;
  }
  std::string unsent;
  for (std::string_view rest = message; !rest.empty();) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLOUT, deadline))
        return give_up(HandOver::NoAnswer, "no answer from the running instance");
    } else if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      // Closed before it heard this start: a busy instance says so first.
      unsent = system_error(errno);
      break;
    } else {
      return give_up(HandOver::NoAnswer, system_error(errno));
    }
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  for (;;) {
    char buf[64];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n > 0) {
      reply.append(buf, static_cast<std::size_t>(n));
      if (reply.size() > kTaken.size()) break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN || !wait_for(fd, POLLIN, deadline)) {
      break;
    }
  }
  if (reply == kBusy)
    return give_up(HandOver::Busy, "the running instance is busy with other connections to this socket");
  if (reply != kTaken || !unsent.empty())
    return give_up(HandOver::NoAnswer, unsent.empty() ? "no answer from the running instance" : unsent);
  ::close(fd);
  return HandOver::Taken;
}

bool says_ending(int lock_fd) {
  char text[16];
  const ssize_t n = ::pread(lock_fd, text, sizeof text, 0);
  return n >= 0 && std::string_view(text, static_cast<std::size_t>(n)) == kEnding;
}

std::optional<LaterLaunch> parse_launch(const std::string& message) {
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

// One later start being heard: all it says must come within one deadline.
struct Connection {
  int fd;
  Clock::time_point deadline;
  std::string message;
};

}  // namespace

struct SingleInstance::Listener {
  int listen_fd = -1;
  int wake_fd = -1;  // readable once the app stops taking starts
  // Held while a start is answered, so that no answer goes out once stopping has begun.
  std::mutex answering;
  bool stopping = false;
  std::thread thread;

  ~Listener() {
    if (listen_fd >= 0) ::close(listen_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Whether the start was told it is taken: never once stopping has begun.
  bool answer_taken(int fd) {
    std::lock_guard lock(answering);
    return !stopping && ::send(fd, kTaken.data(), kTaken.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                            static_cast<ssize_t>(kTaken.size());
  }

  void serve(const LaterLaunchHandler& handler);
};

namespace {

void close_all(std::vector<Connection>& connections) {
  for (const Connection& c : connections) ::close(c.fd);
  connections.clear();
}

}  // namespace

// Serves later starts side by side, so none of them (nor anything else that connects) holds up
// another, and each within its own deadline.
void SingleInstance::Listener::serve(const LaterLaunchHandler& handler) {
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  auto not_a_start = [] {
    instance_log()->warn("A connection to the instance socket was not a start of this app");
  };
  for (;;) {
    polled.clear();
    for (const Connection& c : connections) polled.push_back({c.fd, POLLIN, 0});
    polled.push_back({wake_fd, POLLIN, 0});
    polled.push_back({listen_fd, POLLIN, 0});
    int timeout = -1;
    if (!connections.empty()) {
      const auto first =
          std::min_element(connections.begin(), connections.end(), [](const auto& a, const auto& b) {
            return a.deadline < b.deadline;
          })->deadline;
      timeout = static_cast<int>(
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count()));
    }
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // The starts still being heard are dropped unanswered: they wait for the locks instead.
    if ((polled[connections.size()].revents & POLLIN) != 0) {
      close_all(connections);
      return;
    }
    const auto now = Clock::now();
    // Connections first: their entries come before the wake-up's and the listening socket's.
    std::vector<Connection> still_open;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      bool done = false;
      bool failed = false;
      if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buf[4096];
        for (;;) {
          const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
          if (n > 0) {
            c.message.append(buf, static_cast<std::size_t>(n));
            if (c.message.size() > kMaxMessage) {
              failed = true;
              break;
            }
            continue;
          }
          if (n == 0)
            done = true;
          else if (errno == EINTR)
            continue;
          else if (errno != EAGAIN)
            failed = true;
          break;
        }
      }
      if (!done && !failed && now < c.deadline) {
        still_open.push_back(std::move(c));
        continue;
      }
      std::optional<LaterLaunch> launch;
      if (done) launch = parse_launch(c.message);
      // A start that gave up waiting has gone: it is not shown a window it no longer asked for.
      const bool taken = launch && answer_taken(c.fd);
      ::close(c.fd);
      if (launch && !taken) continue;
      if (!launch) {
        not_a_start();
        continue;
      }
      instance_log()->info("Another start of the app handed over its arguments; showing the window");
      handler(std::move(*launch));
    }
    connections = std::move(still_open);
    if ((polled.back().revents & POLLIN) == 0) continue;
    const int conn = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
      // Out of descriptors, say: the next start tries again within its patience.
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (connections.size() >= kMaxConnections) {
      // Said at once rather than left in the queue, where a later start could not tell this app
      // from one that is stopped; it tries again within its patience.
      (void)::send(conn, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(conn);
      continue;
    }
    if (!peer_is_this_user(conn)) {
      ::close(conn);
      not_a_start();
      continue;
    }
    connections.push_back({conn, now + kConnectionDeadline, {}});
  }
}

fs::path instance_socket_path(const fs::path& data_dir) {
  return data_dir / std::string(kInstanceSocketName);
}

SingleInstance SingleInstance::claim(const fs::path& data_dir, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds patience, bool hand_over) {
  SingleInstance self;
  const fs::path lock_path = data_dir / std::string(kInstanceLockName);
  self.data_dir_ = data_dir;
  // A link there is not followed: it would make the lock, or lock a file, outside the directory.
  self.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
  if (self.lock_fd_ < 0) {
    const int err = errno;
    struct stat st {};
    // A file that is not there cannot be at fault: the directory is, which could not take it.
    if (::lstat(lock_path.c_str(), &st) != 0 && errno == ENOENT && (err == EACCES || err == EROFS))
      self.error_ = fmt::format("{}: {} ({} cannot be made there)", data_dir.string(), system_error(err),
                                kInstanceLockName);
    else
      self.error_ = fmt::format("{}: {}", lock_path.string(), system_error(err));
    return self;
  }
  const auto began = Clock::now();
  auto deadline = began + patience;
  std::string why = "another process holds it";
  fs::path held = lock_path;
  bool last_try = false;
  for (;;) {
    const Lock lock = self.take_locks(lock_path, held);
    if (lock == Lock::Failed) break;
    // The holder makes its socket right after it takes the lock, and a holder that has ended
    // leaves the lock free: both are met by trying again within the patience. Once the patience is
    // spent only a free lock is looked at again.
    HandOver result = HandOver::NotListening;
    if (hand_over && (lock == Lock::Taken || !last_try)) {
      std::string attempt;
      result = hand_over_to(data_dir, arguments, deadline, attempt);
      // An attempt cut short by the patience's end tells nothing new of a holder that said it was busy.
      if (result != HandOver::Taken && !(result == HandOver::NoAnswer && self.holder_busy_)) {
        why = std::move(attempt);
        self.holder_listens_ = result != HandOver::NotListening;
        self.holder_busy_ = result == HandOver::Busy;
      }
    }
    if (lock == Lock::Taken) {
      // With both locks free a socket that still answers is a live app all the same (an earlier
      // version's whose lock file was deleted): its socket is not taken from under it.
      if (!hand_over || result == HandOver::NotListening) {
        self.role_ = Role::Primary;
        // The file says what its holder is doing; an earlier holder's word is not this one's.
        (void)::ftruncate(self.lock_fd_, 0);
        return self;
      }
      self.release_locks();
      held = data_dir;
    }
    if (result == HandOver::Taken) {
      self.role_ = Role::HandedOver;
      break;
    }
    if (last_try) {
      self.role_ = Role::Unreachable;
      self.error_ = fmt::format("{} is held by another process, which did not take this start ({})",
                                held.string(), why);
      break;
    }
    const auto now = Clock::now();
    // A holder that said it is ending is waited for without spending the patience, which the start
    // still needs to hand over to an app that runs after it.
    if (lock == Lock::Held && held == lock_path && now < began + kEndingPatience && says_ending(self.lock_fd_))
      deadline = std::max(deadline, now + patience);
    // One more look once the patience is spent: the holder may have ended meanwhile.
    if (now >= deadline) {
      last_try = true;
      continue;
    }
    const Clock::duration step = std::chrono::milliseconds(100);
    std::this_thread::sleep_for(now < deadline ? std::min(step, deadline - now) : step);
  }
  self.release_locks();
  ::close(self.lock_fd_);
  self.lock_fd_ = -1;
  return self;
}

SingleInstance::Lock SingleInstance::take_locks(const fs::path& lock_path, fs::path& held) {
  for (;;) {
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      held = lock_path;
      return Lock::Held;
    }
    error_ = fmt::format("{}: {}", lock_path.string(), system_error(errno));
    return Lock::Failed;
  }
  // The lock file can be deleted from under its holder (by a clean-up tool that takes it for a stale
  // one, say) and then taken anew; the directory cannot while the app runs in it. Opened only once
  // the file's lock is had, so a start that hands over holds nothing of the directory but that file.
  dir_fd_ = ::open(data_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) {
    error_ = fmt::format("{}: {}", data_dir_.string(), system_error(errno));
    ::flock(lock_fd_, LOCK_UN);
    return Lock::Failed;
  }
  for (;;) {
    if (::flock(dir_fd_, LOCK_EX | LOCK_NB) == 0) return Lock::Taken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      held = data_dir_;
      release_locks();
      return Lock::Held;
    }
    // A file system that cannot lock a directory (NFS lends flock byte ranges, which a directory
    // opened for reading cannot take) leaves the file's lock and the socket's answer to guard.
    instance_log()->warn("The data directory cannot be locked ({}: {}); its lock file guards it alone",
                         data_dir_.string(), system_error(errno));
    return Lock::Taken;
  }
}

void SingleInstance::release_locks() {
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
  if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_UN);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : role_(other.role_),
      error_(std::move(other.error_)),
      holder_listens_(other.holder_listens_),
      holder_busy_(other.holder_busy_),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      data_dir_(std::move(other.data_dir_)),
      listener_(std::move(other.listener_)) {}

SingleInstance::~SingleInstance() {
  stop_listening();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool SingleInstance::listen(LaterLaunchHandler handler) {
  if (role_ != Role::Primary) return false;
  const fs::path socket_path = instance_socket_path(data_dir_);
  const SocketAddress addr(data_dir_);
  if (!addr.error().empty()) {
    error_ = addr.error();
    return false;
  }
  // Under the lock no other instance listens here: what is left is a socket of one that ended.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    error_ = fmt::format("{}: {}", socket_path.string(), system_error(errno));
    return false;
  }
  auto listener = std::make_unique<Listener>();
  listener->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener->listen_fd < 0 || ::bind(listener->listen_fd, addr.get(), addr.size()) != 0 ||
      ::listen(listener->listen_fd, 8) != 0) {
    error_ = fmt::format("{}: {}", socket_path.string(), system_error(errno));
    return false;
  }
  listener->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listener->wake_fd < 0) {
    error_ = fmt::format("{}: {}", socket_path.string(), system_error(errno));
    return false;
  }
  Listener* l = listener.get();
  l->thread = std::thread([l, handler = std::move(handler)] { l->serve(handler); });
  listener_ = std::move(listener);
  return true;
}

void SingleInstance::stop_listening() {
  if (!listener_) return;
  if (::pwrite(lock_fd_, kEnding.data(), kEnding.size(), 0) != static_cast<ssize_t>(kEnding.size()))
    instance_log()->warn("Could not mark {} as ending: {}", (data_dir_ / std::string(kInstanceLockName)).string(),
                         system_error(errno));
  {
    std::lock_guard lock(listener_->answering);
    listener_->stopping = true;
  }
  const std::uint64_t one = 1;
  while (::write(listener_->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  listener_->thread.join();
  // Closing the socket turns later starts away at once; its name stays for the next app to replace.
  listener_.reset();
}

NotificationText instance_failure_text(bool chinese, SingleInstance::Role role, const std::string& error,
                                       bool holder_listens, bool holder_busy) {
  if (role == SingleInstance::Role::Unreachable && holder_busy) {
    if (chinese)
      return {"Quorvelline 已在运行",
              fmt::format("Quorvelline 已在使用同一数据文件夹运行，但它接收启动的套接字一直被其他连接占满，"
                          "因此本次启动已结束。请稍后再启动一次，或从它的托盘图标打开窗口。（{}）",
                          error)};
    return {"Quorvelline is already running",
            fmt::format("Quorvelline is already running with the same data folder, but its socket for new "
                        "starts stayed busy with other connections, so this start ended. Start it again in a "
                        "moment, or open its window from its tray icon. ({})",
                        error)};
  }
  // The lock is held but nothing listens: an app of its own would have answered, so it may well be
  // another program (a backup or sync tool, say) that holds the lock.
  if (role == SingleInstance::Role::Unreachable && !holder_listens) {
    if (chinese)
      return {"Quorvelline 无法启动",
              fmt::format("另一个程序持有 Quorvelline 数据文件夹的锁，且没有正在运行的 Quorvelline 应答，"
                          "因此无法接收新的启动，本次启动已结束。请关闭持有该锁的程序（如果 Quorvelline "
                          "正在运行，请从它的托盘图标打开窗口），然后重新启动 Quorvelline。（{}）",
                          error)};
    return {"Quorvelline cannot start",
            fmt::format("Another program holds the lock on Quorvelline's data folder and no running Quorvelline "
                        "answered, so it cannot take a new start and this start ended. Close the program that "
                        "holds the lock (if Quorvelline is running, open its window from its tray icon), then "
                        "start Quorvelline again. ({})",
                        error)};
  }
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
    return {"Quorvelline 无法启动",
            fmt::format("Quorvelline 无法确保同一数据文件夹只运行一个实例，因此没有启动：{}。请修复其中提到的"
                        "文件或文件夹，然后重新启动。",
                        error)};
  return {
      "Quorvelline cannot start",
      fmt::format("Quorvelline cannot make sure that it runs only once for its data folder, so it did not "
                  "start: {}. Repair the file or folder named there, then start it again.",
                  error)};
}

NotificationText unreachable_instance_text(bool chinese, const std::string& error) {
  if (chinese)
    return {"Quorvelline 无法接收新的启动",
            fmt::format("Quorvelline 正在运行，但再次启动它时无法显示这个窗口（{}）。请从托盘图标打开窗口。",
                        error)};
  return {"Quorvelline cannot take a new start",
          fmt::format("Quorvelline is running, but starting it again cannot show this window ({}). Open the "
                      "window from the tray icon.",
                      error)};
}

}  // namespace quorvelline::shell
