// Drives the real quorvelline_native_host through pipes, as the browser does.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store/db.h"
#include "core/store/spaces.h"
#include "tests/host/ai/host_process.h"
#include "tests/host/native_host/loopback_listener.h"

namespace quorvelline::host {
namespace {

namespace fs = std::filesystem;
using ai::testing::frame;
using nlohmann::json;

// Four bytes of `n` in the machine's byte order and no body: a bare length prefix.
std::string length_only(std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof n); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One running host with its stdin and stdout as pipes and its stderr in a file of its own.
class HostProcess : public ai::testing::HostProcess {
 public:
  // Delegates so the stderr path is computed once and passed both to the base and to `err_path_`,
  // since a member cannot be named before the base is built.
  HostProcess(const fs::path& home, const std::map<std::string, std::string>& extra_env)
      : HostProcess(next_stderr_path(home), home, extra_env) {}

  int wait() { return finish(); }
  std::string stderr_text() const { return read_file(err_path_); }

 private:
  HostProcess(fs::path err_path, const fs::path& home, const std::map<std::string, std::string>& extra_env)
      : ai::testing::HostProcess(err_path, env_for(home, extra_env)), err_path_(std::move(err_path)) {}

  static fs::path next_stderr_path(const fs::path& home) {
    // A process-wide counter gives each host started from one home its own stderr file. The
    // counter is not synchronised, so hosts are started from one thread only.
    static int n = 0;
    return home / ("host-stderr-" + std::to_string(++n) + ".txt");
  }
  static std::map<std::string, std::string> env_for(const fs::path& home,
                                                    const std::map<std::string, std::string>& extra_env) {
    std::map<std::string, std::string> env = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / "share").string()},
        {"PATH", "/usr/bin:/bin"},
        {"QUORVELLINE_LOG", "info"},
    };
    // A caller's entry replaces a fixed one with the same key, so a test can override `HOME` or
    // the log level.
    for (const auto& [k, v] : extra_env) env[k] = v;
    return env;
  }

  fs::path err_path_;
};

// A port with no listener, so a test never notifies a desktop app running on this machine.
std::string no_listener_port() { return std::to_string(testing::closed_port()); }

class NativeHostProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A host that dies early must fail the test, not kill it.
    ::signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/qv-host-e2e-XXXXXX";
    home_ = new fs::path(::mkdtemp(tmpl));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*home_);
    delete home_;
  }

  struct Run {
    std::string out;
    std::string err;
    int status;
  };
  static Run run_once(const std::string& input, std::map<std::string, std::string> env = {}) {
    // `emplace` keeps any notify ports the caller already set and otherwise points the host at a
    // closed port.
    env.emplace("QUORVELLINE_NOTIFY_PORTS", no_listener_port());
    HostProcess host(*home_, env);
    host.send(input);
    // Closing stdin lets the host see end of input. `rest_of_output` can then read until the host
    // closes stdout.
    host.close_input();
    std::string out = host.rest_of_output();
    int status = host.wait();
    return {out, host.stderr_text(), status};
  }

  static inline fs::path* home_ = nullptr;
};

const std::string kPing = R"({"action":"ping"})";
// 47 bytes long, which `PingBytesAreExact` checks through the length prefix.
const std::string kPong = R"({"success":true,"message":"pong","isDev":false})";

