#include "app/http/server.h"

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "app/http/request_parser.h"
#include "app/http/tcp_progress.h"
#include "core/log/logging.h"
#include "core/memory/heap.h"

namespace quorvelline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A body that a route ignores is still drained, so the connection stays usable, up to this size.
constexpr std::uint64_t kMaxIgnoredBody = 64 * 1024;

auto server_log() { return log::logger("quorvelline_app_lib::http_server"); }

// Threads for handlers that wait on the network or the keyring, so they never hold an I/O thread.
// It grows to the number of such requests in flight at once (at most one per connection, so bounded
// by the connection limit) and keeps its idle threads for the next ones; nothing queues behind a
// slow call. Destruction waits for running tasks and drops queued ones.
class BlockingPool {
 public:
  BlockingPool() = default;
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // False when the task was not taken: stopping, or no thread to run it and none can be made.
  bool submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
    if (idle_ >= tasks_.size()) {
      cv_.notify_one();
      return true;
    }
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::exception& e) {
      // Out of threads: a running one takes the task once it is free; with none, it is refused.
      server_log()->warn("No thread for a request: {}", e.what());
      if (threads_.empty()) {
        tasks_.pop_back();
        return false;
      }
    }
    return true;
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      --idle_;
      if (stopping_) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      // A throw here would end the process; what it holds is dropped, which closes its connection.
      try {
        task();
      } catch (const std::exception& e) {
        server_log()->warn("A request failed on a worker thread: {}", e.what());
      } catch (...) {
        server_log()->warn("A request failed on a worker thread");
      }
      task = nullptr;  // what it holds is released outside the lock
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class Listener;

// Where a connection stands, as the listener sees it when the table is full: one waiting for (or
// still receiving) a request head, or the body of a request, may be closed to make room, and so may
// one whose answer its client has stopped taking in (stalled), or a new one still waiting for its
// first request (kNew); one whose request is being answered, or has come and is still to be read,
// is not.
enum class Phase { kWaiting, kReceiving, kBusy, kStalled, kNew, kGaveWay };

class Session : public std::enable_shared_from_this<Session> {
  // A completion handler of this session. Whatever it throws ends this connection only: the server
  // and every other connection go on.
  template <class F>
  auto guarded(F f) {
    return [self = shared_from_this(), f = std::move(f)](auto&&... args) mutable {
      try {
        f(*self, std::forward<decltype(args)>(args)...);
      } catch (const std::exception& e) {
        self->fail(e.what());
      } catch (...) {
        self->fail("unknown exception");
      }
    };
  }
  template <class... Args>
  auto guarded(void (Session::*member)(Args...)) {
    return guarded([member](Session& s, Args... args) { (s.*member)(args...); });
  }

 public:
  Session(tcp::socket socket, std::shared_ptr<const Router> router, std::shared_ptr<Listener> listener,
          std::uint64_t id, const ServerLimits& limits, BlockingPool* pool);
  ~Session();

  void start() {
    asio::dispatch(stream_.get_executor(), guarded([](Session& s) { s.wait_for_request(true); }));
  }

  std::uint64_t id() const { return id_; }
  bool evictable() const { return eviction_rank() < kNotEvictable; }
  // Which connection makes room first: one waiting for its next request head, then one waiting for a
  // body, then one whose answer is stalled (one whose client has never been seen reading before one
  // that has), and only then one opened a moment ago whose first request has not (all) come yet: its
  // client is likely about to send it.
  int eviction_rank() const {
    switch (phase_.load()) {
      case Phase::kWaiting:
        return 0;
      case Phase::kReceiving:
        return 1;
      case Phase::kStalled:
        return may_read_ ? 3 : 2;
      case Phase::kNew:
        return 4;
      default:
        return kNotEvictable;
    }
  }
  static constexpr int kNotEvictable = 5;
  // Order in which connections began to wait (a stalled one: since its client last took in a byte; a
  // new one: since it was accepted); the lowest has waited longest.
  std::uint64_t waiting_since() const { return waiting_since_; }

  // Closes the connection if it still waits for a head or a body, or its answer is stalled; false when
  // its request got under way. The answer of a stalled one is dropped at once (reset), so the system
  // does not keep trying to deliver it.
  bool give_way() {
    for (Phase from : {Phase::kWaiting, Phase::kReceiving, Phase::kStalled, Phase::kNew}) {
      if (phase_.compare_exchange_strong(from, Phase::kGaveWay)) {
        const bool drop = from == Phase::kStalled;
        asio::post(stream_.get_executor(), guarded([drop](Session& s) { drop ? s.reset() : s.close(); }));
        return true;
      }
    }
    return false;
  }

