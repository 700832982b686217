/*
 * Tests the loopback listener that reads one JSON message per connection and forwards each valid
 * one to a HostEventSink, along with the parser it relies on. FakeSink stands in for the sink:
 * under one mutex it records every emitted payload and every port conflict, and it can make
 * emissions report a failure. The fixture runs socket_listener_loop on its own thread with port 0
 * and a stop token, sends its out and err streams to temporary files, and learns the bound port
 * through on_listening. Each test connects, writes, half-closes and waits for the listener to
 * close its side, then checks the sink and both files. Tests also cover read timeouts, the
 * connection cap, backoff on accept errors and bind retries.
 */
#include "app/shell/host_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvelline::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FakeSink : public HostEventSink {
 public:
  // The payload is stored and waiters are woken while the lock is held, so wait_for_events sees
  // the new size. The stored failure text is returned as the emission's result, and it is nullopt
  // until fail_emits_with is called.
  std::optional<std::string> emit_host_event(std::string_view payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(payload_json);
    changed_.notify_all();
    return fail_with_;
  }
  // Nothing waits on conflicts, so there is no notify: the one test that reads them does so after
  // socket_listener_loop has returned on the test thread.
  void notify_port_conflict(std::uint16_t port) override {
    std::lock_guard lock(mutex_);
    conflicts_.push_back(port);
  }

  // Returns a copy, so callers can compare it while the listener thread keeps appending under the
  // lock.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::uint16_t> conflicts() {
    std::lock_guard lock(mutex_);
    return conflicts_;
  }
  // True when at least n events arrived within a generous bound.
  bool wait_for_events(std::size_t n) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. The call returns false only when fewer than n
    // events have arrived after 20 s.
    return changed_.wait_for(lock, 20s, [&] { return events_.size() >= n; });
  }
  // Must be called before start, so that the very first emission already sees the failure.
  void fail_emits_with(std::string text) {
    std::lock_guard lock(mutex_);
    fail_with_ = std::move(text);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<std::uint16_t> conflicts_;
  std::optional<std::string> fail_with_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int connect_to(std::uint16_t port) {
  // The 20 s receive timeout keeps closed_by_peer from hanging: when it expires, recv returns -1
  // with EAGAIN, which closed_by_peer reports as false.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  return fd;
}

void send_bytes(int fd, std::string_view bytes) {
  // MSG_NOSIGNAL makes a write to a connection the listener has already closed fail with EPIPE
  // instead of raising SIGPIPE, which would kill the test process. A short write also fails the
  // assertion.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// True when the listener closed the connection (end of stream or a reset), false on a timeout.
bool closed_by_peer(int fd) {
  char c;
  // The listener is never expected to write, so a single byte is enough to tell an orderly close
  // (0) from a reset.
  ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// A listener on a free port in a thread of its own, its output in files.
class HostListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the folder unique, so parallel test processes and
    // consecutive tests never share output files.
    dir_ = fs::temp_directory_path() / ("qv-listener-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    out_ = std::fopen((dir_ / "out").c_str(), "w");
    err_ = std::fopen((dir_ / "err").c_str(), "w");
  }
  void TearDown() override {
    // The stop has to come before the join, because the loop runs until its token is stopped. The
    // files are closed only after the thread has ended, so the listener never writes to a closed
    // FILE.
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
    std::fclose(out_);
    std::fclose(err_);
    fs::remove_all(dir_);
  }

  // Every token comes from the same stop_source, so TearDown stops whichever loop was started with
  // it.
  ListenerOptions options() {
    ListenerOptions o;
    o.out = out_;
    o.err = err_;
    o.stop = stop_.get_token();
    return o;
  }

  // Port 0 lets the system pick the port; the on_listening hook hands the actual number back
  // through the promise. The thread copies the options and the hook along with them.
  std::uint16_t start(ListenerOptions o) {
    std::promise<std::uint16_t> bound;
    o.on_listening = [&](std::uint16_t port) { bound.set_value(port); };
    auto future = bound.get_future();
    thread_ = std::thread([this, o] { socket_listener_loop(sink_, 0, o); });
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
    return future.get();
  }
  std::uint16_t start() { return start(options()); }

  // Sends the bytes on a connection of their own and waits until the listener is done with it.
  void deliver(std::uint16_t port, std::string_view bytes) {
    int fd = connect_to(port);
    // With empty bytes nothing is sent, so the "no data at all" case is only a connect followed by
    // a half-close.
    if (!bytes.empty()) send_bytes(fd, bytes);
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(closed_by_peer(fd));
    ::close(fd);
  }

  std::string out() const { return read_file(dir_ / "out"); }
  std::string err() const { return read_file(dir_ / "err"); }

  fs::path dir_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  std::stop_source stop_;
  std::thread thread_;
  // Shared, because both the listener thread and the test hold the sink.
  std::shared_ptr<FakeSink> sink_ = std::make_shared<FakeSink>();
};

// Only a single JSON object whose "type" member is a string is accepted. The payload is
// re-serialised compactly with sorted keys: in "extra members kept", count, nested, s and type
// come out in alphabetical order. An empty type is still accepted, while invalid UTF-8, trailing
// characters and trailing NUL bytes are rejected.
TEST(HostMessageTest, OnlyOneObjectWithAStringTypeIsAnEvent) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> type;
    std::string payload;  // compact, when an event
  };
  const Case cases[] = {
      {"the host's message", R"({"timestamp":"2024-05-01T10:00:00.000Z","type":"bookmark_added"})",
       "bookmark_added", R"({"timestamp":"2024-05-01T10:00:00.000Z","type":"bookmark_added"})"},
      {"extra members kept", R"({"type":"x","count":3,"nested":{"a":[1,null,true]},"s":"é/\"q\""})", "x",
       R"({"count":3,"nested":{"a":[1,null,true]},"s":"é/\"q\"","type":"x"})"},
      {"white space around", " \r\n\t{ \"type\" : \"bookmark_added\" }\n ", "bookmark_added",
       R"({"type":"bookmark_added"})"},
      {"empty type", R"({"type":""})", "", R"({"type":""})"},
      {"type a number", R"({"type":1})", std::nullopt, ""},
      {"type null", R"({"type":null})", std::nullopt, ""},
      {"type an object", R"({"type":{"name":"x"}})", std::nullopt, ""},
      {"no type", R"({"timestamp":"t"})", std::nullopt, ""},
      {"an array", R"([{"type":"x"}])", std::nullopt, ""},
      {"a bare string", R"("bookmark_added")", std::nullopt, ""},
      {"two objects", R"({"type":"a"}{"type":"b"})", std::nullopt, ""},
      {"trailing characters", R"({"type":"a"} x)", std::nullopt, ""},
      {"cut short", R"({"type":"bookmark_ad)", std::nullopt, ""},
      {"not UTF-8", "{\"type\":\"\xff\"}", std::nullopt, ""},
      {"NUL bytes after the object", std::string("{\"type\":\"a\"}\0\0", 14), std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<HostMessage> got = parse_host_message(c.bytes);
    // A mismatch in accept or reject stops this case before the value checks, which would
    // otherwise dereference an empty optional.
    ASSERT_EQ(got.has_value(), c.type.has_value());
    if (!got) continue;
    EXPECT_EQ(got->type, *c.type);
    EXPECT_EQ(got->payload_json, c.payload);
  }
}

