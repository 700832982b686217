#pragma once

// A small blocking HTTP/1.1 client over a raw socket, so tests see exactly what goes over the wire.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quorvelline::testing {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return v;
    }
    return std::nullopt;
  }
  bool has(std::string_view name) const { return header(name).has_value(); }
};

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("connect failed");
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may close early after refusing a body
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads one response; a HEAD response has no body whatever its content-length says.
  RawResponse read_response(bool head = false, int timeout_ms = 5000) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(timeout_ms)) throw std::runtime_error("connection closed before a response head");
    }
    RawResponse res;
    std::string_view head_text(buffer_.data(), end);
    auto line_end = head_text.find("\r\n");
    std::string_view status_line = head_text.substr(0, line_end);
    res.status = std::stoi(std::string(status_line.substr(9, 3)));
    std::size_t pos = line_end == std::string_view::npos ? head_text.size() : line_end + 2;
    while (pos < head_text.size()) {
      auto next = head_text.find("\r\n", pos);
      if (next == std::string_view::npos) next = head_text.size();
      std::string_view line = head_text.substr(pos, next - pos);
      auto colon = line.find(':');
      std::string name(line.substr(0, colon));
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      res.headers.emplace_back(std::move(name), std::string(value));
      pos = next + 2;
    }
    buffer_.erase(0, end + 4);
    std::size_t length = 0;
    if (auto cl = res.header("content-length"); cl && !head) length = std::stoul(*cl);
    while (buffer_.size() < length) {
      if (!fill(timeout_ms)) throw std::runtime_error("connection closed inside a body");
    }
    res.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return res;
  }

  RawResponse request(std::string_view bytes, bool head = false) {
    send_raw(bytes);
    return read_response(head);
  }

  // True when bytes (or the end of the connection) are there to read within the time.
  bool readable(int timeout_ms) {
    if (!buffer_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
  }

  // Reads everything until the connection ends; nullopt when it is still open after the time.
  std::optional<std::size_t> read_until_closed(int timeout_ms) {
    std::size_t total = buffer_.size();
    buffer_.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char chunk[65536];
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return total;
      total += static_cast<std::size_t>(n);
    }
  }

  // Takes in at most `max` bytes, whatever they are; nullopt when none came within the time, 0 when the
  // connection has ended (closed or reset).
  std::optional<std::size_t> read_some(std::size_t max, int timeout_ms) {
    if (!buffer_.empty()) {
      const std::size_t n = std::min(max, buffer_.size());
      buffer_.erase(0, n);
      return n;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    std::string chunk(max, '\0');
    const auto n = ::recv(fd_, chunk.data(), max, 0);
    return n <= 0 ? 0 : static_cast<std::size_t>(n);
  }

  // A pause before each receive, to play a client that reads slowly.
  void set_read_pause(std::chrono::milliseconds pause) { read_pause_ = pause; }

  // True when the server closes the connection within the time, sending nothing more; false when
  // bytes come or the time runs out first.
  bool closed_by_peer(int timeout_ms = 5000) {
    if (!buffer_.empty()) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

 private:
  bool fill(int timeout_ms) {
    if (read_pause_.count() > 0) std::this_thread::sleep_for(read_pause_);
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char chunk[65536];
    auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  std::chrono::milliseconds read_pause_{0};
};

// A request with Host set for the port and any further header lines ("Name: value").
inline std::string make_request(std::string_view method, std::string_view target, std::uint16_t port,
                                const std::vector<std::string>& headers = {}, std::string_view body = {},
                                bool with_length = true) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  out += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  if (with_length && (!body.empty() || method == "POST" || method == "PATCH")) {
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace quorvelline::testing
