#pragma once

// Runs the real quorvelline_native_host with pipes for its standard input and output, as the
// browser does, in an environment the test gives.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvelline::host::ai::testing {

inline std::string frame(std::string_view body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string out(reinterpret_cast<const char*>(&n), sizeof n);
  out += body;
  return out;
}

class HostProcess {
 public:
  HostProcess(const std::filesystem::path& stderr_file, const std::map<std::string, std::string>& env) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string binary = std::string(QV_BINARY_DIR) + "/host/quorvelline_native_host";
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> items;
    for (const auto& [k, v] : env) items.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : items) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, binary.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    if (to_host_ >= 0) ::close(to_host_);
    if (from_host_ >= 0) ::close(from_host_);
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Sends one request and reads its reply; a null value when none arrives within 30 s.
  nlohmann::json ask(const nlohmann::json& request) {
    const std::string bytes = frame(request.dump());
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(to_host_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return nullptr;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    const std::string len = read_bytes(4);
    if (len.size() != 4) return nullptr;
    std::uint32_t n;
    std::memcpy(&n, len.data(), 4);
    const std::string body = read_bytes(n);
    if (body.size() != n) return nullptr;
    return nlohmann::json::parse(body);
  }

  // Closes the host's input and answers its exit status.
  int finish() {
    ::close(to_host_);
    to_host_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      ::usleep(5000);
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string read_bytes(std::size_t n) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buf[4096];
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{from_host_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      const ssize_t r = ::read(from_host_, buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }

  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  bool ended_ = false;
};

}  // namespace quorvelline::host::ai::testing