TEST_F(HostListenerTest, AMessageIsPrintedAndForwardedWhole) {
  const std::uint16_t port = start();
  // The listening line has to be in the file as soon as on_listening has fired.
  EXPECT_EQ(out(), fmt::format("Socket server listening on port {}\n", port));
  deliver(port, R"({"timestamp":"2024-05-01T10:00:00.000Z","type":"bookmark_added","extra":[1]})");
  ASSERT_TRUE(sink_->wait_for_events(1));
  // The forwarded payload has sorted keys, so "extra" comes before "timestamp".
  EXPECT_EQ(sink_->events(),
            std::vector<std::string>{
                R"({"extra":[1],"timestamp":"2024-05-01T10:00:00.000Z","type":"bookmark_added"})"});
  EXPECT_EQ(out(), fmt::format("Socket server listening on port {}\n"
                               "Received event from Native Host: bookmark_added\n",
                               port));
  EXPECT_EQ(err(), "");
}

TEST_F(HostListenerTest, ConnectionsThatCarryNoEventLeaveNoTrace) {
  const std::uint16_t port = start();
  // More than 2000 bytes of padding, which the case name says is more than one read takes, so the
  // message reaches the listener incomplete and is dropped.
  const std::string big = R"({"type":"bookmark_added","pad":")" + std::string(2000, 'x') + "\"}";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"no data at all", ""},
      {"longer than one read takes", big},
      {"an array", R"([{"type":"x"}])"},
      {"type not a string", R"({"type":7})"},
      {"two objects", R"({"type":"a"} {"type":"b"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deliver(port, c.bytes);
  }
  // The first part of a split message is all the listener reads.
  int fd = connect_to(port);
  // The listener closes after the first part, because it sees an incomplete object. The remainder
  // is sent after that close and its result is ignored, since that send may fail.
  send_bytes(fd, R"({"type":"bookm)");
  EXPECT_TRUE(closed_by_peer(fd));
  ::send(fd, R"(ark_added"})", 11, MSG_NOSIGNAL);
  ::close(fd);

  // A later good message still gets through, and is the only event.
  deliver(port, R"({"type":"after"})");
  ASSERT_TRUE(sink_->wait_for_events(1));
  // Because each earlier delivery waited for the listener to close, a single "after" event proves
  // that none of the earlier connections produced an event.
  EXPECT_EQ(sink_->events(), std::vector<std::string>{R"({"type":"after"})"});
  EXPECT_EQ(out(), fmt::format("Socket server listening on port {}\nReceived event from Native Host: after\n",
                               port));
  EXPECT_EQ(err(), "");
}

