#include "host/notify.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

namespace quorvelline::host {
namespace {

// A loopback listener on a free port; accept() is non-blocking so a missing connection shows at once.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

  // Everything the next queued connection sent, or nullopt when nobody connected.
  std::optional<std::string> take() {
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return std::nullopt;
    std::string got;
    char buf[1024];
    for (int i = 0; i < 100; ++i) {
      pollfd p{conn, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(conn);
    return got;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port on which nothing listens: bound once, then released.
std::uint16_t closed_port() {
  Listener l;
  return l.port();
}

const std::regex kBodyShape(
    R"re(\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00","type":"bookmark_added"\})re");

TEST(Notification, BodyIsTwoSortedMembersWithNumericOffset) {
  const std::string body = notification_body("bookmark_added");
  EXPECT_TRUE(std::regex_match(body, kBodyShape)) << body;
}

TEST(Notification, FirstAcceptingPortGetsTheOnlyMessage) {
  Listener first, second;
  const std::uint16_t nobody = closed_port();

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
    ASSERT_TRUE(notify_desktop_app("bookmark_added", c.ports));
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
  for (const char* bad : {"", ",", "1,", "0", "65536", "12a", " 1"}) {
    EXPECT_FALSE(parse_port_list(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvelline::host
