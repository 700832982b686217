#include "core/log/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "core/paths/paths.h"

namespace quorvelline::log {

std::string format_trace_line(std::string_view message, timeutil::Clock::time_point t) {
  std::string line = "[";
  line += timeutil::format_time_of_day_millis(t);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

void append_trace_line(const std::filesystem::path& file, std::string_view message,
                       timeutil::Clock::time_point t) {
  try {
    const std::string line = format_trace_line(message, t);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A single write keeps lines of concurrent writers whole; the loop only finishes the rare short write.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
    // Out of memory while formatting: the line is lost, the caller goes on.
  }
}

void debug_log(std::string_view message) {
  try {
    std::optional<std::filesystem::path> file = paths::debug_log_path();
    if (!file) return;
    append_trace_line(*file, message, timeutil::Clock::now());
  } catch (...) {
  }
}

}  // namespace quorvelline::log
