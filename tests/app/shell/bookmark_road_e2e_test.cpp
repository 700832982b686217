// The road of one saved bookmark through the real programs: the native host saves it and tells the
// running app, which hands the news to its open window, whose list shows the bookmark.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/shell/app_process.h"
#include "tests/host/ai/host_process.h"
// After gtest: X11's macros (None among them) clash with its names.
#include <X11/extensions/XTest.h>

namespace quorvelline::testing {
namespace {

using nlohmann::json;

constexpr const char* kTitle = "Quorvelline";
constexpr const char* kExtensionId = "aaaabbbbccccddddeeeeffffgggghhhh";
constexpr std::uint16_t kSocketPort = 19527;

struct Word {
  std::string text;
  int x = 0, y = 0, w = 0, h = 0;  // in window pixels
};

// Light text on a dark button reads better inverted: both passes are kept.
void invert(GdkPixbuf* pb) {
  const int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  guchar* pixels = gdk_pixbuf_get_pixels(pb);
  for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x)
      for (int c = 0; c < 3; ++c) pixels[y * stride + x * channels + c] ^= 0xff;
}

std::vector<Word> tesseract_words(const fs::path& png, int scale) {
  const fs::path base = png.parent_path() / png.stem();
  if (run_command("tesseract '" + png.string() + "' '" + base.string() +
                  "' -l eng --psm 11 tsv >/dev/null 2>&1") != 0)
    return {};
  std::vector<Word> words;
  std::istringstream lines(read_file(base.string() + ".tsv"));
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (cells.size() < 12 || cells[11].find_first_not_of(' ') == std::string::npos) continue;
    words.push_back({cells[11], std::stoi(cells[6]) / scale, std::stoi(cells[7]) / scale,
                     std::stoi(cells[8]) / scale, std::stoi(cells[9]) / scale});
  }
  return words;
}

// The words tesseract reads in a screenshot, scaled up first so small UI text reads reliably.
std::vector<Word> read_words(const fs::path& png) {
  constexpr int kScale = 2;
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (shot == nullptr) return {};
  GdkPixbuf* big = gdk_pixbuf_scale_simple(shot, gdk_pixbuf_get_width(shot) * kScale,
                                           gdk_pixbuf_get_height(shot) * kScale, GDK_INTERP_BILINEAR);
  g_object_unref(shot);
  const fs::path plain = png.parent_path() / (png.stem().string() + "-ocr.png");
  const fs::path inverted = png.parent_path() / (png.stem().string() + "-ocr-inverted.png");
  gdk_pixbuf_save(big, plain.c_str(), "png", nullptr, nullptr);
  invert(big);
  gdk_pixbuf_save(big, inverted.c_str(), "png", nullptr, nullptr);
  g_object_unref(big);
  std::vector<Word> words = tesseract_words(plain, kScale);
  for (Word& w : tesseract_words(inverted, kScale)) words.push_back(std::move(w));
  return words;
}

std::string joined(const std::vector<Word>& words) {
  std::string all;
  for (const Word& w : words) all += w.text + " ";
  return all;
}

