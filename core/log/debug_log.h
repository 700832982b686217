#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/time/timestamp.h"

namespace quorvelline::log {

// "[HH:MM:SS.mmm] message\n", the time of day in UTC. The message is written as given.
std::string format_trace_line(std::string_view message, timeutil::Clock::time_point t);

// Appends one trace line to file, creating the file (0600) but never its directory. Every failure is
// swallowed: tracing must not disturb the caller.
void append_trace_line(const std::filesystem::path& file, std::string_view message,
                       timeutil::Clock::time_point t);

// Appends one trace line, stamped now, to the production data directory's debug.log, also in
// development. Safe from any thread of any process: each line is a single O_APPEND write.
void debug_log(std::string_view message);

}  // namespace quorvelline::log
