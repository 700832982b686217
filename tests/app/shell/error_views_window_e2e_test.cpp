// The bookmarks list's failures in the real WebKit window: the app's API behind a small proxy on
// loopback that cuts an answer in the middle, puts a proxy's HTML error page in its place, or hands
// the server another token (a page older than the app's last start). The list says what happened
// in the page's language, offers Retry, or a reload where only a reload helps, and an unknown
// address shows the not-found view; all of them in both languages and themes.

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/state.h"
#include "app/shell/bridge.h"
#include "core/store/bookmarks.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "tests/app/shell/api_window_test.h"
#include "tests/app/shell/web_view_driver.h"

namespace quorvelline::shell {
namespace {

using nlohmann::json;
using namespace quorvelline::shell::testing;

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads from `fd` until `done` says the bytes so far are whole, the peer closes, or a few seconds
// pass without anything new.
std::string read_until(int fd, const std::function<bool(const std::string&)>& done) {
  std::string got;
  char buf[16384];
  while (!done(got)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A proxy on 127.0.0.1 in front of the app's API that spoils the GETs of one path the way a broken
// network or a proxy in between would. Each connection carries one request, so a spoiled one is
// never a kept-alive connection the web view would quietly send again on.
class FaultProxy {
 public:
  enum class Fault { kNone, kCutBody, kHtml502, kStaleToken };

  explicit FaultProxy(std::uint16_t upstream) : upstream_(upstream) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener_, 64), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;
  ~FaultProxy() {
    stop_ = true;
    acceptor_.join();
    ::close(listener_);
    for (auto& t : connections_) t.join();
  }

  std::uint16_t port() const { return port_; }
  void spoil(std::string path, Fault fault) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
    fault_ = fault;
  }
  void mend() { spoil("", Fault::kNone); }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      connections_.emplace_back([this, conn] {
        serve(conn);
        ::close(conn);
      });
    }
  }

  void serve(int conn) {
    std::string request = read_until(conn, [](const std::string& s) { return s.find("\r\n\r\n") != s.npos; });
    const std::size_t head_end = request.find("\r\n\r\n");
    if (head_end == std::string::npos) return;
    // Request line, then the headers by lower-cased name, in order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string line0;
    std::size_t at = 0;
    while (at < head_end) {
      std::size_t eol = request.find("\r\n", at);
      const std::string line = request.substr(at, eol - at);
      at = eol + 2;
      if (line0.empty()) {
        line0 = line;
        continue;
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      headers.emplace_back(lower(line.substr(0, colon)), value);
    }
    auto header = [&](const std::string& name) -> std::string {
      for (const auto& [n, v] : headers)
        if (n == name) return v;
      return "";
    };
    const std::size_t length = std::strtoul(header("content-length").c_str(), nullptr, 10);
    const std::size_t whole = head_end + 4 + length;
    if (request.size() < whole) {
      request += read_until(conn, [&](const std::string& s) { return request.size() + s.size() >= whole; });
    }
    const std::string method = line0.substr(0, line0.find(' '));
    std::string target = line0.substr(method.size() + 1);
    target = target.substr(0, target.find(' '));
    Fault fault = Fault::kNone;
    {
      std::lock_guard lock(mutex_);
      if (method == "GET" && target.substr(0, target.find('?')) == path_) fault = fault_;
    }

    if (fault == Fault::kHtml502) {
      const std::string page = "<html><body><h1>Bad Gateway</h1></body></html>";
      write_all(conn, "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\nContent-Length: " +
                          std::to_string(page.size()) + "\r\nAccess-Control-Allow-Origin: " +
                          header("origin") + "\r\nConnection: close\r\n\r\n" + page);
      return;
    }

    std::string forwarded = line0 + "\r\n";
    for (const auto& [name, value] : headers) {
      if (name == "host" || name == "connection" || (name == "x-api-token" && fault == Fault::kStaleToken))
        continue;
      forwarded += name + ": " + value + "\r\n";
    }
    if (fault == Fault::kStaleToken) forwarded += "x-api-token: " + std::string(64, '0') + "\r\n";
    forwarded += "host: 127.0.0.1:" + std::to_string(upstream_) + "\r\nconnection: close\r\n\r\n";
    forwarded += request.substr(head_end + 4, length);

    const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(upstream_);
    if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(up);
      return;
    }
    write_all(up, forwarded);
    const std::string answer = read_until(up, [](const std::string&) { return false; });
    ::close(up);
    if (fault == Fault::kCutBody) {
      // The whole head, with the length of the whole body, then half the body, then the end.
      const std::size_t body = answer.find("\r\n\r\n") + 4;
      write_all(conn, std::string_view(answer).substr(0, body + (answer.size() - body) / 2));
      return;
    }
    write_all(conn, answer);
  }

  std::uint16_t upstream_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // only the acceptor adds to it
  std::mutex mutex_;
  std::string path_;
  Fault fault_ = Fault::kNone;
};

// The list's failure shown now: its text and the labels of its buttons; null while there is none.
constexpr const char* kListFailure = R"JS((() => {
  const alert = document.querySelector('main [role=alert]');
  if (!alert) return null;
  return { text: alert.textContent, buttons: [...alert.parentElement.querySelectorAll('button')].map((b) => b.textContent) };
})())JS";

constexpr const char* kTitles =
    "[...document.querySelectorAll('[data-testid=bookmark-title]')].map((e) => e.textContent)";

struct Look {
  std::string language;
  std::string theme;
};
const std::vector<Look> kLooks = {{"en", "light"}, {"en", "dark"}, {"zh", "light"}, {"zh", "dark"}};

