/*
 * Checks both timestamp formatters at one fixed instant. format_rfc3339 must print UTC with a
 * "+00:00" offset and a fraction of no digits, or the fewest of three, six or nine that keep every
 * nonzero digit. format_time_of_day_millis must print hours, minutes, seconds and three-digit
 * milliseconds.
 */
#include "core/time/timestamp.h"

#include <gtest/gtest.h>

namespace quorvelline::timeutil {
namespace {

TEST(Timestamp, FractionUsesFewestOfThreeSixOrNineDigits) {
  using namespace std::chrono;
  const auto base = Clock::time_point(seconds(1700000000));  // 2023-11-14T22:13:20Z
  struct Case {
    nanoseconds frac;
    const char* want;
  } cases[] = {
      {nanoseconds(0), "2023-11-14T22:13:20+00:00"},
      {milliseconds(7), "2023-11-14T22:13:20.007+00:00"},
      {milliseconds(500), "2023-11-14T22:13:20.500+00:00"},
      {microseconds(123456), "2023-11-14T22:13:20.123456+00:00"},
      {microseconds(1), "2023-11-14T22:13:20.000001+00:00"},
      {nanoseconds(1), "2023-11-14T22:13:20.000000001+00:00"},
      {nanoseconds(123456789), "2023-11-14T22:13:20.123456789+00:00"},
  };
  for (const auto& c : cases) {
    // duration_cast truncates the fraction to the clock's own tick, so the one-nanosecond cases
    // hold only on a clock with nanosecond resolution.
    EXPECT_EQ(format_rfc3339(base + duration_cast<Clock::duration>(c.frac)), c.want);
  }
}

TEST(Timestamp, TimeOfDayWithMillis) {
  using namespace std::chrono;
  // From 22:13:20, minus 22 h plus 13 h gives 13:13:20, minus 13 min plus 4 min gives 13:04:20,
  // and minus 20 s plus 5 s gives 13:04:05. The extra 6 ms must print as ".006".
  auto t = Clock::time_point(seconds(1700000000 - 22 * 3600 + 13 * 3600 - 13 * 60 + 4 * 60 - 20 + 5) +
                             milliseconds(6));
  EXPECT_EQ(format_time_of_day_millis(t), "13:04:05.006");
}

}  // namespace
}  // namespace quorvelline::timeutil