const Word* find_word(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// A point inside the first strongly blue area straight above the word (the page's primary button).
std::optional<std::pair<int, int>> blue_above(const fs::path& png, const Word& word) {
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (shot == nullptr) return std::nullopt;
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  const int x = word.x + word.w / 2;
  std::optional<std::pair<int, int>> found;
  for (int y = word.y - 1; y >= 0 && !found; --y) {
    const guchar* p = pixels + y * stride + x * channels;
    if (p[2] > 180 && p[0] < 80 && p[1] < 140) found = std::pair{x, y - 4};
  }
  g_object_unref(shot);
  return found;
}

// A left click at a point of the window, through the X server as a user's pointer would do it.
void click(XView& x, Window w, int wx, int wy) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XWindowAttributes a = x.attributes(w);
  XTestFakeMotionEvent(d, -1, a.x + wx, a.y + wy, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XFlush(d);
  XCloseDisplay(d);
}

class BookmarkRoadE2eTest : public AppProcessTest {
 protected:
  // The test clicks and reads the screen, so it gets a display of its own: windows of tests running
  // beside it would otherwise cover its window or catch its clicks.
  void SetUp() override {
    AppProcessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (run_command("command -v tesseract >/dev/null") != 0)
      GTEST_SKIP() << "needs tesseract-ocr to read the window";
    xvfb_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen",
                                                                "0", "1280x800x24", "-nolisten", "tcp"},
                                       root_ / "xvfb.out", root_ / "xvfb.err");
    ASSERT_TRUE(
        wait_until([&] { return xvfb_->out().find('\n') != std::string::npos || !xvfb_->running(); }));
    std::string number = xvfb_->out();
    ASSERT_NE(number.find('\n'), std::string::npos) << xvfb_->err();
    outer_display_ = std::getenv("DISPLAY");
    ::setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
    x_ = std::make_unique<XView>();
    ASSERT_TRUE(x_->ok()) << "cannot open the display";
    ::setenv("QUORVELLINE_EXTENSION_ID", kExtensionId, 1);
  }
  void TearDown() override {
    ::unsetenv("QUORVELLINE_EXTENSION_ID");
    x_.reset();
    children_.clear();
    xvfb_.reset();
    if (!outer_display_.empty()) ::setenv("DISPLAY", outer_display_.c_str(), 1);
    AppProcessTest::TearDown();
  }

  // The window's current picture, kept in the test's directory, and the words on it.
  std::vector<Word> look(Window w, const std::string& name) {
    const fs::path png = root_ / "shots" / (name + ".png");
    x_->capture(w, png);
    return read_words(png);
  }

  // Looks at the window until pred accepts what it reads; the last reading either way.
  std::vector<Word> look_until(Window w, const std::string& name,
                               const std::function<bool(const std::vector<Word>&)>& pred) {
    std::vector<Word> words;
    wait_until([&] { return pred(words = look(w, name)); }, 30s);
    return words;
  }

  // One request through the real host, with the app's data directory; its framed reply.
  json save_through_host(const json& request, const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> env = {{"HOME", (root_ / "home").string()},
                                              {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"QUORVELLINE_LOG", "info"}};
    if (const char* pass = std::getenv("QUORVELLINE_DB_PASSPHRASE")) env["QUORVELLINE_DB_PASSPHRASE"] = pass;
    for (const auto& [k, v] : extra) env[k] = v;
    host::ai::testing::HostProcess host(root_ / "host.err", env);
    json reply = host.ask(request);
    EXPECT_EQ(host.finish(), 0) << read_file(root_ / "host.err");
    return reply;
  }

  static std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
      ++n;
    return n;
  }

  std::unique_ptr<ChildProcess> xvfb_;
  std::string outer_display_;
  std::unique_ptr<XView> x_;
};

