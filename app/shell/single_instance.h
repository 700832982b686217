#pragma once

// One app per data directory, whether or not there is a session bus. The first start holds a lock
// file in the data directory, and the directory itself, for its whole life and listens on a local
// socket beside the file; a later start for the same directory hands its arguments over that socket
// and ends before it touches the store, a port or the restore marker. A socket that answers is never
// taken from its app, whatever became of the lock file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/notification.h"

namespace quorvelline::shell {

inline constexpr std::string_view kInstanceLockName = "instance.lock";
inline constexpr std::string_view kInstanceSocketName = "instance.sock";

// A later start as the running instance hears of it.
struct LaterLaunch {
  std::vector<std::string> arguments;
  std::string working_directory;
};
using LaterLaunchHandler = std::function<void(LaterLaunch)>;

// The socket a data directory's instance listens on, in the directory itself (a path too long for a
// local socket is reached through a descriptor of the directory).
std::filesystem::path instance_socket_path(const std::filesystem::path& data_dir);

class SingleInstance {
 public:
  enum class Role {
    Primary,      // this process runs the app for the directory
    HandedOver,   // the running instance took this start's arguments
    Unreachable,  // another process holds the lock and did not take the arguments in time
    Unusable,     // the lock file cannot be used; nothing guards the directory
  };

  // Takes the lock in `data_dir` (which must exist), for as long as this object lives. While it is
  // held elsewhere, hands `arguments` to the holder when `hand_over`, else waits for it to end; both
  // within `patience`, every wait included; the lock is tried once more when the patience is spent.
  // A restarting process whose predecessor has not ended yet does not hand over: it is on its way out.
  static SingleInstance claim(const std::filesystem::path& data_dir,
                              const std::vector<std::string>& arguments, std::chrono::milliseconds patience,
                              bool hand_over = true);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }
  // For Unreachable and Unusable: why, in words (the path and the system's text).
  const std::string& error() const { return error_; }
  // For Unreachable: false when the holder had no socket to take a start (rather than not answering).
  bool holder_listens() const { return holder_listens_; }
  // For Unreachable: the holder answered, but every connection it serves at once was taken.
  bool holder_busy() const { return holder_busy_; }

  // Primary only: accepts later starts on a thread of its own until stop_listening(); each one's
  // arguments go to `handler` on that thread, after the later start has been answered. False, with
  // error() set, when the socket cannot be made (later starts then say they cannot reach this one).
  bool listen(LaterLaunchHandler handler);

  // An ending app takes no more starts: once this returns, no start is answered "taken" and the
  // handler is not called again. Starts still unanswered are dropped unanswered, and later ones
  // find nobody listening and the lock file saying the app is ending, so each waits for the locks
  // (up to a minute, past its patience) and runs once this process has ended.
  void stop_listening();

 private:
  SingleInstance() = default;

  enum class Lock { Taken, Held, Failed };
  // Both locks, the lock file's and the directory's, or neither; `held` names the one held elsewhere.
  Lock take_locks(const std::filesystem::path& lock_path, std::filesystem::path& held);
  void release_locks();

  struct Listener;

  Role role_ = Role::Unusable;
  std::string error_;
  bool holder_listens_ = true;
  bool holder_busy_ = false;
  int lock_fd_ = -1;
  int dir_fd_ = -1;
  std::filesystem::path data_dir_;
  std::unique_ptr<Listener> listener_;
};

// What a start that cannot run says, in the desktop's language.
NotificationText instance_failure_text(bool chinese, SingleInstance::Role role, const std::string& error,
                                       bool holder_listens = true, bool holder_busy = false);

// What the running app says when later starts cannot reach it.
NotificationText unreachable_instance_text(bool chinese, const std::string& error);

}  // namespace quorvelline::shell
