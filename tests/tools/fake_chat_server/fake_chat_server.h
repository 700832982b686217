#pragma once

// An OpenAI-compatible chat-completions stand-in for tests: listens on 127.0.0.1 on a free
// port, answers from a script (status, body, delay) and records every request. Header-only so
// any test binary can use it without extra linking; fake_chat_server_main.cpp wraps it as a
// program for process tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvelline::testing {

// The status and body go into the response written to the client; the delay is waited before
// answering.
struct ScriptedReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  // Close the connection without answering (after the delay).
  bool drop_connection = false;
};

// One parsed request. Headers keep their arrival order, duplicates included.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;

  // Value of the first header with this name, compared without case; "" when absent.
  std::string header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      // Compares case-insensitively with tolower on unsigned char, since a negative char value is
      // not a valid argument to tolower.
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return "";
  }
};

class FakeChatServer {
 public:
  // Called with each request as soon as it has been read, before the reply's delay.
  using Observer = std::function<void(const RecordedRequest&)>;

  FakeChatServer() {
    // SOCK_CLOEXEC keeps the listening socket out of child processes that tests start.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("fake chat server: socket failed");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
      ::close(listen_fd_);
      throw std::runtime_error("fake chat server: bind/listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Until set_default replaces it, unscripted requests get status 200 with the content "OK".
    default_reply_.body = completion_body("OK");
    // The thread starts last, after every member it reads has been set.
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~FakeChatServer() { stop(); }
  FakeChatServer(const FakeChatServer&) = delete;
  FakeChatServer& operator=(const FakeChatServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT/v1": requests then arrive at /v1/chat/completions.
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

  // Replies are used in order; when none is left, the default reply answers.
  void push(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
  }
  void push_rate_limits(int count, std::string_view type = "rate_limit_exceeded") {
    // Queues count replies with status 429 and an error body, ahead of any reply pushed after
    // them.
    for (int i = 0; i < count; ++i) push({429, error_body(type, "Rate limit reached"), {}, false});
  }
  void set_default(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    default_reply_ = std::move(reply);
  }
  void set_observer(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits (bounded) until at least `count` requests have arrived.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns false if the timeout passes first. serve notifies after recording each request.
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

  // A standard chat-completion answer with one choice.
  static std::string completion_body(std::string_view content, std::string_view model = "fake-model") {
    // ordered_json keeps members in insertion order in the dumped text.
    nlohmann::ordered_json j;
    j["id"] = "chatcmpl-fake";
    j["object"] = "chat.completion";
    j["created"] = 0;
    j["model"] = model;
    j["choices"] = nlohmann::ordered_json::array({{{"index", 0},
                                                   {"message", {{"role", "assistant"}, {"content", content}}},
                                                   {"finish_reason", "stop"}}});
    j["usage"] = {{"prompt_tokens", 10}, {"completion_tokens", 2}, {"total_tokens", 12}};
    return j.dump();
  }
  // {"error":{"message":...,"type":...,"param":null,"code":null}}
  static std::string error_body(std::string_view type, std::string_view message) {
    nlohmann::ordered_json j;
    j["error"] = {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}};
    return j.dump();
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      // The flag is checked and set under the lock, so a second call, such as the destructor after
      // an explicit stop, returns at once.
      if (stopping_) return;
      stopping_ = true;
    }
    // Wakes workers waiting out a reply delay and callers blocked in wait_for_requests.
    cv_.notify_all();
    // After the accept thread is joined no worker can be added, so swapping workers_ out takes
    // every one of them.
    if (accept_thread_.joinable()) accept_thread_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    // Workers end within about one 50 ms poll, because read_until checks the stop flag between
    // polls.
    for (auto& t : workers) t.join();
    ::close(listen_fd_);
  }

 private:
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void accept_loop() {
    while (!stopping()) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms timeout bounds how long the loop takes to notice stop; a timeout or poll error
      // just loops again.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Adds to workers_ under the lock, because stop swaps it out under the same lock.
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  // Reads until `pred` holds on the buffer, the peer closes, or the server stops.
  template <typename Pred>
  bool read_until(int fd, std::string& buf, Pred pred) {
    char chunk[8192];
    // The predicate is tested before each read, so data already in buf can satisfy it without
    // waiting.
    while (!pred(buf)) {
      if (stopping()) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      // A recv of 0 (peer closed) or an error ends the read as a failure.
      if (n <= 0) return false;
      buf.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  void serve(int fd) {
    std::string buf;
    // Reads up to the blank line that ends the header section; part of the body may already be in
    // buf.
    if (!read_until(fd, buf, [](const std::string& b) { return b.find("\r\n\r\n") != std::string::npos; }))
      return;
    const auto head_end = buf.find("\r\n\r\n");
    RecordedRequest req;
    std::size_t content_length = 0;
    {
      std::string_view head(buf.data(), head_end);
      auto line_end = head.find("\r\n");
      std::string_view request_line = head.substr(0, line_end);
      // For "POST /v1/chat/completions HTTP/1.1", the method is the text before the first space
      // and the path the text between the first and second spaces.
      const auto sp1 = request_line.find(' ');
      const auto sp2 = request_line.find(' ', sp1 + 1);
      req.method = std::string(request_line.substr(0, sp1));
      req.path = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
      // Each pass drops the previous line and its CRLF. The last header line has no CRLF inside
      // head, so line_end becomes npos and the loop ends after that line. Lines without a colon
      // are skipped.
      while (line_end != std::string_view::npos) {
        head.remove_prefix(line_end + 2);
        line_end = head.find("\r\n");
        std::string_view line = head.substr(0, line_end);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
      const auto cl = req.header("Content-Length");
      if (!cl.empty()) content_length = std::stoul(cl);
    }
    // Adding 4 skips the CRLFCRLF. For example, head_end 100 and Content-Length 20 need buf to
    // reach 124 bytes.
    const std::size_t body_start = head_end + 4;
    if (!read_until(fd, buf, [&](const std::string& b) { return b.size() >= body_start + content_length; }))
      return;
    // Bytes after the body are ignored.
    req.body = buf.substr(body_start, content_length);

    ScriptedReply reply;
    Observer observer;
    {
      std::lock_guard lock(mutex_);
      // Recording the request and taking a reply happen in one locked step, so concurrent
      // connections each take a different scripted reply.
      requests_.push_back(req);
      if (script_.empty()) {
        reply = default_reply_;
      } else {
        reply = std::move(script_.front());
        script_.pop_front();
      }
      // The observer is copied and later called outside the lock, so it can call push or other
      // locking methods without deadlock.
      observer = observer_;
    }
    cv_.notify_all();
    if (observer) observer(req);

    if (reply.delay.count() > 0) {
      std::unique_lock lock(mutex_);
      // The wait returns true when stop begins during the delay, and the worker then leaves
      // without answering.
      if (cv_.wait_for(lock, reply.delay, [this] { return stopping_; })) return;
    }
    // Returning here leaves the socket to be closed by the worker lambda after serve ends.
    if (reply.drop_connection) return;
    std::string out =
        "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\nContent-Type: application/json\r\n" +
        "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      // MSG_NOSIGNAL makes a closed peer give an error return instead of SIGPIPE.
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read the answer before the socket closes.
    read_until(fd, buf, [](const std::string&) { return false; });
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  // Written only under mutex_; stop sets it once and nothing clears it.
  bool stopping_ = false;
  // Replies are taken from the front, in the order they were pushed.
  std::deque<ScriptedReply> script_;
  ScriptedReply default_reply_;
  Observer observer_;
  std::vector<RecordedRequest> requests_;
  std::thread accept_thread_;
  std::vector<std::thread> workers_;
};

}  // namespace quorvelline::testing
