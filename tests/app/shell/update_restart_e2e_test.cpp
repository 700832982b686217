// process.restart and the update flow from the page of the real app's window under Xvfb. The window
// shows a probe page (the test-only UI folder) that calls the operations as the UI does and reports
// through usage analytics, which land in the data folder's local file.

#include <signal.h>

#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/shell/app_process.h"
#include "tests/app/update/update_fixtures.h"

namespace quorvelline::testing {
namespace {

using nlohmann::json;

constexpr const char* kProbeHead = R"(<!doctype html><html><head><title>probe</title></head><body><script>
const d = window.__QUORVELLINE_DESKTOP__;
const report = (name, props) => d.invoke('analytics.track_event', { name, props: props || {} });
const phase = async () => (await (await fetch('mode.json', { cache: 'no-store' })).json()).phase;
const pause = () => new Promise((r) => setTimeout(r, 100));
)";

// Restarts once the test says "go"; the page of the restarted app finds "go" at once and only reports.
constexpr const char* kRestartProbe = R"(
(async () => {
  try {
    if ((await phase()) !== 'arm') { await report('after_restart'); return; }
    await report('restart_armed');
    while ((await phase()) !== 'go') await pause();
    await d.invoke('process.restart', {});
  } catch (e) { await report('probe_failed', { error: String((e && e.message) || e) }); }
})();
</script></body></html>)";

// Restarts each time the test raises "go" above what it was when this page loaded.
constexpr const char* kRepeatedRestartProbe = R"(
(async () => {
  try {
    const go = async () => (await (await fetch('mode.json', { cache: 'no-store' })).json()).go;
    const armed = await go();
    await report('armed', { go: armed });
    while ((await go()) === armed) await pause();
    await d.invoke('process.restart', {});
  } catch (e) { await report('probe_failed', { error: String((e && e.message) || e) }); }
})();
</script></body></html>)";

// The update dialog's road: check, download and install with progress, restart.
constexpr const char* kUpdateProbe = R"(
(async () => {
  try {
    const offer = await d.invoke('updater.check', {});
    await report('offer', { json: JSON.stringify(offer) });
    const events = [];
    const stop = await d.listen('update-download-progress', (p) => events.push(p));
    await d.invoke('updater.download_and_install', { rid: offer.rid });
    stop();
    await report('installed', { events: JSON.stringify(events) });
    await d.invoke('process.restart', {});
  } catch (e) { await report('probe_failed', { error: String((e && e.message) || e) }); }
})();
</script></body></html>)";

class UpdateRestartE2eTest : public AppProcessTest {
 protected:
  void SetUp() override {
    AppProcessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ui_ = root_ / "ui";
    fs::create_directories(ui_);
    ::setenv("QUORVELLINE_TEST_UI_DIR", ui_.c_str(), 1);
  }
  void TearDown() override {
    // The restarted program is no child of this test; it shares the first one's process group.
    if (group_ > 0) ::kill(-group_, SIGKILL);
    for (const char* v : {"QUORVELLINE_TEST_UI_DIR", "QUORVELLINE_UPDATE_HOST", "QUORVELLINE_UPDATE_PUBKEY",
                          "QUORVELLINE_UPDATE_TEST_CA", "QV_TEST_NEW_VERSION_LOG"}) {
      ::unsetenv(v);
    }
    AppProcessTest::TearDown();
  }

  void write_probe(const char* body, const std::string& phase) {
    spit(ui_ / "index.html", std::string(kProbeHead) + body);
    spit(ui_ / "mode.json", json({{"phase", phase}}).dump());
  }

  // The events the probe reported, by name.
  std::vector<json> reports(const std::string& name) const {
    std::vector<json> found;
    std::istringstream lines(read_file(data_dir() / "analytics.jsonl"));
    for (std::string line; std::getline(lines, line);) {
      json event = json::parse(line, nullptr, false);
      if (event.is_object() && event["name"] == name) found.push_back(event["props"]);
    }
    return found;
  }
  bool reported(const std::string& name) const { return !reports(name).empty(); }

  static pid_t parent_of(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = -1;
    rest >> state >> ppid;
    return ppid;
  }

