#pragma once

#include <chrono>
#include <string>

namespace quorvelline::timeutil {

using Clock = std::chrono::system_clock;

// RFC 3339 in UTC as the store writes it: YYYY-MM-DDTHH:MM:SS, a fraction of 3, 6 or 9
// digits only when the sub-second part is not zero, then +00:00.
std::string format_rfc3339(Clock::time_point t);
std::string now_rfc3339();

// HH:MM:SS.mmm of the UTC time of day, for trace lines.
std::string format_time_of_day_millis(Clock::time_point t);

}  // namespace quorvelline::timeutil
