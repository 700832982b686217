#pragma once

#include <string_view>

namespace quorvelline::log {

// Ends the process after a start-up invariant failed: the message and a line feed on standard
// error, exit status 101. Buffered output is flushed; no destructors or atexit handlers run.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quorvelline::log