TEST_F(BookmarkRoadE2eTest, ASavedBookmarkAppearsInTheOpenWindow) {
  ChildProcess& app = start_app();
  const std::string listening = "Socket server listening on port 19527\n";
  ASSERT_TRUE(wait_until([&] { return app.out_has(listening) || !app.running(); })) << app.err();

  // The manifest for both browsers names the host of this build tree and the configured extension.
  const fs::path release_host = fs::path(QV_SOURCE_DIR) / "build/release/host/quorvelline_native_host";
  const fs::path host = fs::exists(release_host)
                            ? release_host
                            : fs::path(QV_SOURCE_DIR) / "build/debug/host/quorvelline_native_host";
  const std::string manifest = std::string("{\n") +
                               "  \"allowed_origins\": [\n"
                               "    \"chrome-extension://" +
                               kExtensionId +
                               "/\"\n"
                               "  ],\n"
                               "  \"description\": \"Quorvelline Native Host for Chrome Extension\",\n"
                               "  \"name\": \"com.quorvelline.native_host\",\n"
                               "  \"path\": \"" +
                               host.string() +
                               "\",\n"
                               "  \"type\": \"stdio\"\n"
                               "}";
  for (const char* browser : {"google-chrome", "chromium"}) {
    const fs::path file =
        root_ / "home/.config" / browser / "NativeMessagingHosts/com.quorvelline.native_host.json";
    EXPECT_TRUE(wait_until([&] {
      return app.err().find("Native Host 已注册: \"" + file.string() + "\"") != std::string::npos;
    })) << app.err();
    EXPECT_EQ(read_file(file), manifest) << file;
  }

  Window w = 0;
  ASSERT_TRUE(wait_until([&] { return (w = x_->find(kTitle, app.pid())) != 0 && x_->viewable(w); }))
      << app.err();

  // A first run greets the user; the blue "Get Started" button above "View Help Docs" leads to the bookmarks.
  std::vector<Word> words =
      look_until(w, "1-welcome", [](auto& got) { return find_word(got, "View") != nullptr; });
  const Word* help = find_word(words, "View");
  ASSERT_NE(help, nullptr) << joined(words);
  const std::optional<std::pair<int, int>> button = blue_above(root_ / "shots/1-welcome.png", *help);
  ASSERT_TRUE(button) << joined(words);
  click(*x_, w, button->first, button->second);
  words = look_until(w, "2-bookmarks", [](auto& got) {
    return find_word(got, "Welcome") == nullptr && find_word(got, "Bookmarks");
  });
  ASSERT_EQ(find_word(words, "Welcome"), nullptr) << joined(words);
  ASSERT_EQ(find_word(words, "Zebrafish"), nullptr) << joined(words);

  // The extension's save goes through the host, which tells the app; the list shows it, no reload.
  json saved = save_through_host({{"action", "saveBookmark"},
                                  {"url", "https://zebrafish.example/"},
                                  {"title", "Zebrafish Field Notes"}});
  ASSERT_EQ(saved["success"], true) << saved.dump();
  EXPECT_TRUE(wait_until([&] { return app.out_has("Received event from Native Host: bookmark_added\n"); }))
      << app.out();
  words = look_until(w, "3-saved", [](auto& got) { return find_word(got, "Zebrafish") != nullptr; });
  EXPECT_NE(find_word(words, "Zebrafish"), nullptr) << joined(words);

  // A save whose notice goes nowhere leaves the open list as it was ...
  saved = save_through_host(
      {{"action", "saveBookmark"}, {"url", "https://walrus.example/"}, {"title", "Walrus Migration Atlas"}},
      {{"QUORVELLINE_NOTIFY_PORTS", "19599"}});
  ASSERT_EQ(saved["success"], true) << saved.dump();
  std::this_thread::sleep_for(1500ms);
  words = look(w, "4-unannounced");
  EXPECT_EQ(find_word(words, "Walrus"), nullptr) << joined(words);
  EXPECT_NE(find_word(words, "Zebrafish"), nullptr) << joined(words);

  // ... until any local program sends the notice by hand.
  EXPECT_EQ(
      run_command(
          R"(bash -c "printf '%s' '{\"type\":\"bookmark_added\",\"timestamp\":\"x\"}' > /dev/tcp/127.0.0.1/19527")"),
      0);
  EXPECT_TRUE(wait_until([&] {
    return count(app.out(), "Received event from Native Host: bookmark_added\n") == 2;
  })) << app.out();
  words = look_until(w, "5-announced", [](auto& got) { return find_word(got, "Walrus") != nullptr; });
  EXPECT_NE(find_word(words, "Walrus"), nullptr) << joined(words);
  EXPECT_NE(find_word(words, "Zebrafish"), nullptr) << joined(words);
  fs::create_directories(fs::path(QV_BINARY_DIR) / "screenshots");
  fs::copy_file(root_ / "shots/5-announced.png", fs::path(QV_BINARY_DIR) / "screenshots/bookmark_road.png",
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(app.running());
}

TEST_F(BookmarkRoadE2eTest, ATakenNotificationPortIsRetriedThenReportedWhileTheAppStaysUp) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kSocketPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  const fs::path calls = root_ / "notifications.log";
  ChildProcess daemon({"/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "notification_daemon",
                       "-l", calls.string()},
                      root_ / "dbusmock.out", root_ / "dbusmock.err");
  ASSERT_EQ(run_command("gdbus wait --session --timeout 30 org.freedesktop.Notifications"), 0);

  ChildProcess& app = start_app();
  EXPECT_TRUE(wait_until([&] { return read_file(calls).find("Notify") != std::string::npos; })) << app.err();
  const std::string log = read_file(calls);
  EXPECT_NE(log.find("Quorvelline Port Conflict"), std::string::npos) << log;
  EXPECT_NE(log.find("Socket port 19527 is occupied. Chrome extension cannot sync bookmarks."),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, "Notify"), 1u) << log;

  // The listener's lines, in order; other threads' lines may fall between them.
  const std::string cause = "Address already in use (os error 98)";
  std::string expected;
  for (int attempt = 1; attempt <= 4; ++attempt)
    expected += "Socket bind attempt " + std::to_string(attempt) + "/5 failed: " + cause + ", retrying...\n";
  expected += "Failed to bind socket server after retries: " + cause + "\n";
  const std::string err = app.err();
  std::string listener_lines;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Socket ", 0) == 0 || line.rfind("Failed to bind", 0) == 0) listener_lines += line + "\n";
  EXPECT_EQ(listener_lines, expected) << err;
  EXPECT_FALSE(app.out_has("Socket server listening"));
  // The rest of the start went on: the manifest is written and the window and the HTTP API are up.
  EXPECT_NE(err.find("Native Host 已注册"), std::string::npos) << err;
  EXPECT_TRUE(wait_until([&] { return x_->find(kTitle, app.pid()) != 0; }));
  EXPECT_EQ(http_get(19528, "/").status, 200);
  EXPECT_TRUE(app.running());
  ::close(holder);
}

}  // namespace
}  // namespace quorvelline::testing