  // The living processes of the app's process group.
  std::vector<pid_t> group_members() const {
    std::vector<pid_t> members;
    for (auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (::getpgid(pid) == group_ && read_file(e.path() / "stat").find(") Z") == std::string::npos) {
        members.push_back(pid);
      }
    }
    return members;
  }

  static std::vector<std::string> command_line(pid_t pid) {
    std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (std::size_t at = 0; at < raw.size();) {
      std::size_t end = raw.find('\0', at);
      args.push_back(raw.substr(at, end - at));
      at = end + 1;
    }
    return args;
  }

  static bool accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  // Processes other than owner that hold a listening socket of this network namespace.
  static std::vector<std::string> foreign_listeners(pid_t owner) {
    std::set<std::string> inodes;
    std::istringstream tcp(read_file("/proc/net/tcp"));
    std::string line;
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
      std::istringstream f(line);
      std::vector<std::string> cols{std::istream_iterator<std::string>(f),
                                    std::istream_iterator<std::string>()};
      if (cols.size() > 9 && cols[3] == "0A") inodes.insert("socket:[" + cols[9] + "]");
    }
    std::vector<std::string> holders;
    for (auto& proc : fs::directory_iterator("/proc")) {
      const std::string name = proc.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == owner) continue;
      std::error_code ec;
      for (auto it = fs::directory_iterator(proc.path() / "fd", ec); !ec && it != fs::directory_iterator();
           it.increment(ec)) {
        std::error_code lec;
        if (inodes.count(fs::read_symlink(it->path(), lec).string()) != 0) {
          holders.push_back(read_file(proc.path() / "comm"));
        }
      }
    }
    return holders;
  }

  fs::path ui_;
  pid_t group_ = -1;
};

TEST_F(UpdateRestartE2eTest, RestartFromThePageStartsANewProcessOnTheSamePorts) {
  write_probe(kRestartProbe, "arm");
  ChildProcess& app = start_app({"--qv-test-arg"});
  group_ = app.pid();
  ASSERT_TRUE(wait_until([&] { return reported("restart_armed") || !app.running(); })) << app.err();
  const std::vector<std::string> old_args = command_line(app.pid());
  EXPECT_EQ(old_args, (std::vector<std::string>{app_binary().string(), "--qv-test-arg"}));
  ASSERT_TRUE(wait_until([&] { return http_get(19528, "/").status == 200 && accepts(19527); })) << app.err();

  // The web view's helpers hold none of the app's ports, so the ports are free once the app is gone.
  EXPECT_EQ(foreign_listeners(app.pid()), std::vector<std::string>{});

  spit(ui_ / "mode.json", R"({"phase":"go"})");
  EXPECT_EQ(app.exit_code(), 0) << app.err();
  ASSERT_TRUE(wait_until([&] { return reported("after_restart") || reported("probe_failed"); })) << app.err();
  EXPECT_FALSE(reported("probe_failed")) << read_file(data_dir() / "analytics.jsonl");

  // One program of the app's group remains, a new process started with the same arguments; anything
  // else alive in the group is its own child (the web view's helpers), nothing of the old one.
  pid_t successor = -1;
  ASSERT_TRUE(wait_until([&] {
    std::vector<pid_t> members = group_members();
    std::vector<pid_t> programs;
    for (pid_t p : members) {
      if (read_file("/proc/" + std::to_string(p) + "/comm") == "quorvelline_app\n") programs.push_back(p);
    }
    if (programs.size() != 1) return false;
    successor = programs.front();
    for (pid_t p : members) {
      if (p != successor && parent_of(p) != successor) return false;
    }
    return true;
  })) << "group members left of the old process";
  EXPECT_NE(successor, app.pid());
  EXPECT_EQ(command_line(successor), old_args);
  EXPECT_EQ(::kill(app.pid(), 0), -1);  // reaped: gone entirely

  // The new process answers on both ports and started as the first did.
  EXPECT_TRUE(wait_until([&] { return http_get(19528, "/").status == 200 && accepts(19527); })) << app.err();
  const std::string out = app.out();
  std::size_t first = out.find("Database initialized at:");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find("Database initialized at:", first + 1), std::string::npos) << out;
}