TEST_F(NativeHostProcess, FramingAndEndings) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
    std::string log_line;  // a line stderr must contain
  };
  // Every ending exits with status 0, and stderr tells a clean close apart from a read error. A
  // zero length prefix ends reading like end of input, so the ping after it gets no answer. Two
  // bytes of a prefix count as a close. One byte over the 1048576 limit is refused before the body
  // is read. The action name is case-sensitive, text after the JSON value is rejected, white space
  // after it is accepted, and unknown members are ignored.
  const std::vector<Case> cases = {
      // Each test starts on a new store, so this first start also migrates it: its progress lines must
      // stay off the frame stream.
      {"ping", frame(kPing), frame(kPong), "Connection closed by Chrome"},
      {"empty input", "", "", "Connection closed by Chrome"},
      {"two frames in one write", frame(kPing) + frame(kPing), frame(kPong) + frame(kPong),
       "Connection closed by Chrome"},
      {"zero length ends like end of input", frame(kPing) + length_only(0) + frame(kPing), frame(kPong),
       "Connection closed by Chrome"},
      {"half a length prefix", std::string("\x11\x00", 2), "", "Connection closed by Chrome"},
      {"length over the limit", length_only(1048577) + kPing, "",
       "Failed to read message: Message too large: 1048577 bytes"},
      {"unknown action", frame(R"({"action":"Ping"})"), "", "Failed to read message: "},
      {"broken JSON after an answered ping", frame(kPing) + frame(R"({"action":)"), frame(kPong),
       "Failed to read message: "},
      {"text after the value", frame(R"({"action":"ping"} x)"), "", "Failed to read message: "},
      {"white space after the value", frame("{\"action\":\"ping\"}\r\n "), frame(kPong),
       "Connection closed by Chrome"},
      {"extra members of ping are ignored", frame(R"({"x":[1],"action":"ping"})"), frame(kPong),
       "Connection closed by Chrome"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run r = run_once(c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.output);
    EXPECT_NE(r.err.find(c.log_line), std::string::npos) << r.err;
  }
}

TEST_F(NativeHostProcess, ABrowserThatStoppedReadingEndsTheHost) {
  HostProcess host(*home_, {{"QUORVELLINE_NOTIFY_PORTS", no_listener_port()}});
  // With the read end of stdout closed, writing the pong fails with EPIPE instead of killing the
  // host. The host logs the failure and still exits 0.
  host.close_output();
  host.send(frame(kPing));
  EXPECT_EQ(host.wait(), 0);
  EXPECT_NE(host.stderr_text().find("Failed to write response: Broken pipe"), std::string::npos)
      << host.stderr_text();
}

TEST_F(NativeHostProcess, PingBytesAreExact) {
  Run r = run_once(frame(kPing));
  // The prefix is 47 in little-endian order, which is the length of `kPong`. The literal assumes a
  // little-endian machine.
  EXPECT_EQ(r.out.substr(0, 4), std::string("\x2f\x00\x00\x00", 4));
  EXPECT_EQ(r.out.size(), 4u + 47u);
}

TEST_F(NativeHostProcess, LargestFrameIsReadAndAnswered) {
  // A ping padded with white space to exactly the limit.
  std::string body = kPing + std::string(1048576 - kPing.size(), ' ');
  Run r = run_once(frame(body));
  EXPECT_EQ(r.out, frame(kPong));
}

TEST_F(NativeHostProcess, UnreadableRequestsEndTheHostWithTheReadersText) {
  // Missing or mistyped members, duplicate members including a duplicate action, and a body that
  // is not an object all end the host without a reply. Each case exits 0 and logs "Failed to read
  // message: ".
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"missing required member", R"({"action":"saveBookmark","url":"https://a.example/"})"},
      {"wrong member type", R"({"action":"checkUrl","url":5})"},
      {"duplicate member", R"({"action":"checkUrl","url":"a","url":"a"})"},
      {"duplicate action", R"({"action":"ping","action":"ping"})"},
      {"tags not a list", R"({"action":"saveBookmark","url":"u","title":"t","tags":"a"})"},
      {"not an object", R"(["ping"])"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    Run r = run_once(frame(body));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Failed to read message: "), std::string::npos) << r.err;
  }
}