class ErrorViewsWindowE2eTest : public ApiWindowTest {
 protected:
  void SetUp() override {
    ApiWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The window's page talks to the API through the proxy.
    proxy_ = std::make_unique<FaultProxy>(server_->port());
    auto app = std::make_shared<commands::AppContext>();
    app->env.http_port = proxy_->port();
    app->data_dir = root_;
    app->ai = ai_;
    bridge_ = make_app_bridge({.app = app, .db = db_, .token = token_});
    ASSERT_NO_FATAL_FAILURE(seed());
  }

  void TearDown() override {
    ApiWindowTest::TearDown();
    proxy_.reset();
  }

  // A space of a folder and two bookmarks at its top level.
  void seed() {
    const auto seeded = db_->with([&](store::Connection& conn) -> Result<void> {
      model::CreateSpaceRequest space_request;
      space_request.name = "Shelves";
      auto space = store::create_space(conn, std::move(space_request));
      if (!space) return fail(space.error());
      space_ = space->id;
      for (const auto& [title, folder] : {std::pair{"Reading", true}, {"First", false}, {"Second", false}}) {
        model::CreateBookmarkRequest r;
        r.title = title;
        r.is_folder = folder;
        if (!folder) r.url = std::string("https://example.org/") + title;
        auto made = store::create_bookmark(conn, std::move(r), space->id);
        if (!made) return fail(made.error());
      }
      return {};
    });
    ASSERT_TRUE(seeded) << seeded.error().message;
  }

  // The built UI started as a returning user of the seeded space, in `look`.
  WebKitWebView* open_in(const Look& look) {
    WebKitWebView* view = window_view("com.quorvelline.errorviewstest");
    const json space = {{"state", {{"currentSpaceId", space_}}}, {"version", 0}};
    reload_as_returning_user(view, look.language, look.theme, {{"quorvelline-space", space}});
    return view;
  }

  std::unique_ptr<FaultProxy> proxy_;
  std::string space_;
};

TEST_F(ErrorViewsWindowE2eTest, TheListSaysWhatWentWrongInThePageLanguageAndOffersWhatHelps) {
  const json kListed = json::array({"Reading", "First", "Second"});
  struct Case {
    std::string name;
    FaultProxy::Fault fault;
    std::map<std::string, std::string> text;  // by language
    std::map<std::string, std::string> button;
  };
  const Case cases[] = {
      {"connection",
       FaultProxy::Fault::kCutBody,
       {{"en", "The connection to Quorvelline was lost while the bookmarks were loading."},
        {"zh", "加载书签时与 Quorvelline 的连接中断了。"}},
       {{"en", "Retry"}, {"zh", "重试"}}},
      {"answer",
       FaultProxy::Fault::kHtml502,
       {{"en", "The bookmarks could not be read: an unexpected answer came back (HTTP 502)."},
        {"zh", "无法读取书签：收到了意外的应答（HTTP 502）。"}},
       {{"en", "Retry"}, {"zh", "重试"}}},
      {"expired",
       FaultProxy::Fault::kStaleToken,
       {{"en", "Quorvelline has restarted since this page was opened. Reload the page to go on."},
        {"zh", "打开此页面后 Quorvelline 已重新启动，请重新加载页面后继续。"}},
       {{"en", "Reload page"}, {"zh", "重新加载页面"}}},
  };
  for (const Case& c : cases) {
    for (const Look& look : kLooks) {
      const std::string where = c.name + " " + look.language + " " + look.theme;
      proxy_->spoil("/api/folders/root/children", c.fault);
      WebKitWebView* view = open_in(look);
      const json want = {{"text", c.text.at(look.language)}, {"buttons", {c.button.at(look.language)}}};
      EXPECT_EQ(json::parse(poll_page(view, kListFailure, [&](const json& got) { return got == want; })),
                want)
          << where;
      settled_snapshot(view, "list_error_" + c.name + "_" + look.language + "_" + look.theme + ".png");

      // Once the answers are whole again, the button offered brings the list.
      proxy_->mend();
      EXPECT_EQ(click_button(view, c.button.at(look.language), "document.querySelector('main')"), "ok")
          << where;
      EXPECT_EQ(json::parse(poll_page(view, kTitles, [&](const json& got) { return got == kListed; })),
                kListed)
          << where;
    }
  }
}

TEST_F(ErrorViewsWindowE2eTest, AnUnknownAddressShowsTheNotFoundViewWithTheWayBack) {
  const std::map<std::string, std::vector<std::string>> texts = {
      {"en", {"Page not found", "Nothing in Quorvelline lives at /no/such/page.", "Back to bookmarks"}},
      {"zh", {"页面不存在", "Quorvelline 中没有地址为 /no/such/page 的页面。", "返回书签"}},
  };
  constexpr const char* kNotFound = R"JS((() => {
    const main = document.querySelector('main');
    const title = main?.querySelector('[role=heading]');
    if (!title) return null;
    return [title.textContent, main.querySelector('p:nth-of-type(2)')?.textContent, main.querySelector('a')?.textContent];
  })())JS";
  for (const Look& look : kLooks) {
    WebKitWebView* view = open_in(look);
    go_to(view, "/no/such/page");
    const json want = texts.at(look.language);
    EXPECT_EQ(json::parse(poll_page(view, kNotFound, [&](const json& got) { return got == want; })), want)
        << look.language << " " << look.theme;
    settled_snapshot(view, "not_found_" + look.language + "_" + look.theme + ".png");

    run_page(view, "document.querySelector('main a').click(); return 'ok';");
    EXPECT_EQ(poll_page(view, "location.pathname", [](const json& got) { return got == "/"; }), R"("/")");
    const json listed = json::array({"Reading", "First", "Second"});
    EXPECT_EQ(json::parse(poll_page(view, kTitles, [&](const json& got) { return got == listed; })), listed);
  }
}

}  // namespace
}  // namespace quorvelline::shell