// Started hidden at login, a restart keeps it hidden; once the user has shown the window, the restart
// (after an update or a restore) shows the new process's window too.
TEST_F(UpdateRestartE2eTest, ARestartFromAVisibleWindowStartsVisible) {
  XView x;
  ASSERT_TRUE(x.ok());
  spit(ui_ / "index.html", std::string(kProbeHead) + kRepeatedRestartProbe);
  spit(ui_ / "mode.json", R"({"go":0})");
  ChildProcess& app = start_app({"--minimized", "--qv-test-arg"});
  group_ = app.pid();
  auto armed = [&](std::size_t n) { return reports("armed").size() >= n || reported("probe_failed"); };
  // The one program of the group once the one before has gone.
  auto successor_of = [&](pid_t before) {
    pid_t found = -1;
    EXPECT_TRUE(wait_until([&] {
      std::vector<pid_t> programs;
      for (pid_t p : group_members()) {
        if (read_file("/proc/" + std::to_string(p) + "/comm") == "quorvelline_app\n") programs.push_back(p);
      }
      found = programs.size() == 1 && programs.front() != before ? programs.front() : -1;
      return found > 0;
    })) << "no single successor of "
        << before;
    return found;
  };
  auto window_shown = [&](pid_t pid) {
    Window w = x.find("Quorvelline", pid);
    return w != 0 && x.viewable(w);
  };
  ASSERT_TRUE(wait_until([&] { return armed(1); })) << app.err();

  // Restarted while hidden: the new process starts hidden too.
  spit(ui_ / "mode.json", R"({"go":1})");
  ASSERT_TRUE(wait_until([&] { return armed(2); })) << app.err();
  EXPECT_FALSE(reported("probe_failed")) << read_file(data_dir() / "analytics.jsonl");
  const pid_t hidden = successor_of(app.pid());
  ASSERT_GT(hidden, 0);
  EXPECT_EQ(command_line(hidden),
            (std::vector<std::string>{app_binary().string(), "--minimized", "--qv-test-arg"}));
  std::this_thread::sleep_for(500ms);  // a window shown by mistake would be mapped by now
  EXPECT_FALSE(window_shown(hidden));

  // The user shows it (a launch from the menu), then the page restarts the app.
  ChildProcess& launcher = start_app();
  EXPECT_EQ(launcher.exit_code(), 0) << launcher.err();
  ASSERT_TRUE(wait_until([&] { return window_shown(hidden); }));
  spit(ui_ / "mode.json", R"({"go":2})");
  ASSERT_TRUE(wait_until([&] { return armed(3); })) << app.err();
  EXPECT_FALSE(reported("probe_failed")) << read_file(data_dir() / "analytics.jsonl");
  const pid_t shown = successor_of(hidden);
  ASSERT_GT(shown, 0);
  EXPECT_EQ(command_line(shown), (std::vector<std::string>{app_binary().string(), "--qv-test-arg"}));
  EXPECT_TRUE(wait_until([&] { return window_shown(shown); }));
}

