#include "core/log/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvelline::log {

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // Keep what was already printed, but run no destructors while other threads may still be working.
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace quorvelline::log