  // While answers are being written the listener asks every connection, now and then, whether its
  // answer still moves. `now` is the listener's time of asking, `since` that of its asking before.
  void check_progress_soon(std::chrono::steady_clock::time_point now,
                           std::chrono::steady_clock::time_point since) {
    asio::post(stream_.get_executor(), guarded([now, since](Session& s) { s.check_progress(now, since); }));
  }

 private:
  void fail(const char* what) noexcept {
    try {
      server_log()->warn("Closing a connection after an internal error: {}", what);
    } catch (...) {
    }
    close();
  }

  // A new connection has the head limit from its accept; a kept-alive one may stay quiet for the
  // idle timeout, and once its next request starts the head limit applies to the rest of it. One whose
  // next request came along with the last (pipelined) stays busy while that is read from the buffer:
  // it waits for nothing. So does a new one whose request is there at its first look.
  void wait_for_request(bool fresh) {
    parser_.emplace();
    head_ = RequestHead{};
    head_only_ = false;
    keep_alive_ = true;
    head_scan_ = 0;
    skipped_ = 0;
    if (fresh || buffer_.size() > 0 || more_has_come()) {
      stream_.expires_after(limits_.head_timeout);
      return read_head();
    }
    enter_waiting();
    stream_.expires_after(limits_.idle_timeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            guarded([](Session& s, beast::error_code ec, std::size_t n) {
                              if (ec) return s.close();
                              s.buffer_.commit(n);
                              s.stream_.expires_after(s.limits_.head_timeout);
                              s.read_head();
                            }));
  }

  // Bytes the system already holds for us. A pipelined request the last read took in part, or not at
  // all, is no wait: the connection stays busy, or it could be closed for a newcomer with its requests
  // unanswered.
  bool more_has_come() {
    beast::error_code ec;
    return stream_.socket().available(ec) > 0 && !ec;
  }

  // Gathers the head until its empty line, then parses it whole. Line ends are looked at as the bytes
  // come, so a head with a bare CR or LF (which may never bring the empty line a parser waits for) or
  // a NUL is refused at once; empty lines before the request line are skipped.
  void read_head() {
    for (;;) {
      const std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
      if (head_scan_ == 0) {
        if (const std::size_t n = leading_empty_lines(bytes)) {
          buffer_.consume(n);
          skipped_ += n;
          continue;
        }
      }
      const HeadScan scan = scan_head(bytes, head_scan_);
      if (scan.state == HeadScan::State::kMalformed) return refuse_head(400);
      if (scan.state == HeadScan::State::kComplete) {
        beast::error_code ec;
        buffer_.consume(parser_->put(asio::buffer(bytes.data(), scan.end), ec));
        // The whole head was there: a parser that still wants more saw something else than we did.
        if (!ec && !parser_->is_header_done()) ec = bhttp::error::bad_line_ending;
        return on_header(ec);
      }
      if (skipped_ + bytes.size() > kMaxHead) return on_header(bhttp::error::header_limit);
      break;
    }
    // Only the session itself moves a busy connection on, so this look cannot race the listener.
    if (phase_ == Phase::kBusy && !more_has_come()) enter_waiting();
    stream_.async_read_some(buffer_.prepare(beast::read_size(buffer_, 65536)),
                            guarded([](Session& s, beast::error_code ec, std::size_t n) {
                              if (ec) return s.close();
                              s.buffer_.commit(n);
                              s.read_head();
                            }));
  }

  // A head refused before any routing (too large, malformed) ends its connection after the answer.
  void refuse_head(int status) {
    if (!start_request()) return close();
    keep_alive_ = false;
    write(empty_response(status));
  }

  void enter_waiting();
  // The request waits for its body, so the connection may make room like a waiting one.
  void enter_receiving();

  // False when the connection gave way meanwhile.
  bool become_busy(Phase from) { return phase_.compare_exchange_strong(from, Phase::kBusy); }
  // A head is in: busy from waiting, or still busy when it came from the buffer.
  bool start_request() {
    for (Phase from : {Phase::kWaiting, Phase::kNew}) {
      if (phase_.compare_exchange_strong(from, Phase::kBusy)) return true;
    }
    return phase_ == Phase::kBusy;
  }

