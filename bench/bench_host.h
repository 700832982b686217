#pragma once

// The native host as the browser starts it, with pipes for its input and output, for the
// benchmarks that time its answers.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/messaging.h"

namespace quorvelline::bench {

class HostProcess {
 public:
  // Starts `binary` with HOME and XDG_DATA_HOME as given; port 1 for the desktop app, so no saved
  // bookmark is announced to anyone.
  HostProcess(const std::filesystem::path& binary, const std::filesystem::path& home,
              const std::filesystem::path& data_home) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const std::string bin = binary.string();
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + data_home.string(),
                                    "QUORVELLINE_NOTIFY_PORTS=1"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
    const int rc = posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
    if (rc != 0) pid_ = -1;
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  // Closes its input and waits for it to end.
  ~HostProcess() {
    if (to_host_ >= 0) ::close(to_host_);
    if (from_host_ >= 0) ::close(from_host_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Sends one request and reads its whole reply; empty when none came.
  std::string ask(std::string_view request) {
    if (pid_ <= 0) return {};
    if (!host::write_frame(to_host_, request)) return {};
    std::uint32_t len = 0;
    if (::read(from_host_, &len, 4) != 4) return {};
    std::string body(len, '\0');
    for (std::size_t got = 0; got < len;) {
      const ssize_t n = ::read(from_host_, body.data() + got, len - got);
      if (n <= 0) return {};
      got += static_cast<std::size_t>(n);
    }
    return body;
  }

 private:
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
};

}  // namespace quorvelline::bench
