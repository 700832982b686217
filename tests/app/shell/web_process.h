#pragma once

// The web content processes WebKit starts for a window, found through /proc by their ancestry, so a
// test ends only the ones of its own app while other tests run theirs beside it.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorvelline::testing {

// The kernel cuts the name "WebKitWebProcess" to fifteen bytes.
inline constexpr const char* kWebProcessName = "WebKitWebProces";

// The WebKit web content processes below `ancestor` (its children, and theirs where a sandbox sits
// in between), in pid order.
inline std::vector<pid_t> web_processes_below(pid_t ancestor) {
  std::map<pid_t, std::pair<pid_t, std::string>> all;  // pid: parent, name
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // Plain reads: a process that ends meanwhile fails them, which a stream would throw for.
    std::string stat;
    const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) stat.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (state == "Z") continue;  // ended, not yet reaped
    all[std::stoi(name)] = {parent, stat.substr(open + 1, close - open - 1)};
  }
  std::vector<pid_t> found;
  std::vector<pid_t> below = {ancestor};
  while (!below.empty()) {
    const pid_t parent = below.back();
    below.pop_back();
    for (const auto& [pid, info] : all) {
      if (info.first != parent) continue;
      below.push_back(pid);
      if (info.second == kWebProcessName) found.push_back(pid);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Ends them as the kernel's out-of-memory killer would; gives back how many there were.
inline std::size_t kill_web_processes_below(pid_t ancestor) {
  const std::vector<pid_t> found = web_processes_below(ancestor);
  for (pid_t pid : found) ::kill(pid, SIGKILL);
  return found.size();
}

}  // namespace quorvelline::testing
