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
#include <string_view>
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
    const std::string binary = QV_HOST_PROGRAM;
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
    close_input();
    close_output();
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Writes raw bytes to the host's input; false (and a test failure) when it no longer reads.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(to_host_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      EXPECT_GT(n, 0) << std::strerror(errno);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void close_input() {
    if (to_host_ >= 0) ::close(to_host_);
    to_host_ = -1;
  }
  void close_output() {
    if (from_host_ >= 0) ::close(from_host_);
    from_host_ = -1;
  }

  // Exactly n bytes of output, or fewer when the host closes its output or 30 s pass.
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

  // The next framed reply; a null value when no whole frame arrives.
  nlohmann::json read_reply() {
    const std::string len = read_bytes(4);
    if (len.size() != 4) return nullptr;
    std::uint32_t n;
    std::memcpy(&n, len.data(), 4);
    const std::string body = read_bytes(n);
    if (body.size() != n) return nullptr;
    return nlohmann::json::parse(body);
  }

  // Everything left on the host's output until it closes it.
  std::string rest_of_output() { return read_bytes(SIZE_MAX); }

  // Sends one request and reads its reply; a null value when none arrives.
  nlohmann::json ask(const nlohmann::json& request) {
    if (!send(frame(request.dump()))) return nullptr;
    return read_reply();
  }

  // Closes the host's input and answers its exit status.
  int finish() {
    close_input();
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
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  bool ended_ = false;
};

}  // namespace quorvelline::host::ai::testing
