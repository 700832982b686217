// The resident memory of the API server around a big answer: at start, right after GET /api/bookmarks
// over 60,000 bookmarks with tags, and while it then sits idle. The database is filled by a child
// process, so the server's own heap starts as the app's does; the heap policy is the app's. With
// --keep-heap the server never hands freed memory back, which shows the figures without that step.
// The times of the list before and after the idle period show what the handed-back heap costs the
// next big answer.
//
//   build/release/bench/idle_memory_bench [--bookmarks N] [--idle-seconds S] [--keep-heap]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlcipher/sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "app/http/start.h"
#include "bench/bench_fill.h"
#include "core/memory/heap.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"

namespace {

using namespace quorvelline;
using Clock = std::chrono::steady_clock;

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

[[noreturn]] void fail_with(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// One keep-alive connection; answers the body size of a GET that must answer 200.
class Client {
 public:
  explicit Client(std::uint16_t port) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail_with("connect failed");
  }
  ~Client() { ::close(fd_); }

  std::size_t get(std::string_view target, const std::string& token) {
    const std::string request =
        fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-API-Token: {}\r\n\r\n", target, port_, token);
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      fail_with("send failed");
    std::string in;
    std::size_t head_end;
    char buf[1 << 16];
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) fail_with("connection closed before a response head");
      in.append(buf, static_cast<std::size_t>(n));
    }
    if (in.compare(9, 3, "200") != 0) fail_with("status not 200");
    auto at = in.find("\r\ncontent-length: ");
    if (at == std::string::npos || at > head_end) at = in.find("\r\nContent-Length: ");
    if (at == std::string::npos || at > head_end) fail_with("no content length");
    const std::size_t length = std::strtoull(in.c_str() + at + 18, nullptr, 10);
    std::size_t got = in.size() - (head_end + 4);
    while (got < length) {
      const auto n = ::recv(fd_, buf, std::min(sizeof buf, length - got), 0);
      if (n <= 0) fail_with("connection closed inside a body");
      got += static_cast<std::size_t>(n);
    }
    return length;
  }

 private:
  std::uint16_t port_;
  int fd_ = -1;
};

double timed_list_ms(Client& client, const std::string& token, std::size_t& bytes) {
  const auto t0 = Clock::now();
  bytes = client.get("/api/bookmarks", token);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool heap_kept = memory::keep_freed_heap();  // as the app does at start
  int bookmarks = 60'000;
  int idle_seconds = 15;
  bool keep_heap = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--keep-heap") {
      keep_heap = true;
    } else if (arg == "--bookmarks" && i + 1 < argc) {
      bookmarks = std::atoi(argv[++i]);
    } else if (arg == "--idle-seconds" && i + 1 < argc) {
      idle_seconds = std::atoi(argv[++i]);
    } else {
      fail_with("usage: idle_memory_bench [--bookmarks N] [--idle-seconds S] [--keep-heap]");
    }
  }
  if (!heap_kept) fail_with("the allocator refused the heap settings");

  bench::TempDir dir("qv-idle-memory-bench");
  const pid_t filler = ::fork();
  if (filler == 0) {
    auto conn = bench::open_bench_db(dir);
    const std::string space = bench::check(store::get_default_space(conn), "default space").id;
    bench::fill(conn, space, {.bookmarks = bookmarks, .distinct_times = true});
    std::_Exit(0);
  }
  int status = 0;
  if (filler < 0 || ::waitpid(filler, &status, 0) != filler || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail_with("filling the database failed");

  const std::string token(64, 'm');
  auto db = std::make_shared<store::DbState>(bench::open_bench_db(dir));
  http::ApiState state{std::make_shared<http::AppHandle>(), db, std::make_shared<const std::string>(token)};
  http::ServerLimits limits;
  if (keep_heap) limits.release_heap_after = std::chrono::milliseconds(0);
  auto server = http::ApiServer::bind(state, 0, limits);
  if (!server) fail_with("bind failed");
  std::thread serving([srv = server->get()] { (void)srv->run(); });

  Client client((*server)->port());
  client.get("/api/spaces", token);
  const double start = resident_mib();
  std::size_t bytes = 0;
  const double first_ms = timed_list_ms(client, token, bytes);
  const double after_list = resident_mib();
  const double again_ms = timed_list_ms(client, token, bytes);
  const double after_second = resident_mib();

  std::printf("%d bookmarks, answer %.1f MiB, release after idle: %s\n", bookmarks,
              static_cast<double>(bytes) / (1024.0 * 1024.0),
              keep_heap ? "never" : fmt::format("{} ms", limits.release_heap_after.count()).c_str());
  std::printf("resident at start               %8.1f MiB\n", start);
  std::printf("after the first list (%6.0f ms) %8.1f MiB\n", first_ms, after_list);
  std::printf("after a second list  (%6.0f ms) %8.1f MiB\n", again_ms, after_second);
  double idle = after_second;
  for (int s = 1; s <= idle_seconds; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    idle = resident_mib();
    std::printf("idle %3d s                      %8.1f MiB\n", s, idle);
  }
  {
    // What stays is mostly the connection's page cache, which the store sizes on purpose.
    auto guard = db->lock();
    int used = 0, highest = 0;
    if (guard) sqlite3_db_status((*guard)->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    std::printf("of which the database page cache %8.1f MiB\n", used / (1024.0 * 1024.0));
  }
  const double after_idle_ms = timed_list_ms(client, token, bytes);
  std::printf("list after the idle period (%6.0f ms) %8.1f MiB\n", after_idle_ms, resident_mib());
  std::printf("idle/start ratio %.2f (idle %.1f MiB above start); list after idle vs. back to back: %.2f\n",
              idle / start, idle - start, after_idle_ms / again_ms);

  (*server)->stop();
  serving.join();
  return 0;
}