TEST_F(HostListenerTest, ASilentClientNeitherBlocksOthersNorKeepsItsConnection) {
  ListenerOptions o = options();
  // The 300 ms read timeout is short enough for the silent connection to be dropped well within
  // the client's 20 s receive timeout.
  o.read_timeout = 300ms;
  const std::uint16_t port = start(o);
  int silent = connect_to(port);
  // This delivery succeeds while the silent connection is still open, which shows that connections
  // are served concurrently.
  deliver(port, R"({"type":"while_waiting"})");
  EXPECT_TRUE(sink_->wait_for_events(1));
  EXPECT_TRUE(closed_by_peer(silent)) << "the listener must give up on a peer that never writes";
  ::close(silent);
  EXPECT_EQ(sink_->events(), std::vector<std::string>{R"({"type":"while_waiting"})"});
}

TEST_F(HostListenerTest, ConnectionsBeyondTheCapAreClosedAtOnce) {
  ListenerOptions o = options();
  o.max_connections = 2;
  // The 60 s read timeout keeps the first two connections holding their slots for the whole test,
  // unless they are closed deliberately.
  o.read_timeout = 60s;
  const std::uint16_t port = start(o);
  int first = connect_to(port);
  int second = connect_to(port);
  // Connections are taken in order: once a third is turned away, the first two hold their slots.
  deliver(port, R"({"type":"refused"})");
  // deliver has already seen the refused connection closed, so an empty sink here means its
  // message was never read.
  EXPECT_TRUE(sink_->events().empty());

  for (int fd : {first, second}) {
    ::shutdown(fd, SHUT_WR);
    // A half-close with no data lets each connection's handler finish without producing an event.
    EXPECT_TRUE(closed_by_peer(fd));
    ::close(fd);
  }
  // The slots are free again as soon as the two threads have ended.
  for (int i = 0; i < 200 && sink_->events().empty(); ++i) {
    deliver(port, R"({"type":"accepted"})");
    if (sink_->events().empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(sink_->events(), std::vector<std::string>{R"({"type":"accepted"})"});
}

TEST_F(HostListenerTest, AFailedEmissionIsReported) {
  // FakeSink still records the payload, so wait_for_events works, and the listener writes the
  // returned text to err.
  sink_->fail_emits_with("page gone");
  const std::uint16_t port = start();
  deliver(port, R"({"type":"x"})");
  ASSERT_TRUE(sink_->wait_for_events(1));
  EXPECT_EQ(err(), "Failed to emit event: page gone\n");
}

// Lowers the process's open-file limit to the descriptors in use, so the next one fails with EMFILE;
// puts it back when asked or at the latest when it goes.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    // dup returns the lowest free descriptor. Setting the soft limit to that number puts every
    // free descriptor at or above the limit, so the next open or accept fails with EMFILE. This
    // needs descriptor 0 to be open. Only rlim_cur is lowered, which keeps the hard limit so that
    // restore can raise it again.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(lowest_free);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  }
  // Putting the limit back in the destructor also covers a test that fails early.
  ~NoFreeDescriptors() { restore(); }
  void restore() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(HostListenerTest, APersistentAcceptErrorIsWaitedOutAndTheConnectionServedAfter) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' type checks open files of their own, and this test leaves no descriptor free:
  // they report a false "invalid vptr". The plain builds run it.
  GTEST_SKIP() << "takes every descriptor, which the sanitizers' own checks need";
#endif
  // The accept_pause hook runs on the listener thread, so the recorded pauses are guarded by this
  // mutex.
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> pauses;
  // Kept optional so the limit is lowered only after the listener is running and the client socket
  // exists; the hook reaches it by reference.
  std::optional<NoFreeDescriptors> no_fds;
  ListenerOptions o = options();
  o.accept_pause = [&](std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex);
    pauses.push_back(pause);
    // The eighth pause lifts the limit from the listener thread, so the next accept succeeds and
    // serves the connection that waited in the backlog.
    if (pauses.size() == 8) no_fds->restore();
  };
  const std::uint16_t port = start(o);
  // The client's descriptor is taken before the limit is lowered. Connecting then needs no new
  // descriptor on the client side, while the listener's accept fails with EMFILE.
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  no_fds.emplace();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  send_bytes(client, R"({"type":"after_the_drought"})");
  ::shutdown(client, SHUT_WR);

  EXPECT_TRUE(sink_->wait_for_events(1));
  // Restores the limit again, whatever happened in the hook, before the client is closed.
  no_fds.reset();
  ::close(client);
  EXPECT_EQ(sink_->events(), std::vector<std::string>{R"({"type":"after_the_drought"})"});
  std::lock_guard lock(mutex);
  // The pauses double from 10 ms: 10, 20, 40, 80, 160, 320, 640, and the next would be 1280, which
  // is capped at 1000. That makes eight pauses.
  EXPECT_EQ(pauses,
            (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms, 80ms, 160ms, 320ms, 640ms, 1000ms}));
  // One line for the whole spell, not one per attempt.
  EXPECT_EQ(err(), "Socket connection error: Too many open files (os error 24)\n");
}

