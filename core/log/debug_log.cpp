#include "core/log/debug_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace {

int open_for_append(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// Moves a full file aside and answers a descriptor of the file to write to. The lock on the full
// file makes the check and the rename one step among all writers: a writer that waited for it
// finds the name already taken by a new file and writes there.
int rotate_if_full(const std::filesystem::path& file, int fd, std::uintmax_t rotate_at) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) < rotate_at) return fd;
  if (::flock(fd, LOCK_EX) != 0) return fd;
  struct stat named {};
  if (::stat(file.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
    std::filesystem::path previous = file;
    previous += ".1";
    if (::rename(file.c_str(), previous.c_str()) != 0) return fd;  // keeps writing to the full file
  }
  ::close(fd);  // also releases the lock
  return open_for_append(file);
}

}  // namespace

void append_to_log_file(const std::filesystem::path& file, std::string_view text, std::uintmax_t rotate_at) {
  int fd = open_for_append(file);
  if (fd < 0) return;
  fd = rotate_if_full(file, fd, rotate_at);
  if (fd < 0) return;
  // A single write keeps lines of concurrent writers whole; the loop only finishes the rare short write.
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void append_trace_line(const std::filesystem::path& file, std::string_view message,
                       timeutil::Clock::time_point t, std::uintmax_t rotate_at) {
  try {
    append_to_log_file(file, format_trace_line(message, t), rotate_at);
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
