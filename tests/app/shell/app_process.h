#pragma once

// Process-test support: a private loopback and session bus per test, the app as a child process,
// and a look at its window through the X server.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvelline::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls every 50 ms until pred holds or the limit passes; true when it held.
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 60s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

inline int run_command(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct HttpAnswer {
  int status = 0;  // 0: no answer
  std::string body;
};

// One HTTP/1.1 request to 127.0.0.1:port, its answer read to the end.
inline HttpAnswer http_request(std::uint16_t port, const std::string& method, const std::string& target,
                               const std::string& extra_headers = "", const std::string& body = "") {
  HttpAnswer answer;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return answer;
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return answer;
  }
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n" + extra_headers;
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || raw.size() < 12) return answer;
  answer.status = std::atoi(raw.c_str() + 9);
  std::size_t at = raw.find("\r\n\r\n");
  if (at != std::string::npos) answer.body = raw.substr(at + 4);
  return answer;
}

inline HttpAnswer http_get(std::uint16_t port, const std::string& target,
                           const std::string& extra_headers = "") {
  return http_request(port, "GET", target, extra_headers);
}

// A child whose standard output and error go to files.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err)
      : out_(out), err_(err) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // A test process that dies without cleaning up takes its children along.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, STDOUT_FILENO);
      ::dup2(e, STDERR_FILENO);
      int null_in = ::open("/dev/null", O_RDONLY);
      ::dup2(null_in, STDIN_FILENO);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    // Also set here: a stop() that comes before the child ran setpgid must still find the group.
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }
  bool out_has(const std::string& text) const { return out().find(text) != std::string::npos; }
  bool running() { return !exit_code(0ms).has_value() && !reaped_signal_; }

  // The exit status once the child has ended within the limit.
  std::optional<int> exit_code(std::chrono::milliseconds limit = 60s) {
    if (status_) return status_;
    wait_until(
        [&] {
          int st = 0;
          pid_t r = ::waitpid(pid_, &st, WNOHANG);
          if (r == pid_) {
            if (WIFEXITED(st))
              status_ = WEXITSTATUS(st);
            else
              reaped_signal_ = true;
          }
          return status_.has_value() || reaped_signal_;
        },
        limit);
    return status_;
  }

  void stop() {
    if (pid_ <= 0 || status_ || reaped_signal_) return;
    if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    reaped_signal_ = true;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool reaped_signal_ = false;
};

// Each test gets its own network namespace (so the fixed ports never collide), its own session bus
// and its own home and XDG directories. Needs root and a display.
class AppProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "process tests need root for a private network namespace";
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "process tests need a display (run under xvfb-run)";
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << "unshare: " << std::strerror(errno);
    ASSERT_EQ(run_command("ip link set lo up"), 0);

    root_ = fs::temp_directory_path() / ("qv-app-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "home/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");

    // The bus of the surrounding session may listen on an abstract socket of the old namespace.
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
        root_ / "bus.out", root_ / "bus.err");
    ASSERT_TRUE(wait_until([&] { return bus_->out().find('\n') != std::string::npos || !bus_->running(); }));
    std::string address = bus_->out();
    ASSERT_NE(address.find('\n'), std::string::npos) << bus_->err();
    address.erase(address.find('\n'));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }

  void TearDown() override {
    children_.clear();
    bus_.reset();
    if (!root_.empty()) fs::remove_all(root_);
  }

  static fs::path app_binary() { return QV_APP_PROGRAM; }
  fs::path data_dir() const { return root_ / "home/.local/share/com.quorvelline.app"; }

  // Takes a loopback port as another program would; the socket holds it until closed.
  static int hold_port(std::uint16_t port) {
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(holder, 1), 0);
    return holder;
  }

  // A notification daemon on the test's bus that writes every call it gets into the file.
  ChildProcess& start_notification_daemon(const fs::path& calls) {
    children_.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                                 "notification_daemon", "-l", calls.string()},
        root_ / "dbusmock.out", root_ / "dbusmock.err"));
    EXPECT_EQ(run_command("gdbus wait --session --timeout 30 org.freedesktop.Notifications"), 0);
    return *children_.back();
  }

  ChildProcess& start_app(std::vector<std::string> args = {}) {
    args.insert(args.begin(), app_binary().string());
    std::string n = std::to_string(children_.size());
    children_.push_back(
        std::make_unique<ChildProcess>(args, root_ / ("app" + n + ".out"), root_ / ("app" + n + ".err")));
    return *children_.back();
  }

  fs::path root_;
  std::unique_ptr<ChildProcess> bus_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

