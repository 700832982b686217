#pragma once

// The headless server as a child process of an end-to-end test: started on port 0, it prints the
// port it bound on its first line. Each test stops it the way it means to check.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quorvelline::testing {

// Starts the server over `data_dir` with `token`, giving its `pid` and `port`; a fatal failure when
// it prints no port.
inline void start_headless_server(const std::filesystem::path& data_dir, const std::string& token, pid_t& pid,
                                  std::uint16_t& port) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const std::string exe =
      std::string(QV_BINARY_DIR) + "/tests/tools/headless_server/quorvelline_headless_server";
  pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::execl(exe.c_str(), exe.c_str(), "--data-dir", data_dir.c_str(), "--token", token.c_str(), "--port", "0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* f = ::fdopen(out[0], "r");
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr) << "no port printed";
  std::fclose(f);
  port = static_cast<std::uint16_t>(std::stoi(line));
}

}  // namespace quorvelline::testing