  void on_header(beast::error_code ec) {
    if (head_too_large(ec, *parser_)) return refuse_head(431);
    // Every other failure here is the parser's verdict on a complete head.
    if (ec) return refuse_head(400);
    if (!start_request()) return close();
    note_activity();
    started_ = std::chrono::steady_clock::now();
    const auto& req = parser_->get();
    head_ = request_head(*parser_);
    head_only_ = req.method() == bhttp::verb::head;
    keep_alive_ = req.keep_alive();
    // Where the body ends is unknown, and whatever follows could be read as a request of its own.
    if (unframeable_body(*parser_)) {
      keep_alive_ = false;
      return write(empty_response(400));
    }

    try {
      prepared_ = router_->prepare(head_);
    } catch (const std::exception&) {
      return fail_internal();
    }
    if (prepared_.close_after) keep_alive_ = false;
    const auto length = parser_->content_length();
    auto expect = req[bhttp::field::expect];
    const bool expects_continue =
        iequals_ascii(std::string_view(expect.data(), expect.size()), "100-continue");
    if (prepared_.immediate) return answer_from_head(length);
    if (parser_->is_done()) return finish(BodyOutcome{});

    const std::uint64_t limit = prepared_.reads_body ? kMaxJsonBody : kMaxIgnoredBody;
    if (length && *length > limit) {
      keep_alive_ = false;
      BodyOutcome too_large;
      too_large.too_large = prepared_.reads_body;
      return finish(std::move(too_large));
    }
    if (!prepared_.reads_body && !length) {
      keep_alive_ = false;
      return finish(BodyOutcome{});
    }
    parser_->body_limit(limit);
    if (expects_continue) {
      continue_ =
          std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, req.version());
      stream_.expires_after(limits_.idle_timeout);
      return bhttp::async_write(stream_, *continue_,
                                guarded([](Session& s, beast::error_code wec, std::size_t) {
                                  if (wec) return s.close();
                                  s.read_body();
                                }));
    }
    read_body();
  }

  // A request refused from its head (no token, a foreign host, a wrong method or content type) is
  // answered at once; its body is not waited for. What of it came along with the head is dropped, so
  // the connection goes on; if more is to come, the connection ends after the answer.
  void answer_from_head(const boost::optional<std::uint64_t>& length) {
    if (!parser_->is_done()) {
      if (!parser_->chunked() && length && *length <= buffer_.size()) {
        buffer_.consume(static_cast<std::size_t>(*length));
      } else {
        keep_alive_ = false;
      }
    }
    write(std::move(*prepared_.immediate));
  }

  void read_body() {
    enter_receiving();
    stream_.expires_after(limits_.body_timeout);
    framing_scan_ = 0;
    parse_body();
  }

  // Gives the parser what has come of the body, and reads on until the body is whole. What the parser
  // leaves of it unused is the start of a chunked framing line (data is always taken as it comes), so
  // a bare LF there is refused at once, as in a head, rather than waited on until the body's time limit.
  void parse_body() {
    for (;;) {
      beast::error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (used > 0) framing_scan_ = 0;
      if (ec == bhttp::error::need_more) {
        const std::string_view held(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        if (bare_lf_in_framing(held, framing_scan_)) return on_body(bhttp::error::bad_line_ending, 0);
        break;
      }
      if (ec || parser_->is_done()) return on_body(ec, 0);
      if (used == 0) break;
    }
    stream_.async_read_some(buffer_.prepare(beast::read_size(buffer_, 65536)),
                            guarded([](Session& s, beast::error_code ec, std::size_t n) {
                              // A body cut short is a partial message, as the parser tells it.
                              if (ec == asio::error::eof) s.parser_->put_eof(ec);
                              if (ec) return s.on_body(ec, 0);
                              s.buffer_.commit(n);
                              s.parse_body();
                            }));
  }

  void on_body(beast::error_code ec, std::size_t) {
    if (!become_busy(Phase::kReceiving)) return close();
    BodyOutcome outcome;
    if (ec == bhttp::error::body_limit) {
      keep_alive_ = false;
      outcome.too_large = prepared_.reads_body;
    } else if (ec == beast::error::timeout || ec == asio::error::eof || ec == bhttp::error::end_of_stream ||
               ec == asio::error::connection_reset) {
      return close();
    } else if (ec) {
      keep_alive_ = false;
      outcome.failure = ec.message();
    } else {
      outcome.body = std::move(parser_->get().body());
    }
    finish(std::move(outcome));
  }

  void finish(BodyOutcome outcome) {
    if (prepared_.blocking && pool_) {
      // The session has no operation pending meanwhile, so the worker may use it alone; the answer
      // goes back through the session's strand.
      const bool taken = pool_->submit([self = shared_from_this(), outcome = std::move(outcome)]() mutable {
        Response res = self->run_finish(std::move(outcome));
        asio::post(self->stream_.get_executor(),
                   self->guarded([res = std::move(res)](Session& s) mutable { s.write(std::move(res)); }));
      });
      if (taken) return;
      keep_alive_ = false;
      return write(empty_response(503));
    }
    write(run_finish(std::move(outcome)));
  }

  Response run_finish(BodyOutcome outcome) {
    try {
      return prepared_.finish(std::move(outcome));
    } catch (const std::exception& e) {
      server_log()->warn("A request handler failed: {}", e.what());
    } catch (...) {
      server_log()->warn("A request handler failed");
    }
    keep_alive_ = false;
    return empty_response(500);
  }

  void fail_internal() {
    keep_alive_ = false;
    write(empty_response(500));
  }

  void write(Response r) {
    // The path only: the query may hold what the user searched for; the token travels in a header and
    // the index page, neither of which is logged.
    static const auto request_log = server_log();
    if (request_log->should_log(spdlog::level::debug)) {
      request_log->debug(
          "{} {} -> {} ({} bytes, {} ms)", head_.method.empty() ? "-" : head_.method, head_.path(), r.status,
          r.body.size(),
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
              .count());
    }
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    res->version(parser_->get().version());
    res->result(static_cast<unsigned>(r.status));
    for (auto& [name, value] : r.headers) res->insert(name, value);
    const bool bodiless = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
    if (head_only_) {
      if (!bodiless) res->content_length(r.body.size());
    } else {
      res->body() = std::move(r.body);
      res->prepare_payload();
    }
    res->keep_alive(keep_alive_);
    response_ = res;
    writing_ = true;
    ++answers_;
    answer_begins();
    stream_.expires_after(limits_.idle_timeout);
    bhttp::async_write(stream_, *res, guarded(&Session::on_write));
  }

  void on_write(beast::error_code ec, std::size_t) {
    response_.reset();
    writing_ = false;
    answer_ends();
    note_activity();
    Phase stalled = Phase::kStalled;
    phase_.compare_exchange_strong(stalled, Phase::kBusy);
    if (ec || !keep_alive_ || phase_ == Phase::kGaveWay) return close();
    wait_for_request(false);
  }

  // An answer is stalled when its client has acknowledged none of it for the stall time: the client
  // reads nothing, and the connection may make room like a waiting one. Any byte taken in again makes
  // it busy. What the system buffers for a client is taken in on its own within the first moments of
  // an answer (the last of it as a delayed acknowledgement); bytes taken in between two looks after
  // that show a client that reads, however slowly, and from then on its answer stalls only after the
  // slow reader time, as does one that was under way before anyone looked: what its client did
  // meanwhile is unknown. (started_ is the request's start, no later than its answer's.)
  void check_progress(std::chrono::steady_clock::time_point now,
                      std::chrono::steady_clock::time_point since) {
    if (!writing_) return;
    const auto acked = tcp_bytes_acked(stream_.socket().native_handle());
    if (!acked) return;
    const bool first_look = progress_answer_ != answers_;
    if (first_look || progress_acked_ != *acked) {
      if (first_look ? started_ < since : since - started_ >= limits_.stall_time) may_read_ = true;
      progress_answer_ = answers_;
      progress_acked_ = *acked;
      progress_at_ = now;
      progress_order_ = listener_order();
      Phase stalled = Phase::kStalled;
      phase_.compare_exchange_strong(stalled, Phase::kBusy);
      return;
    }
    if (now - progress_at_ < (may_read_ ? limits_.slow_reader_time : limits_.stall_time)) return;
    waiting_since_ = progress_order_;
    Phase busy = Phase::kBusy;
    if (phase_.compare_exchange_strong(busy, Phase::kStalled)) enter_stalled();
  }

  std::uint64_t listener_order();
  void enter_stalled();
  void answer_begins();
  void answer_ends();

  void note_activity();

  void close() noexcept {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  // Closes at once, dropping what is still unsent.
  void reset() noexcept {
    beast::error_code ignored;
    stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<const Router> router_;
  std::shared_ptr<Listener> listener_;
  const std::uint64_t id_;
  const ServerLimits& limits_;  // the listener's, which outlives every session
  BlockingPool* pool_;
  // Busy until the session has looked whether its first request is there: a request the system has
  // received is no wait, however long the server takes to read it.
  std::atomic<Phase> phase_{Phase::kBusy};
  std::atomic<std::uint64_t> waiting_since_{0};
  std::optional<RequestParser> parser_;
  RequestHead head_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  Prepared prepared_;
  bool head_only_ = false;
  bool keep_alive_ = true;
  std::size_t head_scan_ = 0;     // how far the head received so far has been looked through
  std::size_t skipped_ = 0;       // empty lines skipped before this head
  std::size_t framing_scan_ = 0;  // how far the chunked framing held back has been looked through
  // The answer being written, and what its client had acknowledged when last seen to move.
  bool writing_ = false;
  std::uint64_t answers_ = 0;
  std::uint64_t progress_answer_ = 0;
  std::uint64_t progress_acked_ = 0;
  std::chrono::steady_clock::time_point progress_at_;
  std::uint64_t progress_order_ = 0;
  // Its client was seen taking in an answer, or may have been: its stalls are judged over the slow
  // reader time.
  std::atomic<bool> may_read_{false};
  std::shared_ptr<bhttp::response<bhttp::empty_body>> continue_;
  std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
};

class Listener : public std::enable_shared_from_this<Listener> {
  // A handler on the listener's strand. Whatever it throws must not end accepting: it is logged and
  // accepting is tried again shortly.
  template <class F>
  auto guarded(F f) {
    return [self = shared_from_this(), f = std::move(f)](auto&&... args) mutable {
      try {
        f(*self, std::forward<decltype(args)>(args)...);
      } catch (const std::exception& e) {
        self->recover(e.what());
      } catch (...) {
        self->recover("unknown exception");
      }
    };
  }

 public:
  Listener(asio::io_context& ioc, tcp::acceptor acceptor, ServerLimits limits, BlockingPool* pool)
      : ioc_(ioc),
        strand_(asio::make_strand(ioc)),
        acceptor_(std::move(acceptor)),
        retry_(strand_),
        trim_(strand_),
        stall_check_(strand_),
        limits_(limits),
        pool_(pool) {}

  std::uint16_t port() const { return port_; }
  void remember_port() { port_ = acceptor_.local_endpoint().port(); }

  void serve(std::shared_ptr<const Router> router) {
    asio::dispatch(strand_, [self = shared_from_this(), router = std::move(router)]() mutable {
      self->router_ = std::move(router);
      self->accept();
    });
  }

  void shutdown() {
    stopped_ = true;
    asio::dispatch(strand_, [self = shared_from_this()] {
      beast::error_code ignored;
      self->acceptor_.close(ignored);
      self->retry_.cancel();
      self->trim_.cancel();
      self->stall_check_.cancel();
    });
  }

  std::uint64_t next_waiting_order() { return ++waiting_order_; }

  // Answers being written; the first one after a quiet spell starts the watch on their progress.
  void answer_begins() {
    ++writing_;
    if (watching_ || stopped_ || limits_.stall_time.count() <= 0) return;
    asio::post(strand_, guarded([](Listener& l) { l.watch_progress(); }));
  }
  void answer_ends() { --writing_; }

  // A connection began to wait for its next request or a body, or its answer stalled, so it could make
  // room for a new client.
  void session_waiting() {
    if (!paused_ || stopped_) return;
    asio::post(strand_, guarded([](Listener& l) { l.resume(); }));
  }

  // Called by each session as it ends. Should the note not get through, the table drops the entry
  // itself once it finds it full (prune).
  void released(std::uint64_t id) noexcept {
    // Once stopped, the io_context may be tearing down and must not get new work.
    if (stopped_) return;
    try {
      asio::post(strand_, guarded([id](Listener& l) {
                   l.sessions_.erase(id);
                   l.resume();
                 }));
    } catch (...) {
    }
  }

  // Each request start and answer puts off handing freed heap back to the system.
  void note_activity() {
    if (limits_.release_heap_after.count() <= 0 || stopped_) return;
    asio::post(strand_, guarded([](Listener& l) {
                 if (l.stopped_) return;
                 l.trim_.expires_after(l.limits_.release_heap_after);
                 l.trim_.async_wait([self = l.shared_from_this()](beast::error_code ec) {
                   if (!ec && !self->stopped_) memory::release_freed_heap();
                 });
               }));
  }

 private:
  void recover(const char* what) noexcept {
    try {
      server_log()->warn("Accepting connections failed, trying again: {}", what);
      retry_accept();
    } catch (...) {
    }
  }

  void retry_accept() {
    if (stopped_) return;
    retry_.expires_after(std::chrono::milliseconds(50));
    retry_.async_wait(guarded([](Listener& l, beast::error_code ec) {
      if (!ec) l.accept();
    }));
  }

  void resume() {
    if (!paused_ || stopped_) return;
    if (held_socket_) {
      if (full() && !make_room()) return;
      tcp::socket socket = std::move(*held_socket_);
      held_socket_.reset();
      start_session(std::move(socket));
    }
    paused_ = false;
    accept();
  }

  // Entries of connections that ended without their note getting through do not count.
  void prune() {
    std::erase_if(sessions_, [](const auto& entry) { return entry.second.expired(); });
  }

  bool full() {
    if (sessions_.size() < limits_.max_connections) return false;
    prune();
    return sessions_.size() >= limits_.max_connections;
  }

  bool any_evictable() const {
    for (const auto& [id, weak] : sessions_) {
      if (auto s = weak.lock(); s && s->evictable()) return true;
    }
    return false;
  }

  // Closes the connection that has waited longest for its next request head, else the one that has
  // waited longest for a body, else the one whose answer has stalled longest, else the oldest new one
  // whose first request has not come; false when none of these is.
  bool make_room() {
    for (;;) {
      std::shared_ptr<Session> oldest;
      for (const auto& [id, weak] : sessions_) {
        auto s = weak.lock();
        if (!s || !s->evictable()) continue;
        if (!oldest || std::make_pair(s->eviction_rank(), s->waiting_since()) <
                           std::make_pair(oldest->eviction_rank(), oldest->waiting_since()))
          oldest = s;
      }
      if (!oldest) return false;
      if (oldest->give_way()) {
        sessions_.erase(oldest->id());
        return true;
      }
    }
  }

  void accept() {
    if (stopped_ || accepting_) return;
    // With every connection busy on a request, new clients wait in the listen backlog.
    // (Paused is set before the look, so a session that starts waiting meanwhile sees it and wakes us.)
    if (full()) {
      paused_ = true;
      if (!any_evictable()) return;
      paused_ = false;
    }
    acceptor_.async_accept(asio::make_strand(ioc_),
                           asio::bind_executor(strand_, guarded(&Listener::on_accept_guarded)));
    accepting_ = true;
  }

  static void on_accept_guarded(Listener& l, beast::error_code ec, tcp::socket socket) {
    l.on_accept(ec, std::move(socket));
  }

  void on_accept(beast::error_code ec, tcp::socket socket) {
    accepting_ = false;
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or a client gone before accept: try again shortly rather than stop serving.
      return retry_accept();
    }
    beast::error_code ignored;
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    socket.set_option(tcp::no_delay(true), ignored);
    // A full table makes room by closing the connection idle the longest. Should all of them have
    // turned busy since accept() looked, the newcomer is held until one is done or waits again.
    if (full() && !make_room()) {
      held_socket_.emplace(std::move(socket));
      paused_ = true;
      return;
    }
    start_session(std::move(socket));
    accept();
  }

  // While any answer is being written, every connection is asked now and then whether its answer
  // still moves: so each answer is seen from its start, and one that has stalled is known, and makes
  // room (session_waiting), before a connection opened a moment ago would be taken instead.
  void watch_progress() {
    if (stopped_ || watching_ || limits_.stall_time.count() <= 0) return;
    look_at_progress(std::chrono::steady_clock::now() - limits_.stall_time);
  }

  // One round of asking; `since` is the time of the round before (for a first round, as if there had
  // been one).
  void look_at_progress(std::chrono::steady_clock::time_point since) {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [id, weak] : sessions_) {
      if (auto s = weak.lock()) s->check_progress_soon(now, since);
    }
    stall_check_.expires_after(limits_.stall_time);
    stall_check_.async_wait(guarded([now](Listener& l, beast::error_code ec) {
      // The count is read after the mark is down: an answer that begins in between is either counted
      // here or finds the mark down and asks for a watch itself.
      l.watching_ = false;
      if (!ec && !l.stopped_ && l.writing_ > 0) l.look_at_progress(now);
    }));
    watching_ = true;
  }

  void start_session(tcp::socket socket) {
    const std::uint64_t id = ++last_id_;
    auto session =
        std::make_shared<Session>(std::move(socket), router_, shared_from_this(), id, limits_, pool_);
    sessions_.emplace(id, session);
    session->start();
  }

  asio::io_context& ioc_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  asio::steady_timer trim_;
  asio::steady_timer stall_check_;
  std::atomic<bool> watching_{false};    // stall_check_ is set
  std::atomic<std::size_t> writing_{0};  // answers being written
  const ServerLimits limits_;
  BlockingPool* pool_;
  std::shared_ptr<const Router> router_;
  std::uint16_t port_ = 0;
  std::map<std::uint64_t, std::weak_ptr<Session>> sessions_;  // the live connections, by id
  std::optional<tcp::socket> held_socket_;  // accepted while every connection was busy; served first
  std::uint64_t last_id_ = 0;
  bool accepting_ = false;  // an accept is pending
  std::atomic<std::uint64_t> waiting_order_{0};
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopped_{false};
};

