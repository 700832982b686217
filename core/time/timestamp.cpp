/*
 * Formats system_clock times as UTC text. split turns a time into whole seconds and a non-negative
 * nanosecond part, utc_parts turns those seconds into calendar fields with gmtime_r, and both
 * formatters work from that pair.
 */
#include "core/time/timestamp.h"

#include <ctime>

#include <fmt/format.h>

namespace quorvelline::timeutil {

namespace {

std::tm utc_parts(std::time_t secs) {
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

// Splits into whole seconds and non-negative nanoseconds, also for times before 1970.
void split(Clock::time_point t, std::time_t& secs, long long& nanos) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  long long s = ns / 1'000'000'000LL;
  // Division truncates toward zero, so -1.5 s first gives -1 s and -500000000 ns; borrowing a
  // second yields -2 s and 500000000 ns.
  long long r = ns % 1'000'000'000LL;
  if (r < 0) {
    r += 1'000'000'000LL;
    --s;
  }
  secs = static_cast<std::time_t>(s);
  nanos = r;
}

}  // namespace

std::string format_rfc3339(Clock::time_point t) {
  std::time_t secs;
  long long nanos;
  split(t, secs, nanos);
  std::tm tm = utc_parts(secs);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // The shortest exact width is chosen: 250000000 ns prints .250, 1500 ns prints .000001500.
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() { return format_rfc3339(Clock::now()); }

std::string format_time_of_day_millis(Clock::time_point t) {
  std::time_t secs;
  long long nanos;
  split(t, secs, nanos);
  std::tm tm = utc_parts(secs);
  // Milliseconds are truncated, not rounded, so 999999999 ns shows as .999.
  return fmt::format("{:02}:{:02}:{:02}.{:03}", tm.tm_hour, tm.tm_min, tm.tm_sec, nanos / 1'000'000);
}

}  // namespace quorvelline::timeutil
