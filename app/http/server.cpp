#include "app/http/server.h"

#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/memory/heap.h"

namespace quorvelline::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// A body that a route ignores is still drained, so the connection stays usable, up to this size.
constexpr std::uint64_t kMaxIgnoredBody = 64 * 1024;
// The whole head: the longest target and room for the usual fields beside it.
constexpr std::uint32_t kMaxHead = kMaxRequestTarget + 8 * 1024;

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

  void submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    if (idle_ < tasks_.size()) {
      threads_.emplace_back([this] { work(); });
    } else {
      cv_.notify_one();
    }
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
      task();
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

// Where a connection stands, as the listener sees it when the table is full: a connection waiting for
// (or still receiving) a request head may be closed to make room; one whose request is under way is not.
enum class Phase { kWaiting, kBusy, kGaveWay };

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const Router> router, std::shared_ptr<Listener> listener,
          std::uint64_t id, const ServerLimits& limits, BlockingPool* pool);
  ~Session();

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->wait_for_request(true); });
  }

  std::uint64_t id() const { return id_; }
  bool waiting() const { return phase_ == Phase::kWaiting; }
  // Order in which connections began to wait; the lowest has waited longest.
  std::uint64_t waiting_since() const { return waiting_since_; }

  // Closes the connection if it is still waiting for a head; false when its request got under way.
  bool give_way() {
    Phase expected = Phase::kWaiting;
    if (!phase_.compare_exchange_strong(expected, Phase::kGaveWay)) return false;
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    return true;
  }

 private:
  // A new connection has the head limit from its accept; a kept-alive one may stay quiet for the
  // idle timeout, and once its next request starts the head limit applies to the rest of it.
  void wait_for_request(bool fresh) {
    parser_.emplace();
    parser_->header_limit(kMaxHead);
    // The content length is judged after the head, so the token and content type are checked first.
    // (An empty optional here would compare below every length and refuse them all.)
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    head_only_ = false;
    keep_alive_ = true;
    if (!fresh) enter_waiting();
    if (fresh || buffer_.size() > 0) {
      stream_.expires_after(limits_.head_timeout);
      return read_header();
    }
    stream_.expires_after(limits_.idle_timeout);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->stream_.expires_after(self->limits_.head_timeout);
                              self->read_header();
                            });
  }

  void enter_waiting();

  // False when the connection gave way meanwhile.
  bool become_busy() {
    Phase expected = Phase::kWaiting;
    return phase_.compare_exchange_strong(expected, Phase::kBusy);
  }

  void read_header() {
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&Session::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    if (ec == bhttp::error::header_limit) {
      if (!become_busy()) return close();
      keep_alive_ = false;
      return write(empty_response(431));
    }
    if (ec || !become_busy()) return close();
    note_activity();
    const auto& req = parser_->get();
    if (req.target().size() > kMaxRequestTarget) {
      keep_alive_ = false;
      return write(empty_response(431));
    }
    head_ = RequestHead{};
    head_.method = std::string(req.method_string());
    head_.target = std::string(req.target());
    for (const auto& field : req)
      head_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    head_only_ = req.method() == bhttp::verb::head;
    keep_alive_ = req.keep_alive();

    try {
      prepared_ = router_->prepare(head_);
    } catch (const std::exception&) {
      return fail_internal();
    }
    const auto length = parser_->content_length();
    auto expect = req[bhttp::field::expect];
    const bool expects_continue =
        iequals_ascii(std::string_view(expect.data(), expect.size()), "100-continue");
    if (prepared_.immediate) {
      if (parser_->is_done()) return write(std::move(*prepared_.immediate));
      // A small body sent along with a refused request is drained so the connection stays usable.
      if (length && *length <= kMaxIgnoredBody && !expects_continue) {
        held_ = std::move(prepared_.immediate);
        parser_->body_limit(kMaxIgnoredBody);
        return read_body();
      }
      keep_alive_ = false;
      return write(std::move(*prepared_.immediate));
    }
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
                                [self = shared_from_this()](beast::error_code wec, std::size_t) {
                                  if (wec) return self->close();
                                  self->read_body();
                                });
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(limits_.body_timeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      beast::bind_front_handler(&Session::on_body, shared_from_this()));
  }

  void on_body(beast::error_code ec, std::size_t) {
    if (held_) {
      if (ec) keep_alive_ = false;
      Response held = std::move(*held_);
      held_.reset();
      return write(std::move(held));
    }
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
      pool_->submit([self = shared_from_this(), outcome = std::move(outcome)]() mutable {
        Response res = self->run_finish(std::move(outcome));
        asio::post(self->stream_.get_executor(),
                   [self, res = std::move(res)]() mutable { self->write(std::move(res)); });
      });
      return;
    }
    write(run_finish(std::move(outcome)));
  }

  Response run_finish(BodyOutcome outcome) {
    try {
      return prepared_.finish(std::move(outcome));
    } catch (const std::exception&) {
      keep_alive_ = false;
      return empty_response(500);
    }
  }

  void fail_internal() {
    keep_alive_ = false;
    write(empty_response(500));
  }

  void write(Response r) {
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
    stream_.expires_after(limits_.idle_timeout);
    bhttp::async_write(stream_, *res, beast::bind_front_handler(&Session::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    response_.reset();
    note_activity();
    if (ec || !keep_alive_) return close();
    wait_for_request(false);
  }

  void note_activity();

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::shared_ptr<const Router> router_;
  std::shared_ptr<Listener> listener_;
  const std::uint64_t id_;
  const ServerLimits& limits_;  // the listener's, which outlives every session
  BlockingPool* pool_;
  std::atomic<Phase> phase_{Phase::kWaiting};
  std::atomic<std::uint64_t> waiting_since_{0};
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  RequestHead head_;
  Prepared prepared_;
  std::optional<Response> held_;  // an answer waiting for its request's body to be drained
  bool head_only_ = false;
  bool keep_alive_ = true;
  std::shared_ptr<bhttp::response<bhttp::empty_body>> continue_;
  std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& ioc, tcp::acceptor acceptor, ServerLimits limits, BlockingPool* pool)
      : ioc_(ioc),
        strand_(asio::make_strand(ioc)),
        acceptor_(std::move(acceptor)),
        retry_(strand_),
        trim_(strand_),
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
    });
  }

  std::uint64_t next_waiting_order() { return ++waiting_order_; }

  // A connection began to wait for its next request, so it could make room for a new client.
  void session_waiting() {
    if (!paused_ || stopped_) return;
    asio::post(strand_, [self = shared_from_this()] { self->resume(); });
  }

  // Called by each session as it ends.
  void released(std::uint64_t id) {
    // Once stopped, the io_context may be tearing down and must not get new work.
    if (stopped_) return;
    asio::post(strand_, [self = shared_from_this(), id] {
      self->sessions_.erase(id);
      self->resume();
    });
  }

  // Each request start and answer puts off handing freed heap back to the system.
  void note_activity() {
    if (limits_.release_heap_after.count() <= 0 || stopped_) return;
    asio::post(strand_, [self = shared_from_this()] {
      if (self->stopped_) return;
      self->trim_.expires_after(self->limits_.release_heap_after);
      self->trim_.async_wait([self](beast::error_code ec) {
        if (!ec && !self->stopped_) memory::release_freed_heap();
      });
    });
  }

 private:
  void resume() {
    if (!paused_ || stopped_) return;
    if (held_socket_) {
      if (sessions_.size() >= limits_.max_connections && !make_room()) return;
      tcp::socket socket = std::move(*held_socket_);
      held_socket_.reset();
      start_session(std::move(socket));
    }
    paused_ = false;
    accept();
  }

  bool any_waiting() const {
    for (const auto& [id, weak] : sessions_) {
      if (auto s = weak.lock(); s && s->waiting()) return true;
    }
    return false;
  }

  // Closes the connection that has waited longest for a request head; false when none waits.
  bool make_room() {
    for (;;) {
      std::shared_ptr<Session> oldest;
      for (const auto& [id, weak] : sessions_) {
        auto s = weak.lock();
        if (s && s->waiting() && (!oldest || s->waiting_since() < oldest->waiting_since())) oldest = s;
      }
      if (!oldest) return false;
      if (oldest->give_way()) {
        sessions_.erase(oldest->id());
        return true;
      }
    }
  }

  void accept() {
    if (stopped_) return;
    // With every connection busy on a request, new clients wait in the listen backlog.
    // (Paused is set before the look, so a session that starts waiting meanwhile sees it and wakes us.)
    if (sessions_.size() >= limits_.max_connections) {
      paused_ = true;
      if (!any_waiting()) return;
      paused_ = false;
    }
    acceptor_.async_accept(
        asio::make_strand(ioc_),
        asio::bind_executor(strand_, beast::bind_front_handler(&Listener::on_accept, shared_from_this())));
  }

  void on_accept(beast::error_code ec, tcp::socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or a client gone before accept: try again shortly rather than stop serving.
      retry_.expires_after(std::chrono::milliseconds(50));
      retry_.async_wait([self = shared_from_this()](beast::error_code wec) {
        if (!wec) self->accept();
      });
      return;
    }
    beast::error_code ignored;
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    socket.set_option(tcp::no_delay(true), ignored);
    // A full table makes room by closing the connection idle the longest. Should all of them have
    // turned busy since accept() looked, the newcomer is held until one is done or waits again.
    if (sessions_.size() >= limits_.max_connections && !make_room()) {
      held_socket_.emplace(std::move(socket));
      paused_ = true;
      return;
    }
    start_session(std::move(socket));
    accept();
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
  const ServerLimits limits_;
  BlockingPool* pool_;
  std::shared_ptr<const Router> router_;
  std::uint16_t port_ = 0;
  std::map<std::uint64_t, std::weak_ptr<Session>> sessions_;  // the live connections, by id
  std::optional<tcp::socket> held_socket_;  // accepted while every connection was busy; served first
  std::uint64_t last_id_ = 0;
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
  waiting_since_ = listener_->next_waiting_order();
  phase_ = Phase::kWaiting;
  listener_->session_waiting();
}

void Session::note_activity() { listener_->note_activity(); }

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
  std::string error;
  std::mutex error_mutex;
  auto worker = [&] {
    try {
      impl_->ioc.run();
    } catch (const std::exception& e) {
      std::lock_guard lock(error_mutex);
      if (error.empty()) error = e.what();
      impl_->ioc.stop();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < std::max(1u, impl_->limits.threads); ++i) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  if (!error.empty()) return tl::unexpected(error);
  return {};
}

void HttpServer::stop() {
  if (impl_->stopped.exchange(true)) return;
  impl_->listener->shutdown();
  impl_->ioc.stop();
}

}  // namespace quorvelline::http
