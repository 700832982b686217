// The updater as the page uses it, against a feed served over HTTPS on 127.0.0.1 (a test
// certificate authority) and signed with a key made for the test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"
#include "app/update/feed.h"
#include "app/update/install.h"
#include "app/update/operations.h"
#include "app/update/updater.h"
#include "core/log/logging.h"
#include "tests/app/update/update_fixtures.h"

namespace quorvelline::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::slurp;
using testing::spit;

constexpr const char* kFeedPath = "/software/quor-velline/latest.json";

// A web server on 127.0.0.1 without TLS: it answers every connection with a plain HTTP 400, as a web
// server does to the opening of an HTTPS handshake.
class PlainHttpServer {
 public:
  // Leaving sin_port at zero, as the value-initialised sockaddr_in does, makes the kernel pick a
  // free loopback port, and getsockname then reads that port back into port_.
  PlainHttpServer() {
    // SOCK_CLOEXEC closes the listener in any program the test process execs, such as the shells
    // other tests start.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The accept loop runs on its own thread. Each connection gets one read, a plain-text 400
    // answer and a close, so a client expecting a TLS handshake gets bytes that are not TLS and
    // the handshake fails.
    thread_ = std::thread([this] {
      for (;;) {
        const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // accept4 fails here once the destructor has shut the listening socket down, which is how
        // the thread ends.
        if (conn < 0) return;  // the listener was shut down
        char buf[4096];
        (void)!::read(conn, buf, sizeof buf);
        const std::string answer =
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::write(conn, answer.data(), answer.size());
        ::close(conn);
      }
    });
  }
  // The order matters: shutdown wakes the accept4 blocked on the thread so it can return, join
  // waits for that, and only then is the descriptor closed, so the thread never uses a closed
  // descriptor.
  ~PlainHttpServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  // The address says https on purpose: the updater tries TLS against a port that only speaks plain
  // HTTP.
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// The log lines written while it lives.
class CapturedLog {
 public:
  // All logging goes at debug level into lines_ through the thread-safe ostream sink, so lines
  // written by the updater's background threads are captured as well.
  CapturedLog() {
    log::init_logging_with(log::Level::debug, "debug",
                           std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
  }
  // Resetting logging to info drops the sink that points into lines_, so no later log line is
  // written into a destroyed stream.
  ~CapturedLog() { log::init_logging(log::Level::info); }
  std::string text() const { return lines_.str(); }

 private:
  // The sink built in the constructor writes into this stream; it must stay alive until the
  // destructor has replaced the logger.
  std::ostringstream lines_;
};

// One HTTPS file server, trusted through a test certificate authority, serves the whole suite.
// Each test gets its own folder holding an old install under opt/quorvelline, and its own signing
// key.
class UpdaterE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps concurrent runs of the test binary apart. The folder is
    // removed first in case a run with the same id left one behind.
    suite_root_ = fs::temp_directory_path() / ("qv-updater-e2e-" + std::to_string(::getpid()));
    fs::remove_all(suite_root_);
    certs_ = new testing::TestCertificates(suite_root_ / "certs");
    // The server takes the certificates by reference, so certs_ must outlive it; TearDownTestSuite
    // deletes them in reverse order.
    server_ = new testing::HttpsFileServer(suite_root_ / "www", *certs_, suite_root_ / "server");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certs_;
    fs::remove_all(suite_root_);
  }

  void SetUp() override {
    // Each test works in a folder named after the test, inside the suite root.
    root_ = suite_root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(root_);
    // The served tree and the request log are shared by all tests, so both are emptied before each
    // test; request counts and 404 cases then start from nothing.
    fs::remove_all(www());
    server_->clear_requests();
    prefix_ = root_ / "opt/quorvelline";
    // The old install is three small files with known contents. Install tests expect them
    // replaced, and refusal tests expect them unchanged.
    spit(prefix_ / "bin/quorvelline_app", "old program");
    spit(prefix_ / "bin/quorvelline_native_host", "old host");
    spit(prefix_ / "share/applications/com.quorvelline.app.desktop", "old entry");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The same folder is the server's document root passed to HttpsFileServer, so files written here
  // are what the server serves.
  static fs::path www() { return suite_root_ / "www"; }

  // Publishes a feed offering version, with this artifact and signature.
  void publish(const std::string& version, const std::string& artifact, const std::string& signature,
               const std::string& notes = "Faster search") {
    spit(www() / "dl/update.tar.gz", artifact);
    json feed = {{"version", version},
                 {"notes", notes},
                 {"pub_date", "2025-06-01T12:00:00Z"},
                 {"platforms",
                  {{std::string(current_platform()),
                    {{"url", server_->base() + "/dl/update.tar.gz"}, {"signature", signature}}}}}};
    spit(www() / "software/quor-velline/latest.json", feed.dump());
  }

  // Random bytes do not compress: a release holding them is as large on the wire.
  static std::string random_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    // libsodium's randombytes_buf fills the whole string, so the result is exactly n bytes.
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
  }

  // A release of 2.0.0 whose icon is `filler`.
  static std::string update_artifact(const std::string& filler) {
    // new_version_tree builds the release tree; the icon entry is appended to it, so its size sets
    // how large the archive is.
    auto tree = testing::new_version_tree("2.0.0");
    tree.push_back({"share/icons/hicolor/32x32/apps/com.quorvelline.app.png", filler});
    return testing::make_tar_gz(tree);
  }