TEST_F(NativeHostProcess, SavedBookmarkIsAnnouncedBeforeTheReply) {
  testing::LoopbackListener app;
  // The listener's port comes after a closed one, so the notification still has to arrive with the
  // first port refusing.
  HostProcess host(*home_,
                   {{"QUORVELLINE_NOTIFY_PORTS", no_listener_port() + "," + std::to_string(app.port())}});

  host.send(frame(R"({"action":"getSpaces"})"));
  json spaces = host.read_reply();
  ASSERT_EQ(spaces["success"], true) << spaces.dump();
  ASSERT_FALSE(spaces["spaces"].empty());
  const std::string default_space = spaces["spaces"][0]["id"];

  host.send(frame(R"({"action":"saveBookmark","url":"https://a.example/","title":"A","tags":["x","y"],)"
                  R"("ogImage":"data:image/png;base64,AA","spaceId":"no-such-space"})"));
  json saved = host.read_reply();
  ASSERT_EQ(saved["success"], true) << saved.dump();
  EXPECT_EQ(saved["message"], "Bookmark saved successfully");
  EXPECT_EQ(saved["bookmark"]["url"], "https://a.example/");
  EXPECT_EQ(saved["bookmark"]["screenshot"], "data:image/png;base64,AA");
  EXPECT_EQ(saved["bookmark"]["tags"].size(), 2u);
  // The reply has arrived, so the notification must already be waiting.
  auto note = app.take();
  ASSERT_TRUE(note);
  EXPECT_TRUE(
      std::regex_match(*note, std::regex(R"re(\{"timestamp":"[^"]+\+00:00","type":"bookmark_added"\})re")))
      << *note;

  // A failed save sends nothing.
  host.send(frame(R"({"action":"saveBookmark","url":"https://b.example/","title":"B","parentId":"nope"})"));
  json failed = host.read_reply();
  EXPECT_EQ(failed, json::parse(R"({"success":false,"message":"Parent folder not found"})"));
  EXPECT_FALSE(app.take());

  // The bookmark landed in the default space; other actions send nothing either.
  host.send(frame(R"({"action":"checkUrl","url":"https://a.example/"})"));
  EXPECT_EQ(host.read_reply(), json::parse(R"({"success":true,"message":"URL exists","exists":true})"));
  // URL lookup is exact, so the host "A.example" in upper case is not found. An empty `spaceId`
  // resolves to the default space.
  host.send(frame(R"({"action":"checkUrl","url":"https://A.example/","spaceId":""})"));
  EXPECT_EQ(host.read_reply(), json::parse(R"({"success":true,"message":"URL not found","exists":false})"));

  host.send(frame(R"({"action":"createFolder","title":"Reading"})"));
  json folder = host.read_reply();
  ASSERT_EQ(folder["success"], true) << folder.dump();
  EXPECT_EQ(folder["createdFolder"]["parentId"], nullptr);
  EXPECT_EQ(folder["createdFolder"]["title"], "Reading");
  // The folder takes sort order 1, after the bookmark saved at the top level.
  EXPECT_EQ(folder["createdFolder"]["sortOrder"], 1) << "placed after the saved bookmark";

  host.send(frame(R"({"action":"saveBookmark","url":"https://c.example/","title":"C","parentId":")" +
                  folder["createdFolder"]["id"].get<std::string>() + R"("})"));
  ASSERT_EQ(host.read_reply()["success"], true);
  // A save into a folder is announced just as a top-level save is.
  EXPECT_TRUE(app.take());

  host.send(frame(R"({"action":"getFolders","spaceId":")" + default_space + R"("})"));
  json folders = host.read_reply();
  ASSERT_EQ(folders["folders"].size(), 1u) << folders.dump();
  EXPECT_EQ(folders["folders"][0], folder["createdFolder"]);

  host.send(frame(R"({"action":"getTags"})"));
  json tags = host.read_reply();
  ASSERT_EQ(tags["success"], true) << tags.dump();
  EXPECT_EQ(tags["tags"].size(), 2u);

  host.send(frame(R"({"action":"getAiTagsConfig"})"));
  // The store has no saved AI tags config, and the reply still carries `maxTags` 3.
  EXPECT_EQ(host.read_reply()["aiTagsConfig"]["maxTags"], 3);
  EXPECT_FALSE(app.take());

  EXPECT_EQ(host.wait(), 0);
  const std::string err = host.stderr_text();
  // The unknown space id of the first save is logged as a fallback to the default space.
  EXPECT_NE(err.find("Space ID 'no-such-space' not found in database, falling back to default space"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("og_image=true"), std::string::npos) << err;
}

TEST_F(NativeHostProcess, KeepsItsFilesPrivateAndWritesTheStartBanner) {
  char tmpl[] = "/tmp/qv-host-first-XXXXXX";
  // A fresh home, apart from the suite's, so the first start really creates the directory and the
  // store.
  const fs::path home = ::mkdtemp(tmpl);
  const fs::path dir = home / "share" / "com.quorvelline.app";
  auto run = [&](const std::string& request) {
    HostProcess host(home, {{"QUORVELLINE_NOTIFY_PORTS", no_listener_port()}});
    host.send(frame(request));
    EXPECT_EQ(host.read_reply()["success"], true);
    return host.wait();
  };
  ASSERT_EQ(run(kPing), 0);
  // The very first start has no directory yet when the banner is due.
  EXPECT_FALSE(fs::exists(dir / "native_host.log"));
  // Resolving the space writes trace lines to debug.log.
  ASSERT_EQ(run(R"({"action":"getTags"})"), 0);
  const std::string banner = read_file(dir / "native_host.log");
  // The regex must match the whole file. It therefore holds exactly one banner, the one from the
  // second start.
  EXPECT_TRUE(std::regex_match(
      banner, std::regex("\n=== Native Host 启动: \\d{4}-\\d\\d-\\d\\dT[0-9:.]+\\+00:00 ===\n")))
      << banner;

  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(dir), 0700u);
  for (const char* name : {"quorvelline.db", "native_host.log", "debug.log"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(dir / name));
    EXPECT_EQ(mode(dir / name), 0600u);
  }
  const std::string db = read_file(dir / "quorvelline.db");
  // `rfind(prefix, 0)` returns 0 only when the file begins with the plain SQLite header, so any
  // other result means the file is not a readable SQLite file.
  EXPECT_NE(db.rfind("SQLite format 3", 0), 0u) << "the store must be encrypted";

  // A store keyed with another passphrase cannot be opened: start-up fails.
  HostProcess wrong(home, {{"QUORVELLINE_DB_PASSPHRASE", "another_passphrase_of_29_char"}});
  // Start-up with a passphrase that does not open the store exits with status 101, not 0.
  EXPECT_EQ(wrong.wait(), 101);
  EXPECT_NE(wrong.stderr_text().find("Failed to initialize database: "), std::string::npos)
      << wrong.stderr_text();
  fs::remove_all(home);
}

// The browser refuses any host message over 1 MiB and then sees the host vanish: a long list
// answers a short error instead, and a stored bookmark whose echo is too long is still confirmed.
TEST_F(NativeHostProcess, AnswersStayWithinTheBrowsersLimit) {
  char tmpl[] = "/tmp/qv-host-big-XXXXXX";
  const fs::path home = ::mkdtemp(tmpl);
  const fs::path db_path = home / "share" / "com.quorvelline.app" / "quorvelline.db";
  const std::map<std::string, std::string> env = {{"QUORVELLINE_NOTIFY_PORTS", no_listener_port()}};
  {
    // The first run creates and migrates the store, so rows can be inserted directly before the
    // host that is tested starts.
    HostProcess first(home, env);  // makes and migrates the store
    ASSERT_EQ(first.ask(json::parse(kPing))["success"], true);
    ASSERT_EQ(first.wait(), 0);
  }
  constexpr int kMany = 12'000;
  {
    auto db = store::open_encrypted_db(db_path);
    ASSERT_TRUE(db) << db.error().message;
    const std::string space = store::get_default_space(*db)->id;
    auto tx = db->transaction(store::TxBehavior::Immediate);
    ASSERT_TRUE(tx);
    // Each of the 12,000 folders and tags gets a 32-digit zero-padded name. One Immediate
    // transaction keeps the bulk insert to a single commit, and the resulting lists exceed 1 MiB
    // once encoded.
    for (int i = 0; i < kMany; ++i) {
      const std::string n = fmt::format("{:032}", i);
      ASSERT_TRUE(
          db->execute("INSERT INTO bookmarks (id, title, is_folder, sort_order, space_id, created_at, "
                      "updated_at) VALUES (?1, ?2, 1, ?3, ?4, '', '')",
                      {"folder-" + n, n, i, space}));
      ASSERT_TRUE(db->execute("INSERT INTO tags (id, name, space_id, created_at) VALUES (?1, ?2, ?3, '')",
                              {"tag-" + n, n, space}));
    }
    ASSERT_TRUE(tx->commit());
  }

  testing::LoopbackListener app;
  HostProcess host(home, {{"QUORVELLINE_NOTIFY_PORTS", std::to_string(app.port())}});
  // The whole frame as sent, so its length is the one the browser checks.
  auto raw_reply = [&](const std::string& request) {
    EXPECT_TRUE(host.send(frame(request)));
    const std::string len = host.read_bytes(4);
    EXPECT_EQ(len.size(), 4u);
    std::uint32_t n = 0;
    // `min` guards a short read, and the body read is capped at 8 MiB so a bad prefix cannot ask
    // for a huge read. Parsing does not throw, so a broken body shows up in the checks instead of
    // aborting the test.
    std::memcpy(&n, len.data(), std::min<std::size_t>(4, len.size()));
    EXPECT_LE(n, 1'048'576u);
    const std::string body = host.read_bytes(std::min<std::uint32_t>(n, 8u << 20));
    EXPECT_EQ(body.size(), n);
    return json::parse(body, nullptr, false);
  };
  const std::vector<std::pair<std::string, std::string>> lists = {
      {R"({"action":"getFolders"})", "Too many folders to send to the browser: 12000 folders take "},
      {R"({"action":"getTags"})", "Too many tags to send to the browser: 12000 tags take "},
  };
  for (const auto& [request, message] : lists) {
    SCOPED_TRACE(request);
    const json reply = raw_reply(request);
    EXPECT_EQ(reply["success"], false) << reply.dump().substr(0, 300);
    // A refused list answers only `success` and `message`.
    EXPECT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply.value("message", "").rfind(message, 0), 0u) << reply.dump().substr(0, 300);
  }

  // The request fits, the echo (id, times, every other member) does not.
  const std::string url = "https://big.example/";
  const std::string save = R"({"action":"saveBookmark","url":")" + url + R"(","title":"Big","description":")";
  // The request comes to save.size() + description + 2 closing bytes = 1048576 − 40 bytes, just
  // under the limit. The echo adds an id, times and other members and goes over it, so the host
  // confirms without the bookmark.
  const std::string description(1'048'576 - save.size() - 2 - 40, 'd');
  const json saved = raw_reply(save + description + "\"}");
  EXPECT_EQ(saved, json::parse(R"({"success":true,"message":"Bookmark saved successfully"})"));
  EXPECT_TRUE(app.take()) << "the desktop app still hears of the stored bookmark";
  // The host stays up for the next request.
  EXPECT_EQ(raw_reply(R"({"action":"checkUrl","url":")" + url + R"("})")["exists"], true);
  EXPECT_EQ(host.wait(), 0);
  EXPECT_NE(host.stderr_text().find("over the browser's limit"), std::string::npos) << host.stderr_text();

  // Reopening the store shows that the description was stored in full, even though the reply left
  // it out.
  auto db = store::open_encrypted_db(db_path);
  ASSERT_TRUE(db);
  auto stored = db->query_value<std::int64_t>(
      "SELECT COUNT(*) FROM bookmarks WHERE url = ?1 AND description = ?2", {url, description});
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, 1);
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorvelline::host