Session::Session(tcp::socket socket, std::shared_ptr<const Router> router, std::shared_ptr<Listener> listener,
                 std::uint64_t id, const ServerLimits& limits, BlockingPool* pool)
    : stream_(std::move(socket)),
      router_(std::move(router)),
      listener_(std::move(listener)),
      id_(id),
      limits_(limits),
      pool_(pool),
      waiting_since_(listener_->next_waiting_order()) {}

void Session::enter_waiting() {
  if (answers_ == 0) {
    // Nothing answered yet: a new connection, which keeps the order of its accept.
    phase_ = Phase::kNew;
  } else {
    waiting_since_ = listener_->next_waiting_order();
    phase_ = Phase::kWaiting;
  }
  listener_->session_waiting();
}

void Session::enter_receiving() {
  waiting_since_ = listener_->next_waiting_order();
  Phase busy = Phase::kBusy;
  phase_.compare_exchange_strong(busy, Phase::kReceiving);
  listener_->session_waiting();
}

void Session::enter_stalled() { listener_->session_waiting(); }

std::uint64_t Session::listener_order() { return listener_->next_waiting_order(); }

void Session::note_activity() { listener_->note_activity(); }

void Session::answer_begins() { listener_->answer_begins(); }

void Session::answer_ends() { listener_->answer_ends(); }