  // Publishes 2.0.0 behind a download address whose query tells the server how to misbehave.
  void publish_at(const std::string& artifact, const std::string& query) {
    // The feed is first published normally and then only its url is rewritten. The signature
    // covers the artifact's bytes, not the address, so it stays valid with the query added.
    publish("2.0.0", artifact, key_.sign(artifact));
    json feed = json::parse(slurp(www() / "software/quor-velline/latest.json"));
    feed["platforms"][std::string(current_platform())]["url"] = server_->base() + "/dl/update.tar.gz?" + query;
    spit(www() / "software/quor-velline/latest.json", feed.dump());
  }

  UpdaterSettings settings() const {
    // The settings give the updater this test's key and the test CA file, so the HTTPS server is
    // trusted. Version 1.9.5 is what newer releases are compared against. The executable inside
    // prefix_ makes prefix_ the install being replaced, and downloads stay inside the test folder.
    return {.endpoint = server_->base() + kFeedPath,
            .public_key = key_.public_key_setting(),
            .ca_file = certs_->ca.string(),
            .current_version = "1.9.5",
            .platform = std::string(current_platform()),
            .executable = prefix_ / "bin/quorvelline_app",
            .download_dir = root_ / "downloads"};
  }

  // The page's side: the operations on a dispatcher, answers and events as the page gets them.
  struct Page {
    // The dispatcher's runner calls each posted function at once on the calling thread. The
    // background runner detaches a thread per task, and events are appended under the mutex
    // because they arrive from those threads.
    explicit Page(std::shared_ptr<Updater> updater)
        : dispatcher(commands::ManagedState{}, [](auto f) { f(); }) {
      add_updater_operations(
          dispatcher, std::move(updater), [](std::function<void()> task) { std::thread(task).detach(); },
          [this](std::string_view event, std::string payload) {
            std::lock_guard lock(mutex);
            events.push_back(std::string(event) + " " + payload);
          });
    }
    std::future<commands::Answer> start(std::string_view name, const json& args) {
      // The promise is shared with the responder, which may answer from a detached thread after
      // start has returned, so it must not live on this stack frame.
      auto promise = std::make_shared<std::promise<commands::Answer>>();
      auto answer = promise->get_future();
      dispatcher.invoke_from_page(
          name, commands::Payload::from_json(args),
          commands::Responder([promise](commands::Answer a) { promise->set_value(a); }));
      return answer;
    }
    commands::Answer call(std::string_view name, const json& args) {
      auto answer = start(name, args);
      // If no answer comes within 60 seconds the expectation fails, but get() still blocks until
      // one arrives.
      EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
      return answer.get();
    }
    // This matches the text `"event":"Name"` inside a recorded payload. For example,
    // has_event("Progress") becomes true as soon as any Progress event is stored.
    bool has_event(std::string_view event) {
      std::lock_guard lock(mutex);
      for (const std::string& e : events) {
        if (e.find("\"event\":\"" + std::string(event) + "\"") != std::string::npos) return true;
      }
      return false;
    }
    // Reading and clearing happen under one lock, so an event arriving meanwhile goes either into
    // the returned list or into the next one, never lost.
    std::vector<std::string> taken_events() {
      std::lock_guard lock(mutex);
      return std::exchange(events, {});
    }
    commands::Dispatcher dispatcher;
    std::mutex mutex;
    std::vector<std::string> events;
  };

  // This lists every path under opt relative to root_, followed by each file's contents, and sorts
  // the list so the order of iteration does not matter. Equal snapshots prove that no name or
  // content changed; permissions are not compared.
  std::string prefix_snapshot() const {
    std::vector<std::string> lines;
    for (auto& e : fs::recursive_directory_iterator(root_ / "opt")) {
      lines.push_back(e.path().lexically_relative(root_).string() +
                      (e.is_regular_file() ? " " + slurp(e.path()) : ""));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
  }

  static inline fs::path suite_root_;
  static inline testing::TestCertificates* certs_ = nullptr;
  static inline testing::HttpsFileServer* server_ = nullptr;
  fs::path root_, prefix_;
  // Every test instance has a fresh key, so a separately built TestSigningKey signs with a
  // different key than this updater trusts.
  testing::TestSigningKey key_;
};

// Versions compare by number and pre-release. 1.10.0-beta is newer than 1.9.5 although it sorts
// lower as text, and 1.9.5-rc.1 is older than 1.9.5 because a pre-release comes before its
// release.
TEST_F(UpdaterE2e, OnlyANewerVersionIsOffered) {
  auto updater = Updater::create(settings());
  ASSERT_TRUE(updater) << updater.error();
  Page page(*updater);
  const std::string artifact = testing::make_tar_gz(testing::new_version_tree());
  struct Case {
    const char* version;
    bool offered;
  };
  const Case cases[] = {{"2.0.0", true},  {"1.9.6", true},       {"1.10.0-beta", true}, {"1.9.5", false},
                        {"1.9.4", false}, {"1.9.5-rc.1", false}, {"0.9.9", false}};
  std::uint64_t last_rid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The trusted comment names each case's version because a check refuses an offer whose
    // signature names another version. Empty notes give the offer an empty body.
    publish(c.version, artifact, key_.sign(artifact, false, testing::release_comment(c.version)), "");
    commands::Answer answer = page.call("updater.check", json::object());
    ASSERT_TRUE(answer.ok) << answer.json;
    if (!c.offered) {
      EXPECT_EQ(answer.json, "null");
      continue;
    }
    json offer = json::parse(answer.json);
    // Each offer gets a larger rid than the last. The rid is zeroed before the rest of the offer
    // is compared as a whole.
    EXPECT_GT(offer["rid"].get<std::uint64_t>(), last_rid);
    last_rid = offer["rid"].get<std::uint64_t>();
    offer["rid"] = 0;
    EXPECT_EQ(offer, json({{"body", ""},
                           {"currentVersion", "1.9.5"},
                           {"date", "2025-06-01T12:00:00Z"},
                           {"installBlocker", nullptr},
                           {"rid", 0},
                           {"version", c.version}}));
  }
  // Every check asked the one endpoint and downloaded nothing.
  std::string expected;
  // Seven cases make seven feed requests and no download request, one line each in the server's
  // log.
  for (std::size_t i = 0; i < std::size(cases); ++i) expected += std::string(kFeedPath) + "\n";
  EXPECT_EQ(server_->requests(), expected);
}

