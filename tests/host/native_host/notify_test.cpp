/*
 * Tests the desktop-app notification: the exact JSON shape of the body, delivery to the first port
 * in the list that accepts a connection, and parsing a comma-separated port list.
 */
#include "host/notify.h"

#include <regex>

#include <gtest/gtest.h>

#include "tests/host/native_host/loopback_listener.h"

namespace quorvelline::host {
namespace {

// The timestamp is UTC with a numeric +00:00 offset and 0, 3, 6 or 9 fractional digits. Members
// appear in sorted order, timestamp before type.
const std::regex kBodyShape(
    R"re(\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00","type":"bookmark_added"\})re");

TEST(Notification, BodyIsTwoSortedMembersWithNumericOffset) {
  const std::string body = notification_body("bookmark_added");
  EXPECT_TRUE(std::regex_match(body, kBodyShape)) << body;
}

TEST(Notification, FirstAcceptingPortGetsTheOnlyMessage) {
  testing::LoopbackListener first, second;
  const std::uint16_t nobody = testing::closed_port();

  struct Case {
    const char* name;
    std::vector<std::uint16_t> ports;
    bool first_hears;
    bool second_hears;
  };
  const std::vector<Case> cases = {
      {"production listener running", {first.port(), second.port()}, true, false},
      {"only development listener running", {nobody, second.port()}, false, true},
      {"neither running", {nobody, nobody}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call succeeds even when no port accepts, so an absent desktop app is not an error.
    ASSERT_TRUE(notify_desktop_app("bookmark_added", c.ports));
    // A listener's result holds a value only when that listener received a message; the
    // expectations check that at most one of the two does.
    auto a = first.take();
    auto b = second.take();
    EXPECT_EQ(a.has_value(), c.first_hears);
    EXPECT_EQ(b.has_value(), c.second_hears);
    for (const auto& got : {a, b}) {
      if (got) {
        EXPECT_TRUE(std::regex_match(*got, kBodyShape)) << *got;
      }
    }
  }
}

TEST(NotifyPorts, ParsesACommaSeparatedList) {
  EXPECT_EQ(parse_port_list("19527,19529"), (std::vector<std::uint16_t>{19527, 19529}));
  EXPECT_EQ(parse_port_list("4000"), (std::vector<std::uint16_t>{4000}));
  // The list is rejected as a whole for an empty input, empty entries, a trailing comma, zero,
  // values above 65535, non-digits and leading spaces.
  for (const char* bad : {"", ",", "1,", "0", "65536", "12a", " 1"}) {
    EXPECT_FALSE(parse_port_list(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvelline::host