Session::~Session() { listener_->released(id_); }

}  // namespace

struct HttpServer::Impl {
  asio::io_context ioc;
  std::shared_ptr<Listener> listener;
  ServerLimits limits;
  std::atomic<bool> stopped{false};
  // Last, so it is joined while the io_context that its tasks post to still exists.
  BlockingPool blocking;
};

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpServer::~HttpServer() { stop(); }

tl::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::bind(std::uint16_t port,
                                                                        ServerLimits limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
  tcp::acceptor acceptor(impl->ioc);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  // Programs started later (the web view's helpers, a restarted app) must not inherit the port.
  if (!ec) ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return tl::unexpected(ec.message());
  impl->listener = std::make_shared<Listener>(impl->ioc, std::move(acceptor), limits, &impl->blocking);
  impl->listener->remember_port();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::uint16_t HttpServer::port() const { return impl_->listener->port(); }

tl::expected<void, std::string> HttpServer::run(std::shared_ptr<const Router> router) {
  if (impl_->stopped) return {};
  impl_->listener->serve(std::move(router));
  // Serving ends only with stop(): not when, for a moment, every connection waits on a worker thread
  // and nothing is pending here.
  auto work = asio::make_work_guard(impl_->ioc);
  // A handler that throws has already dropped what it held (its connection ends); serving goes on.
  auto worker = [&] {
    for (;;) {
      try {
        impl_->ioc.run();
        return;
      } catch (const std::exception& e) {
        server_log()->warn("A connection failed: {}", e.what());
      } catch (...) {
        server_log()->warn("A connection failed");
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < std::max(1u, impl_->limits.threads); ++i) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  return {};
}

void HttpServer::stop() {
  if (impl_->stopped.exchange(true)) return;
  impl_->listener->shutdown();
  impl_->ioc.stop();
}

}  // namespace quorvelline::http