TEST_F(UpdaterE2e, AFeedThatCannotBeUsedIsAnErrorAndNoFeedIsNoUpdate) {
  const std::string artifact = "x";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void(UpdaterSettings&)> tweak;
    std::string error_start;
  };
  const std::string base = server_->base();
  // The last case clears ca_file, so the client relies on the system's certificate store, which
  // does not hold the test CA. Only the start of that message is fixed; the rest comes from the
  // TLS layer.
  const Case cases[] = {
      {"no feed file",
       [] {},
       {},
       "The update feed cannot be read: The server answered 404 Not Found; it has no update feed at this "
       "address (" +
           base + kFeedPath + ")"},
      {"not JSON",
       [] { spit(www() / "software/quor-velline/latest.json", "<html>"); },
       {},
       "The update feed is not a JSON object"},
      {"a bad version",
       [&] { publish("2.0", artifact, key_.sign(artifact)); },
       {},
       "The update feed names an invalid version: 2.0"},
      {"no download for this platform",
       [] { spit(www() / "software/quor-velline/latest.json", R"({"version":"2.0.0","platforms":{}})"); },
       {},
       "The update 2.0.0 has no download for " + std::string(current_platform())},
      {"a plain http download",
       [&] {
         // This feed is written by hand because publish always uses the server's https address.
         json feed = {
             {"version", "2.0.0"},
             {"platforms",
              {{std::string(current_platform()), {{"url", "http://127.0.0.1/a"}, {"signature", "x"}}}}}};
         spit(www() / "software/quor-velline/latest.json", feed.dump());
       },
       {},
       "The update's download http://127.0.0.1/a is not an https address"},
      {"a server the system does not trust", [&] { publish("2.0.0", artifact, key_.sign(artifact)); },
       [](UpdaterSettings& s) { s.ca_file.clear(); }, "The update feed cannot be read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The served tree is emptied before each case, so the "no feed file" case really finds
    // nothing.
    fs::remove_all(www());
    c.arrange();
    UpdaterSettings s = settings();
    if (c.tweak) c.tweak(s);
    auto updater = Updater::create(s);
    ASSERT_TRUE(updater);
    auto checked = (*updater)->check();
    ASSERT_FALSE(checked);
    // Only as many characters as the expected start are compared, so an added reason or address at
    // the end does not matter.
    EXPECT_EQ(checked.error().substr(0, c.error_start.size()), c.error_start) << checked.error();
  }

  // With neither endpoint nor key the updater is still created, and a check succeeds with nothing
  // offered rather than failing.
  UpdaterSettings none = settings();
  none.endpoint.clear();
  none.public_key.clear();
  auto quiet = Updater::create(none);
  ASSERT_TRUE(quiet);
  auto nothing = (*quiet)->check();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  // A configured feed needs a usable key; the start of the app stops on these.
  UpdaterSettings keyless = settings();
  // An endpoint without a key is refused at creation, as is a key that is not base64.
  keyless.public_key.clear();
  EXPECT_EQ(Updater::create(keyless).error(), "The update public key is not configured");
  keyless.public_key = "####";
  EXPECT_EQ(Updater::create(keyless).error(), "The update public key is not valid base64");
}