// The X server's view of the app's window.
class XView {
 public:
  XView() : display_(XOpenDisplay(nullptr)) {
    // Windows of other tests on the same display come and go between a listing and a look at
    // them; such a failed request must not end the test process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XView() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XView(const XView&) = delete;
  XView& operator=(const XView&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The top-level window with this title that the process pid owns, or 0. Tests running side by
  // side share the display, so the title alone is not enough.
  Window find(const std::string& title, pid_t pid) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count) == 0)
      return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        if (title == name && window_pid(children[i]) == pid) found = children[i];
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Width and height of the first image in _NET_WM_ICON; {0, 0} when the window has none.
  std::pair<long, long> icon_size(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::pair<long, long> size{0, 0};
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_ICON", False), 0, 2, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
      if (items == 2 && format == 32)
        size = {reinterpret_cast<long*>(data)[0], reinterpret_cast<long*>(data)[1]};
      XFree(data);
    }
    return size;
  }

  long window_pid(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
      if (items == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return pid;
  }

  // The window's WM_CLASS: instance and class names.
  std::pair<std::string, std::string> wm_class(Window w) {
    XClassHint hint{};
    std::pair<std::string, std::string> names;
    if (XGetClassHint(display_, w, &hint) != 0) {
      if (hint.res_name != nullptr) names.first = hint.res_name;
      if (hint.res_class != nullptr) names.second = hint.res_class;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    return names;
  }

  XWindowAttributes attributes(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    return a;
  }
  XWindowAttributes screen() { return attributes(DefaultRootWindow(display_)); }
  bool viewable(Window w) { return attributes(w).map_state == IsViewable; }

  XSizeHints size_hints(Window w) {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display_, w, &hints, &supplied);
    return hints;
  }

  // What a window manager sends when the user clicks the close button.
  void request_close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  // Puts the window above the others: windows of tests running side by side share the display and
  // its centre, and what the screen shows in a window's area is the topmost one's.
  void raise(Window w) {
    XRaiseWindow(display_, w);
    XSync(display_, False);
  }

  // Distinct colours in the window's area of the screen; also saved as a PNG when png is given.
  std::size_t capture(Window w, const fs::path& png = {}) {
    XWindowAttributes a = attributes(w);
    XImage* img = XGetImage(display_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (img == nullptr) return 0;
    std::set<unsigned long> colours;
    std::vector<unsigned char> rgb(static_cast<std::size_t>(a.width) * a.height * 3);
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        colours.insert(p);
        std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3;
        rgb[i] = static_cast<unsigned char>((p & img->red_mask) >> 16);
        rgb[i + 1] = static_cast<unsigned char>((p & img->green_mask) >> 8);
        rgb[i + 2] = static_cast<unsigned char>(p & img->blue_mask);
      }
    }
    XDestroyImage(img);
    if (!png.empty()) {
      fs::create_directories(png.parent_path());
      GdkPixbuf* pb = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, a.width, a.height,
                                               a.width * 3, nullptr, nullptr);
      gdk_pixbuf_save(pb, png.c_str(), "png", nullptr, nullptr);
      g_object_unref(pb);
    }
    return colours.size();
  }

 private:
  Display* display_;
};

}  // namespace quorvelline::testing