TEST_F(HostListenerTest, ATakenPortIsRetriedThenReportedOnce) {
  // Binding to port 0 on loopback and listening takes some free port, and getsockname reads back
  // which one.
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::uint16_t port = ntohs(addr.sin_port);

  ListenerOptions o = options();
  // A 1 ms pause keeps the five attempts fast.
  o.bind_pause = 1ms;
  // Runs on the test thread, so TearDown finds no joinable thread.
  socket_listener_loop(sink_, port, o);  // returns once binding has failed for good
  ::close(holder);

  const std::string cause = "Address already in use (os error 98)";
  std::string expected;
  // Attempts 1 to 4 of 5 each print a retry line, and the fifth failure prints the final line
  // instead.
  for (int attempt = 1; attempt <= 4; ++attempt)
    expected += fmt::format("Socket bind attempt {}/5 failed: {}, retrying...\n", attempt, cause);
  expected += "Failed to bind socket server after retries: " + cause + "\n";
  EXPECT_EQ(err(), expected);
  EXPECT_EQ(out(), "");
  // The conflict is reported exactly once, with the held port, and nothing is printed to out
  // because the listener never started listening.
  EXPECT_EQ(sink_->conflicts(), std::vector<std::uint16_t>{port});
  EXPECT_TRUE(sink_->events().empty());
}

}  // namespace
}  // namespace quorvelline::shell
