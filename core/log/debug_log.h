#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/time/timestamp.h"

namespace quorvelline::log {

// debug.log is moved to debug.log.1 (replacing the one before) once it has grown to this size.
inline constexpr std::uintmax_t kTraceLogRotateBytes = std::uintmax_t{10} << 20;

// "[HH:MM:SS.mmm] message\n", the time of day in UTC. The message is written as given.
std::string format_trace_line(std::string_view message, timeutil::Clock::time_point t);

// Appends text to a log file with one write, creating the file (0600) but never its directory.
// Once the file has reached rotate_at bytes it is first renamed to "<file>.1", replacing the one
// before; when several processes find it full at once, one of them renames it and the others write
// to the new file. Every failure is swallowed: logging must not disturb the caller.
void append_to_log_file(const std::filesystem::path& file, std::string_view text, std::uintmax_t rotate_at);

// Appends one trace line to file (see append_to_log_file).
void append_trace_line(const std::filesystem::path& file, std::string_view message,
                       timeutil::Clock::time_point t, std::uintmax_t rotate_at = kTraceLogRotateBytes);

// Appends one trace line, stamped now, to the production data directory's debug.log, also in
// development. Safe from any thread of any process: each line is a single O_APPEND write.
void debug_log(std::string_view message);

}  // namespace quorvelline::log
