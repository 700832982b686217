#pragma once

// A keep-alive HTTP/1.1 client for the benchmarks that time the server's routes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quorvelline::bench {

// A keep-alive HTTP/1.1 client that reads each answer into one buffer kept between requests, as a
// client that honours Content-Length does; the time measured is the server's and the transfer's.
class Client {
 public:
  explicit Client(std::uint16_t port) : port_(port) { connect(); }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The body of a GET that must answer 200. A connection the server closed as idle meanwhile (a
  // benchmark may leave it alone for long) is opened again once.
  std::string_view get(const std::string& target, const std::string& token) {
    if (auto body = try_get(target, token)) return *body;
    ::close(fd_);
    connect();
    if (auto body = try_get(target, token)) return *body;
    fail_with("connection closed before a response head");
  }

 private:
  void connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::perror("connect");
      std::exit(1);
    }
  }

  // nullopt when the connection turns out closed before the head.
  std::optional<std::string_view> try_get(const std::string& target, const std::string& token) {
    const std::string request =
        fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-API-Token: {}\r\n\r\n", target, port_, token);
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      return std::nullopt;
    }
    // The head, and whatever part of the body came with it.
    std::size_t head_end;
    std::size_t have = 0;
    head_.resize(64 * 1024);
    while (true) {
      const auto n = ::recv(fd_, head_.data() + have, head_.size() - have, 0);
      if (n <= 0) return std::nullopt;
      have += static_cast<std::size_t>(n);
      head_end = std::string_view(head_.data(), have).find("\r\n\r\n");
      if (head_end != std::string_view::npos) break;
      if (have == head_.size()) fail_with("response head too long");
    }
    const std::string_view head(head_.data(), head_end);
    const int status = std::atoi(head.substr(9, 3).data());
    const auto at = head.find("\r\ncontent-length: ");
    const auto at_any = at != std::string_view::npos ? at : head.find("\r\nContent-Length: ");
    if (at_any == std::string_view::npos) fail_with("no content length");
    const std::size_t length = std::strtoull(head.data() + at_any + 18, nullptr, 10);
    body_.resize(length);
    const std::size_t early = std::min(length, have - (head_end + 4));
    std::memcpy(body_.data(), head_.data() + head_end + 4, early);
    for (std::size_t got = early; got < length;) {
      const auto n = ::recv(fd_, body_.data() + got, length - got, 0);
      if (n <= 0) fail_with("connection closed inside a body");
      got += static_cast<std::size_t>(n);
    }
    if (status != 200) {
      std::fprintf(stderr, "%s: status %d: %.200s\n", target.c_str(), status, body_.c_str());
      std::exit(1);
    }
    return std::string_view(body_);
  }

  [[noreturn]] static void fail_with(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
  }
  std::uint16_t port_;
  int fd_ = -1;
  std::string head_;
  std::string body_;
};

}  // namespace quorvelline::bench