TEST_F(UpdaterE2e, DownloadAndInstallReportsProgressThenSwapsInTheNewTree) {
  // Large enough for several progress slices.
  const std::string filler = random_bytes(300'000);
  // The 300,000 random bytes do not compress, so the archive is large enough to arrive in several
  // progress chunks.
  const std::string artifact = update_artifact(filler);
  publish("2.0.0", artifact, key_.sign(artifact));
  auto updater = Updater::create(settings());
  ASSERT_TRUE(updater);
  Page page(*updater);

  commands::Answer offered = page.call("updater.check", json::object());
  ASSERT_TRUE(offered.ok) << offered.json;
  // The rid from the check must accompany the download; it ties the download to this offer.
  const std::uint64_t rid = json::parse(offered.json)["rid"];
  commands::Answer done = page.call("updater.download_and_install", {{"rid", rid}});
  ASSERT_TRUE(done.ok) << done.json;
  EXPECT_EQ(done.json, "null");

  // Started with the length, progress adding up to it, then Finished.
  std::vector<std::string> events = page.taken_events();
  // At least four events are expected: Started, two or more Progress events, then Finished.
  ASSERT_GE(events.size(), 4u);
  const std::string prefix = std::string(kDownloadEvent) + " ";
  for (const std::string& e : events) ASSERT_EQ(e.substr(0, prefix.size()), prefix);
  const std::string rid_text = std::to_string(rid);
  // The payload is compared as exact text. nlohmann::json writes object keys in sorted order,
  // hence data, event and rid in that order.
  EXPECT_EQ(events.front(), prefix + R"({"data":{"contentLength":)" + std::to_string(artifact.size()) +
                                R"(},"event":"Started","rid":)" + rid_text + "}");
  EXPECT_EQ(events.back(), prefix + R"({"event":"Finished","rid":)" + rid_text + "}");
  std::uint64_t sum = 0;
  // Every event between the first and last must be Progress for this rid, and their chunk lengths
  // must add up to the compressed artifact's size, the bytes on the wire.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    json p = json::parse(events[i].substr(prefix.size()));
    EXPECT_EQ(p["event"], "Progress");
    EXPECT_EQ(p["rid"], rid);
    sum += p["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, artifact.size());

  // After the install the program is the new tree's, the icon holds the filler, and the executable
  // bit is set.
  EXPECT_NE(slurp(prefix_ / "bin/quorvelline_app").find("2.0.0"), std::string::npos);
  EXPECT_EQ(slurp(prefix_ / "share/icons/hicolor/32x32/apps/com.quorvelline.app.png"), filler);
  EXPECT_TRUE((fs::status(prefix_ / "bin/quorvelline_app").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  std::vector<std::string> beside;
  // Only the install folder remains beside it, so no staging folder was left, and the download
  // folder was emptied.
  for (auto& e : fs::directory_iterator(prefix_.parent_path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"quorvelline"});
  EXPECT_TRUE(fs::is_empty(root_ / "downloads"));

  // The offer is used up with its install; the page's rid and a missing rid are refused plainly.
  EXPECT_EQ(page.call("updater.install", {{"rid", rid}}),
            (commands::Answer{false, R"("The update has not been downloaded yet")"}));
  // Without a rid the call is refused by name. A rid that was never issued, here rid + 7, is
  // treated as an offer that has gone.
  EXPECT_EQ(page.call("updater.download_and_install", json::object()),
            (commands::Answer{
                false, R"("updater.download_and_install needs the rid of the update the check offered")"}));
  EXPECT_EQ(page.call("updater.download", {{"rid", rid + 7}}),
            (commands::Answer{false, R"("This update is no longer on offer; check for updates again")"}));
}

TEST_F(UpdaterE2e, RefusedUpdatesChangeNothingOnDisk) {
  const std::string good = testing::make_tar_gz(testing::new_version_tree());
  std::string flipped = good;
  // One bit is flipped in the middle of the compressed bytes while the signature stays that of the
  // good archive, so verification must fail.
  flipped[flipped.size() / 2] ^= 0x01;
  auto with_entries = [](std::vector<testing::TarEntry> extra) {
    auto tree = testing::new_version_tree();
    tree.insert(tree.end(), extra.begin(), extra.end());
    return testing::make_tar_gz(tree);
  };
  const std::string dotdot = with_entries({{"../evil", "x"}});
  // The third TarEntry field is a link target, as the expected message "share/evil ->
  // ../../../evil" shows.
  const std::string escaping = with_entries({{"share/evil", "", "../../../evil"}});
  // A file outside the install's known set is refused as well, though its path is harmless.
  const std::string extra = with_entries({{"share/doc/README", "x"}});
  struct Case {
    const char* name;
    std::string artifact;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"a flipped byte in the artifact", flipped, key_.sign(good),
       "The update's signature does not match the downloaded file"},
      {"a ../ entry", dotdot, key_.sign(dotdot), "The update archive holds a path with \"..\": ../evil"},
      {"a link leading outside", escaping, key_.sign(escaping),
       "The update archive holds a link leading outside its folder: share/evil -> ../../../evil"},
      {"an entry the next update would refuse", extra, key_.sign(extra),
       "The update archive holds share/doc/README, which is not part of Quorvelline's install"},
  };
  const std::string before = prefix_snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish("2.0.0", c.artifact, c.signature);
    // Each case gets a new updater and page, so one case's refused download cannot affect the
    // next.
    auto updater = Updater::create(settings());
    ASSERT_TRUE(updater);
    Page page(*updater);
    commands::Answer offered = page.call("updater.check", json::object());
    ASSERT_TRUE(offered.ok) << offered.json;
    commands::Answer done =
        page.call("updater.download_and_install", {{"rid", json::parse(offered.json)["rid"]}});
    EXPECT_EQ(done, (commands::Answer{false, json(c.error).dump()}));
    EXPECT_EQ(prefix_snapshot(), before);
    // Neither the ../ entry nor the link may have produced a file next to the test folder's opt.
    EXPECT_FALSE(fs::exists(root_ / "evil"));
    // The download folder may never have been created, or may have been emptied after the refusal;
    // either is accepted.
    EXPECT_TRUE(!fs::exists(root_ / "downloads") || fs::is_empty(root_ / "downloads"));
  }
}

TEST_F(UpdaterE2e, AnInstallOwnedByAnotherUserIsLeftToThePackageManager) {
  const std::string artifact = testing::make_tar_gz(testing::new_version_tree());
  publish("2.0.0", artifact, key_.sign(artifact));
  // The ids given differ from the running user's, which makes the prefix belong to someone else.
  ASSERT_EQ(::chown(prefix_.c_str(), 65534, 65534), 0);
  const std::string before = prefix_snapshot();
  auto updater = Updater::create(settings());
  ASSERT_TRUE(updater);
  Page page(*updater);
  commands::Answer offered = page.call("updater.check", json::object());
  ASSERT_TRUE(offered.ok);
  // The check already says so, for the dialog to tell instead of offering a download that must fail.
  EXPECT_EQ(json::parse(offered.json)["installBlocker"],
            json({{"message", "Quorvelline is installed in " + prefix_.string() +
                                  ", which this user may not change. A system-wide install is updated by the "
                                  "system's package manager."},
                  {"packageManager", true}}));
  // The log is cleared after the check, so the assertion at the end proves that the refused
  // install fetched nothing.
  server_->clear_requests();
  commands::Answer done =
      page.call("updater.download_and_install", {{"rid", json::parse(offered.json)["rid"]}});
  EXPECT_EQ(done, (commands::Answer{false, json("Quorvelline is installed in " + prefix_.string() +
                                                ", which this user may not change. A system-wide install is "
                                                "updated by the system's package manager.")
                                               .dump()}));
  EXPECT_EQ(prefix_snapshot(), before);
  // The refusal comes before any download starts, so no Started event is sent either.
  EXPECT_EQ(page.taken_events(), std::vector<std::string>{});
  EXPECT_EQ(server_->requests(), "");  // refused before anything was downloaded
}

// The feed is not signed; only what the signature's trusted comment names may be offered.
TEST_F(UpdaterE2e, TheOfferedVersionMustBeTheOneItsSignatureNames) {
  // The archive's tree is 1.9.0, older than the current 1.9.5. Signatures below then name various
  // versions and platforms for it.
  const std::string artifact = testing::make_tar_gz(testing::new_version_tree("1.9.0"));
  // The signature's own bytes damaged: the decoded signature line with one bit changed.
  auto damaged_signature = [&](const std::string& encoded) {
    // Decoded bytes are never longer than their base64 text, so a buffer of the encoded size is
    // large enough.
    std::vector<unsigned char> raw(encoded.size());
    size_t len = 0;
    sodium_base642bin(raw.data(), raw.size(), encoded.data(), encoded.size(), nullptr, &len, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    std::string file(raw.begin(), raw.begin() + static_cast<long>(len));
    // The character at offset 20 of the line after the first is toggled between 'A' and 'B', so it
    // changes whatever it was.
    std::size_t line2 = file.find('\n') + 1;
    file[line2 + 20] = file[line2 + 20] == 'A' ? 'B' : 'A';
    return testing::base64(file);
  };
  const std::string platform(current_platform());
  struct Case {
    const char* name;
    std::string feed_version;
    std::string signature;
    std::string error;
  };
  // Each case is refused at the check itself, using only the feed and the signature. "2.0.0-rc.1"
  // shows that the named version must match whole, not only as a prefix.
  const Case cases[] = {
      {"an older signed build offered as newer", "9.9.9",
       key_.sign(artifact, false, testing::release_comment("1.9.0")),
       "The update feed offers 9.9.9 for " + platform + ", but its signature is for 1.9.0 for " + platform},
      {"another platform's build", "2.0.0",
       key_.sign(artifact, false, testing::release_comment("2.0.0", "linux-riscv64")),
       "The update feed offers 2.0.0 for " + platform + ", but its signature is for 2.0.0 for linux-riscv64"},
      {"a signature naming neither", "2.0.0",
       key_.sign(artifact, false, "timestamp:1750000000\tfile:quorvelline-2.0.0.tar.gz"),
       "The update feed offers 2.0.0 for " + platform +
           ", but its signature is for no version for no platform"},
      {"a version that only starts the same", "2.0.0",
       key_.sign(artifact, false, testing::release_comment("2.0.0-rc.1")),
       "The update feed offers 2.0.0 for " + platform + ", but its signature is for 2.0.0-rc.1 for " +
           platform},
      {"a flipped byte in the signature", "2.0.0", damaged_signature(key_.sign(artifact)),
       "The update's trusted comment does not match its signature"},
      {"another key's signature", "2.0.0", testing::TestSigningKey().sign(artifact),
       "The update was signed with another key than this program trusts"},
  };
  const std::string before = prefix_snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.feed_version, artifact, c.signature);
    // The log is cleared per case, so exactly one feed request and no download must appear.
    server_->clear_requests();
    auto updater = Updater::create(settings());
    ASSERT_TRUE(updater);
    Page page(*updater);
    EXPECT_EQ(page.call("updater.check", json::object()), (commands::Answer{false, json(c.error).dump()}));
    EXPECT_EQ(server_->requests(), std::string(kFeedPath) + "\n");  // nothing downloaded
  }
  EXPECT_EQ(prefix_snapshot(), before);
}

TEST_F(UpdaterE2e, ADownloadCanBeCancelledAndAStalledOneEndsWithAReadableError) {
  const std::string artifact = update_artifact(random_bytes(200'000));
  const std::string before = prefix_snapshot();
  // The check is waited for, but the download's future is returned unawaited, so the caller can
  // act while it runs.
  auto start_download = [&](Page& page) {
    commands::Answer offered = page.call("updater.check", json::object());
    EXPECT_TRUE(offered.ok) << offered.json;
    const std::uint64_t rid = json::parse(offered.json)["rid"];
    return std::make_pair(rid, page.start("updater.download_and_install", {{"rid", rid}}));
  };

  {
    SCOPED_TRACE("cancelled while the server sends nothing");
    // stall=30000 makes the server send part of the file and then wait; the artifact is larger
    // than that part.
    publish_at(artifact, "stall=30000");
    auto updater = Updater::create(settings());
    ASSERT_TRUE(updater);
    Page page(*updater);
    auto [rid, download] = start_download(page);
    // Waiting for the first Progress event ensures the cancel reaches a download that is really
    // running.
    ASSERT_TRUE(testing::wait_for([&] { return page.has_event("Progress"); }));
    // A cancel for another rid succeeds as a call but answers false, because nothing of that rid
    // runs.
    EXPECT_EQ(page.call("updater.cancel", {{"rid", rid + 1}}), (commands::Answer{true, "false"}));
    EXPECT_EQ(page.call("updater.cancel", {{"rid", rid}}), (commands::Answer{true, "true"}));
    ASSERT_EQ(download.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(download.get(), (commands::Answer{false, R"("The download was cancelled")"}));
    EXPECT_FALSE(page.has_event("Finished"));
    // Nothing runs any more; the offer stays, so Update Now may start again.
    EXPECT_EQ(page.call("updater.cancel", {{"rid", rid}}), (commands::Answer{true, "false"}));
    EXPECT_EQ(prefix_snapshot(), before);
    EXPECT_TRUE(fs::is_empty(root_ / "downloads"));
  }
  // Downloads that end on their own: the answer names the cause and the address.
  struct Failing {
    const char* what;
    const char* query;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*tune)(UpdaterSettings&);
    std::string cause;
  };
  for (const Failing& c : {
           // A two-second stall_time ends the stalled download well before the server resumes. The
           // second case has the server send an error body without end, and download_timeout
           // bounds it at 30 seconds.
           Failing{"stalled", "stall=30000",
                   [](UpdaterSettings& s) { s.stall_time = std::chrono::seconds(2); },
                   "The download has stalled: less than 1024 bytes a second for 2 seconds. Check the network "
                   "connection and try again"},
           Failing{"an error page without end", "endless-error",
                   [](UpdaterSettings& s) { s.download_timeout = std::chrono::seconds(30); },
                   "The server answered 500 Internal Server Error; it failed to send the download"},
       }) {
    SCOPED_TRACE(c.what);
    publish_at(artifact, c.query);
    UpdaterSettings s = settings();
    c.tune(s);
    auto updater = Updater::create(s);
    ASSERT_TRUE(updater);
    Page page(*updater);
    auto [rid, download] = start_download(page);
    ASSERT_EQ(download.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The answer's text is the fixed prefix, the cause, and the download address in parentheses,
    // query included.
    EXPECT_EQ(download.get(),
              (commands::Answer{false, json("The update could not be downloaded: " + c.cause + " (" +
                                            server_->base() + "/dl/update.tar.gz?" + c.query + ")")
                                           .dump()}));
    EXPECT_EQ(prefix_snapshot(), before);
  }
}

// What the page shows of a refused check or download says what failed in words; the log keeps the
// reason of a refused check too.
TEST_F(UpdaterE2e, RefusedChecksAndDownloadsSayWhatFailedInWords) {
  // One plain-HTTP server serves both the check and download cases, which point an https address
  // at it.
  PlainHttpServer plain;
  const std::string artifact = "x";
  const std::string no_tls =
      "No secure (HTTPS) connection to the server could be made; it may not serve HTTPS at this address";
  {
    SCOPED_TRACE("a check");
    struct Case {
      const char* what;
      std::string endpoint;
      std::string error;
    };
    const Case cases[] = {
        {"a feed address without HTTPS", plain.base() + kFeedPath,
         "The update feed cannot be read: " + no_tls + " (" + plain.base() + kFeedPath + ")"},
        {"no feed file", server_->base() + kFeedPath,
         "The update feed cannot be read: The server answered 404 Not Found; it has no update feed at this "
         "address (" +
             server_->base() + kFeedPath + ")"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      fs::remove_all(www());
      UpdaterSettings s = settings();
      s.endpoint = c.endpoint;
      auto updater = Updater::create(s);
      ASSERT_TRUE(updater);
      // The log is captured from just before the page exists, so it holds the page call's refusal
      // and the updater's own line.
      CapturedLog log;
      Page page(*updater);
      EXPECT_EQ(page.call("updater.check", json::object()), (commands::Answer{false, json(c.error).dump()}));
      EXPECT_NE(log.text().find("Page call updater.check refused after "), std::string::npos) << log.text();
      // The logged reason is the same text the page received, written at info level under the
      // updater's logger name.
      EXPECT_NE(
          log.text().find("info quorvelline_app_lib::updater] The update check failed: " + c.error + "\n"),
          std::string::npos)
          << log.text();
    }
  }
  SCOPED_TRACE("a download");
  const std::string https_download = server_->base() + "/dl/update.tar.gz";
  struct Case {
    const char* what;
    std::string url;
    std::string cause;
  };
  // Each case puts its misbehaviour in the download address. The feed stays signed for the same
  // artifact, so the check succeeds and only the download fails.
  const Case cases[] = {
      {"redirected to plain http", https_download + "?redirect=http://127.0.0.1:1/dl/update.tar.gz",
       "The server sent the download on to an address that is not https"},
      {"redirected round in a circle", https_download + "?redirect-loop",
       "The server sent the download on to other addresses too many times"},
      {"a redirect that names no address", https_download + "?redirect-nowhere",
       "The server answered 302 Found but named no address to go on to"},
      {"a download address without HTTPS", plain.base() + "/dl/update.tar.gz", no_tls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish("2.0.0", artifact, key_.sign(artifact));
    json feed = json::parse(slurp(www() / "software/quor-velline/latest.json"));
    // Only the url changes; the signature still matches the served file.
    feed["platforms"][std::string(current_platform())]["url"] = c.url;
    spit(www() / "software/quor-velline/latest.json", feed.dump());
    auto updater = Updater::create(settings());
    ASSERT_TRUE(updater);
    Page page(*updater);
    commands::Answer offered = page.call("updater.check", json::object());
    ASSERT_TRUE(offered.ok) << offered.json;
    EXPECT_EQ(
        page.call("updater.download_and_install", {{"rid", json::parse(offered.json)["rid"]}}),
        (commands::Answer{
            false, json("The update could not be downloaded: " + c.cause + " (" + c.url + ")").dump()}));
  }
}

TEST_F(UpdaterE2e, TheCheckRemovesWhatAnInterruptedInstallLeftBehind) {
  // A download that waited for its install when the program ended, and one another run of the
  // program is busy with (it holds the folder's lock); other names are not the updater's.
  const fs::path downloads = root_ / "downloads";
  // Both names have the updater's form. Ab12Cd was left behind and must go; Ef34Gh is locked below
  // and must stay.
  spit(downloads / "quorvelline-update-Ab12Cd/update.tar.gz", "a verified update never installed");
  spit(downloads / "quorvelline-update-Ef34Gh/update.tar.gz", "a download under way");
  // These names differ from the form by a seventh character, a missing separator or another
  // prefix, and must be kept.
  for (const char* other : {"quorvelline-update-Ab12Cde", "quorvelline-updates", "other-update-Ab12Cd"})
    spit(downloads / other / "keep", "not the updater's");
  // flock locks belong to the open file description, so the updater's own attempt to lock this
  // folder conflicts even though the holder is this same process.
  const int busy =
      ::open((downloads / "quorvelline-update-Ef34Gh").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  const fs::path parent = prefix_.parent_path();
  // A staging folder beside the install, holding half of a new version, is what an interrupted
  // install leaves; the check removes it.
  spit(parent / ".quorvelline.update-Ab12Cd/bin/quorvelline_app", "half of a new version");
  // Names an install never makes stay.
  for (const char* other :
       {".quorvelline.update-Ab12Cde", "quorvelline.update-Ab12Cd", ".other.update-Ab12Cd"}) {
    spit(parent / other / "keep", "not the updater's");
  }
  // A regular file with a staging name stays: only folders are removed.
  spit(parent / ".quorvelline.update-Zz99Yy", "a file, not a folder");
  // The feed offers the current version, so the check offers nothing but still does its cleanup.
  publish("1.9.5", "x", key_.sign("x", false, testing::release_comment("1.9.5")));
  auto updater = Updater::create(settings());
  ASSERT_TRUE(updater);
  auto checked = (*updater)->check();
  ASSERT_TRUE(checked) << checked.error();
  std::vector<std::string> beside;
  for (auto& e : fs::directory_iterator(parent)) beside.push_back(e.path().filename());
  std::sort(beside.begin(), beside.end());
  // Only .quorvelline.update-Ab12Cd is gone from beside the install.
  EXPECT_EQ(beside, (std::vector<std::string>{".other.update-Ab12Cd", ".quorvelline.update-Ab12Cde",
                                              ".quorvelline.update-Zz99Yy", "quorvelline",
                                              "quorvelline.update-Ab12Cd"}));
  std::vector<std::string> downloaded;
  for (auto& e : fs::directory_iterator(downloads)) downloaded.push_back(e.path().filename());
  std::sort(downloaded.begin(), downloaded.end());
  // Ab12Cd is gone, and the locked Ef34Gh is still there.
  EXPECT_EQ(downloaded, (std::vector<std::string>{"other-update-Ab12Cd", "quorvelline-update-Ab12Cde",
                                                  "quorvelline-update-Ef34Gh", "quorvelline-updates"}));
  ::close(busy);
}

// While this run downloads, a check leaves the download folders alone: the one just made is not
// locked for a moment, and looks like one an interrupted run left behind.
TEST_F(UpdaterE2e, ACheckDuringADownloadLeavesTheDownloadFoldersAlone) {
  // Larger than what the server sends before it stalls.
  publish_at(update_artifact(random_bytes(200'000)), "stall=30000");
  auto updater = Updater::create(settings());
  ASSERT_TRUE(updater);
  Page page(*updater);
  commands::Answer offered = page.call("updater.check", json::object());
  ASSERT_TRUE(offered.ok) << offered.json;
  const std::uint64_t rid = json::parse(offered.json)["rid"];
  auto download = page.start("updater.download_and_install", {{"rid", rid}});
  // Waiting for Progress ensures the download is running when the second check comes.
  ASSERT_TRUE(testing::wait_for([&] { return page.has_event("Progress"); }));

  // This folder is made by the test in the download folder's naming form, unlocked, like one an
  // interrupted run leaves.
  const fs::path unlocked = root_ / "downloads" / "quorvelline-update-Qq11Ww";
  spit(unlocked / "update.tar.gz", "");
  // A check while an install runs is refused before any cleanup, so the unlocked folder survives.
  EXPECT_EQ(page.call("updater.check", json::object()),
            (commands::Answer{false, R"("An update is being installed")"}));
  EXPECT_TRUE(fs::exists(unlocked));

  EXPECT_EQ(page.call("updater.cancel", {{"rid", rid}}), (commands::Answer{true, "true"}));
  ASSERT_EQ(download.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Once the download is over, the next check removes it.
  page.call("updater.check", json::object());
  EXPECT_FALSE(fs::exists(unlocked));
}

// The archive `cpack -G TGZ` makes of this build is what a release publishes; it installs through the
// updater, and the folder it leaves takes the next update too.
TEST_F(UpdaterE2e, TheArchiveCpackMakesInstallsThroughTheUpdater) {
  const fs::path out = root_ / "pkg";
  // cpack runs against this build's own CPack configuration, with its output kept in a log that is
  // shown on failure.
  ASSERT_EQ(
      testing::run_shell("cpack -G TGZ --config '" + std::string(QV_BINARY_DIR) + "/CPackConfig.cmake' -B '" +
                         out.string() + "' >'" + (root_ / "cpack.log").string() + "' 2>&1"),
      0)
      << slurp(root_ / "cpack.log");
  // The archive's name joins the build's project version and the current platform.
  const std::string name =
      "quorvelline-" QV_PROJECT_VERSION "-" + std::string(current_platform()) + ".tar.gz";
  ASSERT_TRUE(fs::exists(out / name)) << slurp(root_ / "cpack.log");
  const std::string artifact = slurp(out / name);
  spit(www() / "dl" / name, artifact);
  // The feed is written by hand because the file is served under the archive's own name, not under
  // dl/update.tar.gz.
  json feed = {{"version", "2.0.0"},
               {"platforms",
                {{std::string(current_platform()),
                  {{"url", server_->base() + "/dl/" + name}, {"signature", key_.sign(artifact)}}}}}};
  spit(www() / "software/quor-velline/latest.json", feed.dump());

  auto updater = Updater::create(settings());
  ASSERT_TRUE(updater);
  Page page(*updater);
  commands::Answer offered = page.call("updater.check", json::object());
  ASSERT_TRUE(offered.ok) << offered.json;
  // A null installBlocker means the test's prefix counts as changeable by this user.
  EXPECT_EQ(json::parse(offered.json)["installBlocker"], nullptr);
  commands::Answer done =
      page.call("updater.download_and_install", {{"rid", json::parse(offered.json)["rid"]}});
  ASSERT_EQ(done, (commands::Answer{true, "null"})) << done.json;

  // The installed tree is the archive's, file for file; only the desktop entry now names its paths.
  const fs::path unpacked = root_ / "unpacked";
  fs::create_directories(unpacked);
  ASSERT_EQ(testing::run_shell("tar -xzf '" + (out / name).string() + "' -C '" + unpacked.string() + "'"), 0);
  const std::string entry = "share/applications/com.quorvelline.app.desktop";
  std::vector<std::string> files;
  // Each installed file except the desktop entry must equal the same path unpacked by tar.
  for (auto& e : fs::recursive_directory_iterator(prefix_)) {
    if (e.is_directory()) continue;
    const std::string rel = e.path().lexically_relative(prefix_).string();
    files.push_back(rel);
    if (rel != entry) {
      EXPECT_EQ(slurp(e.path()), slurp(unpacked / rel)) << rel;
    }
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"bin/quorvelline_app", "bin/quorvelline_native_host", entry,
                                             "share/icons/hicolor/128x128/apps/com.quorvelline.app.png",
                                             "share/icons/hicolor/256x256/apps/com.quorvelline.app.png",
                                             "share/icons/hicolor/32x32/apps/com.quorvelline.app.png",
                                             "share/icons/hicolor/512x512/apps/com.quorvelline.app.png",
                                             "share/icons/hicolor/scalable/apps/com.quorvelline.app.svg"}));
  std::string expected_entry = slurp(unpacked / entry);
  // The search includes the surrounding newlines, so only a whole line matches. The ASSERT inside
  // the lambda ends only the lambda, not the test.
  const auto replace_line = [&](const std::string& from, const std::string& to) {
    const std::size_t at = expected_entry.find("\n" + from + "\n");
    ASSERT_NE(at, std::string::npos) << from;
    expected_entry.replace(at + 1, from.size(), to);
  };
  // The installed entry points at the program and the icon by absolute paths inside the prefix;
  // the Exec path is quoted.
  replace_line("Exec=quorvelline_app", "Exec=\"" + (prefix_ / "bin/quorvelline_app").string() + "\"");
  replace_line("Icon=com.quorvelline.app",
               "Icon=" + (prefix_ / "share/icons/hicolor/scalable/apps/com.quorvelline.app.svg").string());
  EXPECT_EQ(slurp(prefix_ / entry), expected_entry);

  // A program of the new tree runs (the native host ends at once on an empty input).
  const fs::path home = root_ / "home";
  // HOME and XDG_DATA_HOME point into the test folder, so the native host writes nothing into the
  // real user's files; empty input makes it exit.
  EXPECT_EQ(
      testing::run_shell("HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() + "/data' '" +
                         (prefix_ / "bin/quorvelline_native_host").string() + "' </dev/null >/dev/null 2>&1"),
      0);
  // The new tree must be accepted as updatable, so the next update can install over it.
  auto next = updatable_prefix(prefix_ / "bin/quorvelline_app");
  EXPECT_TRUE(next) << next.error().message;
}

}  // namespace
}  // namespace quorvelline::update