TEST_F(UpdateRestartE2eTest, AnUpdateInstallsIntoTheUserPrefixAndTheRestartRunsTheNewVersion) {
  // The real app installed into a prefix of this user.
  const fs::path prefix = root_ / "opt/quorvelline";
  ASSERT_EQ(run_command("cmake --install '" + std::string(QV_BINARY_DIR) + "' --prefix '" + prefix.string() +
                        "' >/dev/null"),
            0);

  TestSigningKey key;
  TestCertificates certs(root_ / "certs");
  const std::string artifact = make_tar_gz(new_version_tree("2.0.0"));
  const fs::path www = root_ / "www";
  HttpsFileServer server(www, certs, root_ / "server");
  spit(www / "dl/quorvelline-2.0.0.tar.gz", artifact);
  json feed = {
      {"version", "2.0.0"},
      {"notes", "New things"},
      {"pub_date", "2025-06-01T12:00:00Z"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", server.base() + "/dl/quorvelline-2.0.0.tar.gz"}, {"signature", key.sign(artifact)}}}}}};
  spit(www / "software/quor-velline/latest.json", feed.dump());

  ::setenv("QUORVELLINE_UPDATE_HOST", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
  ::setenv("QUORVELLINE_UPDATE_PUBKEY", key.public_key_setting().c_str(), 1);
  ::setenv("QUORVELLINE_UPDATE_TEST_CA", certs.ca.c_str(), 1);
  ::setenv("QV_TEST_NEW_VERSION_LOG", (root_ / "new_version.log").c_str(), 1);
  write_probe(kUpdateProbe, "");

  const std::string program = (prefix / "bin/quorvelline_app").string();
  children_.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{program, "--qv-test-arg"},
                                                     root_ / "app.out", root_ / "app.err"));
  ChildProcess& app = *children_.back();
  group_ = app.pid();

  // The installed app names the host installed beside it.
  const fs::path manifest =
      root_ / "home/.config/google-chrome/NativeMessagingHosts/com.quorvelline.native_host.json";
  EXPECT_TRUE(wait_until([&] {
    return read_file(manifest).find("\"path\": \"" + (prefix / "bin/quorvelline_native_host").string() +
                                    "\"") != std::string::npos;
  })) << read_file(manifest);

  // The restarted program is the new version, started with the same arguments.
  ASSERT_TRUE(wait_until(
      [&] { return fs::exists(root_ / "new_version.log") || reported("probe_failed") || !app.running(); },
      120s))
      << app.err();
  EXPECT_FALSE(reported("probe_failed")) << read_file(data_dir() / "analytics.jsonl");
  ASSERT_TRUE(wait_until([&] { return read_file(root_ / "new_version.log") == "2.0.0 --qv-test-arg\n"; }))
      << read_file(root_ / "new_version.log");
  EXPECT_EQ(app.exit_code(), 0);

  ASSERT_EQ(reports("offer").size(), 1u);
  json offer = json::parse(reports("offer")[0]["json"].get<std::string>());
  EXPECT_EQ(offer["version"], "2.0.0");
  EXPECT_EQ(offer["currentVersion"], QV_PROJECT_VERSION);  // the version this build reports
  EXPECT_EQ(offer["body"], "New things");
  EXPECT_EQ(offer["date"], "2025-06-01T12:00:00Z");

  ASSERT_EQ(reports("installed").size(), 1u);
  json events = json::parse(reports("installed")[0]["events"].get<std::string>());
  ASSERT_GE(events.size(), 3u) << events;
  EXPECT_EQ(
      events.front(),
      json({{"data", {{"contentLength", artifact.size()}}}, {"event", "Started"}, {"rid", offer["rid"]}}));
  EXPECT_EQ(events.back(), json({{"event", "Finished"}, {"rid", offer["rid"]}}));
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, artifact.size());

  // The new tree replaced the old one whole; nothing is left beside it.
  EXPECT_EQ(read_file(prefix / "bin/quorvelline_app").substr(0, 9), "#!/bin/sh");
  EXPECT_FALSE(fs::exists(prefix / "share/icons"));
  std::vector<std::string> beside;
  for (auto& e : fs::directory_iterator(prefix.parent_path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"quorvelline"});
  EXPECT_EQ(server.requests(), "/software/quor-velline/latest.json\n/dl/quorvelline-2.0.0.tar.gz\n");
}

TEST_F(UpdateRestartE2eTest, AnUpdateFeedWithoutAUsableKeyStopsTheStart) {
  struct Case {
    const char* key;
    const char* message;
  };
  const Case cases[] = {
      {"", "Failed to setup app: The update public key is not configured\n"},
      {"bm90IGEga2V5", "Failed to setup app: The update public key is not a public-key file\n"}};
  ::setenv("QUORVELLINE_UPDATE_HOST", "127.0.0.1:9", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ::setenv("QUORVELLINE_UPDATE_PUBKEY", c.key, 1);
    ChildProcess& app = start_app();
    EXPECT_EQ(app.exit_code(), 101);
    EXPECT_NE(app.err().find(c.message), std::string::npos) << app.err();
    EXPECT_EQ(app.out(), "");
    EXPECT_FALSE(fs::exists(data_dir() / "quorvelline.db"));
  }
}

}  // namespace
}  // namespace quorvelline::testing
