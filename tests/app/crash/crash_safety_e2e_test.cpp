// Crash safety: the headless server is killed (SIGKILL) at random moments while clients write to it
// over HTTP, while it imports a bookmark file and while it makes backups. After each kill the
// database must pass its integrity check and hold every write the server acknowledged; an import
// is all there or not at all; every file that lists as a backup is a whole database.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/backup/backup.h"
#include "core/store/db.h"
#include "core/store/sql.h"
#include "tests/app/http/raw_client.h"
#include "tests/tools/bookmark_files.h"

namespace quorvelline {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The headless server as a child process in its own process group, its output in a file.
class Server {
 public:
  Server(const fs::path& data, const std::string& token, const fs::path& out,
         const std::vector<std::string>& extra = {})
      : out_(out) {
    std::vector<std::string> args = {
        std::string(QV_BINARY_DIR) + "/tests/tools/headless_server/quorvelline_headless_server",
        "--data-dir",
        data.string(),
        "--token",
        token,
        "--port",
        "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(fd, STDOUT_FILENO);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // so a kill() right away still finds the group
    // The port is the first line; opening the store takes a key derivation.
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      const std::string text = read_text(out_);
      if (const auto nl = text.find('\n'); nl != std::string::npos) {
        port_ = static_cast<std::uint16_t>(std::stoi(text.substr(0, nl)));
        return;
      }
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  ~Server() { kill(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string output() const { return read_text(out_); }
  void kill() {
    if (pid_ <= 0) return;
    if (::kill(-pid_, SIGKILL) != 0) ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// One request on its own connection; nothing when the server is gone.
std::optional<testing::RawResponse> call(std::uint16_t port, const std::string& token,
                                         const std::string& method, const std::string& target,
                                         const std::string& body) {
  try {
    testing::RawClient client(port);
    return client.request(testing::make_request(
        method, target, port, {"X-API-Token: " + token, "Content-Type: application/json"}, body));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// What the clients were told was stored: each bookmark's title version and its tag.
struct Acknowledged {
  std::mutex mutex;
  std::map<std::string, int> version;  // bookmark id -> highest acknowledged title version
  std::size_t writes = 0;              // acknowledged creates and updates
};

// A client that creates tagged bookmarks and renames some of them until the server stops answering.
void write_until_refused(std::uint16_t port, const std::string& token, const std::string& name,
                         Acknowledged& acked) {
  std::vector<std::string> mine;
  for (int i = 0;; ++i) {
    if (i % 3 == 2 && !mine.empty()) {
      const std::string& id = mine[static_cast<std::size_t>(i) % mine.size()];
      int next = 0;
      {
        std::lock_guard lock(acked.mutex);
        next = acked.version[id] + 1;
      }
      auto res = call(port, token, "PATCH", "/api/bookmarks/" + id,
                      json{{"title", id + " v" + std::to_string(next)}}.dump());
      if (!res || res->status != 200) return;
      std::lock_guard lock(acked.mutex);
      acked.version[id] = std::max(acked.version[id], next);
      ++acked.writes;
      continue;
    }
    auto res = call(port, token, "POST", "/api/bookmarks",
                    json{{"title", "created"},
                         {"url", "https://example.com/" + name + "/" + std::to_string(i)},
                         {"isFolder", false},
                         {"tags", {"crash-" + name}}}
                        .dump());
    if (!res || res->status != 201) return;
    const std::string id = json::parse(res->body)["id"];
    mine.push_back(id);
    std::lock_guard lock(acked.mutex);
    acked.version[id] = std::max(acked.version[id], 0);
    ++acked.writes;
  }
}

std::string integrity(store::Connection& db) {
  auto r = db.query_value<std::string>("PRAGMA integrity_check");
  return r ? *r : r.error().message;
}

// A bookmark file of `folders` folders holding `per_folder` links each, titled "<tag> <n>".
std::string bookmark_file(const std::string& tag, int folders, int per_folder) {
  std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<DL><p>\n";
  for (int f = 0; f < folders; ++f) {
    html += "<DT><H3>" + tag + " folder " + std::to_string(f) + "</H3>\n<DL><p>\n";
    for (int l = 0; l < per_folder; ++l) {
      const std::string n = std::to_string(f * per_folder + l);
      html += "<DT><A HREF=\"https://import.example/" + n + "\" ADD_DATE=\"1700000000\">" + tag + " " + n +
              "</A>\n";
    }
    html += "</DL><p>\n";
  }
  return html + "</DL><p>\n";
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/qv_crash_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    // The store's trace goes to the data directory under this root, not the user's.
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  const std::string token_ = std::string(64, 'c');
};

TEST_F(CrashSafety, KillsDuringWritesImportsAndBackupsLoseNothingAcknowledged) {
  const fs::path data = dir_ / "data";
  const fs::path backups = dir_ / "backups";
  constexpr int kRounds = 9;
  constexpr int kClients = 4;
  constexpr int kFolders = 40;
  constexpr int kPerFolder = 50;
  std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
  Acknowledged acked;
  int kills = 0, imports_cut = 0, imports_whole = 0, backups_checked = 0, backups_cut = 0;
  std::size_t lost = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Rounds take turns: writes alone, writes during an import, writes during backups.
    std::vector<std::string> extra;
    const std::string import_tag = "import" + std::to_string(round);
    if (round % 3 == 1) {
      const fs::path file = dir_ / (import_tag + ".html");
      std::ofstream(file, std::ios::binary) << bookmark_file(import_tag, kFolders, kPerFolder);
      extra = {"--import-file", file.string()};
    } else if (round % 3 == 2) {
      extra = {"--backup-dir", backups.string()};
    }
    Server server(data, token_, dir_ / ("server" + std::to_string(round) + ".out"), extra);
    ASSERT_NE(server.port(), 0) << server.output();

    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back(write_until_refused, server.port(), token_,
                           std::to_string(round) + "-" + std::to_string(c), std::ref(acked));
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 1500)(random)));
    server.kill();
    ++kills;
    for (std::thread& t : clients) t.join();
    const std::string output = server.output();

    auto db = store::open_encrypted_db(data / "quorvelline.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_EQ(integrity(*db), "ok");
    {
      std::lock_guard lock(acked.mutex);
      for (const auto& [id, version] : acked.version) {
        auto title = db->query_opt("SELECT title FROM bookmarks WHERE id = ?1", {id},
                                   [](const store::Row& r) { return r.get<std::string>(0); });
        ASSERT_TRUE(title) << title.error().message;
        if (!*title) {
          ++lost;
          ADD_FAILURE() << "acknowledged bookmark " << id << " is gone";
          continue;
        }
        const std::string& t = **title;
        const int stored = t == "created" ? 0 : std::stoi(t.substr(t.rfind(" v") + 2));
        if (stored < version) {
          ++lost;
          ADD_FAILURE() << "acknowledged rename of " << id << " to v" << version << " is gone: " << t;
        }
        auto tagged = db->query_value<std::int64_t>(
            "SELECT COUNT(*) FROM bookmark_tags bt JOIN tags t ON t.id = bt.tag_id WHERE bt.bookmark_id = ?1 "
            "AND t.name LIKE 'crash-%'",
            {id});
        EXPECT_EQ(tagged, Result<std::int64_t>(1)) << id;
      }
    }
    if (round % 3 == 1) {
      auto imported = db->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks WHERE title LIKE ?1",
                                                    {import_tag + " %"});
      ASSERT_TRUE(imported);
      const bool reported = output.find("import: {\"success\":true") != std::string::npos;
      // One transaction: every item of the file or none, and all of them once reported.
      const std::int64_t whole = kFolders * kPerFolder + kFolders;
      EXPECT_TRUE(*imported == 0 || *imported == whole) << *imported;
      if (reported) {
        EXPECT_EQ(*imported, whole);
      }
      ++(*imported == whole ? imports_whole : imports_cut);
    }
    if (round % 3 == 2) {
      // Names as the backup list picks them; an interrupted backup may leave only a ".part" file.
      std::vector<fs::path> listed;
      if (fs::exists(backups)) {
        for (const auto& entry : fs::directory_iterator(backups)) {
          const std::string name = entry.path().filename().string();
          if (name.ends_with(".part")) ++backups_cut;
          if (name.starts_with(backup::kBackupPrefix) && name.ends_with(backup::kBackupExtension))
            listed.push_back(entry.path());
        }
      }
      // The newest ones, the last of them made just before the kill (opening each costs a key
      // derivation, so not all of them).
      std::sort(listed.rbegin(), listed.rend());
      if (listed.size() > 3) listed.resize(3);
      for (const fs::path& file : listed) {
        auto copy = store::open_encrypted_db(file);
        ASSERT_TRUE(copy);
        EXPECT_EQ(integrity(*copy), "ok") << file;
        EXPECT_TRUE(copy->query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks")) << file;
        ++backups_checked;
      }
      std::error_code ignored;
      fs::remove_all(backups, ignored);
    }
  }

  std::size_t writes = 0;
  {
    std::lock_guard lock(acked.mutex);
    writes = acked.writes;
  }
  EXPECT_EQ(lost, 0u);
  EXPECT_GT(writes, 0u);
  RecordProperty("kills", kills);
  RecordProperty("acknowledged_writes_checked", static_cast<int>(writes));
  RecordProperty("lost_writes", static_cast<int>(lost));
  std::printf(
      "crash safety: %d kills survived, %zu acknowledged writes checked, %zu lost; imports cut %d, whole %d; "
      "%d backups checked whole, %d cut short left unlisted\n",
      kills, writes, lost, imports_cut, imports_whole, backups_checked, backups_cut);
}

// The peak resident memory of a process, in MiB, from its status.
double peak_mib(pid_t pid) {
  std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

// Files crafted to crash the reader, keep it busy for minutes or exhaust memory are read or refused
// with a clear error while the server goes on answering, within a few hundred MB.
TEST_F(CrashSafety, HostileBookmarkFilesAreRefusedWhileTheServerGoesOn) {
  struct Case {
    const char* name;
    std::string html;
    std::string answer;
  };
  std::string spans = "<DL><DT><A HREF='u'>";
  for (int i = 0; i < 400'000; ++i) spans += "<span>";
  std::string deep = "<DL><p>";
  for (int i = 0; i < 100'000; ++i) deep += "<DT><H3>f</H3><DL><p>";
  std::string divs = "<DL><DT><A HREF='u'>u</A></DL>";
  for (int i = 0; i < 300'000; ++i) divs += "<div>";
  std::string attributes = "<DL><DT><A HREF='u'";
  for (int i = 0; i < 300'000; ++i) attributes += " a" + std::to_string(i);
  const std::string read_one = R"(import: {"success":true,"bookmarksCount":1,)";
  const std::string too_complex = "import: Bookmark file is too large or too complex to read";
  std::string select = "<DL><DT><A HREF='u'>u</A><select>";
  for (int i = 0; i < 400'000; ++i) select += "<div>";
  const Case cases[] = {
      // Nested 400,000 deep, but built in a second: read, without recursing down the tree.
      {"spans", spans + "x</A></DL>", read_one},
      {"deep", deep, "import: Bookmark folders are nested more than 512 levels deep"},
      // Each div makes the parser search its whole stack: stopped at its time budget.
      {"divs", divs, too_complex},
      // Each attribute's name is compared with every earlier one of its tag.
      {"attributes", attributes + ">u</A></DL>", too_complex},
      // Tags the parser ignores in a select.
      {"select", select, read_one},
      // Copies of formatting elements without end: stopped at the parser's memory budget.
      {"formatting", test_tools::reopened_formatting_file(20'000), too_complex},
      {"formatting-large", test_tools::reopened_formatting_file(990'000), too_complex},
      {"broken", "<table><svg><title><![CDATA[<li>]]>--!>",
       "import: Bookmark file holds broken markup that the HTML reader cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / (std::string(c.name) + ".html");
    std::ofstream(file, std::ios::binary) << c.html;
    Server server(dir_ / "data", token_, dir_ / (std::string(c.name) + ".out"),
                  {"--import-file", file.string()});
    ASSERT_NE(server.port(), 0) << server.output();
    const auto started = std::chrono::steady_clock::now();
    bool answered = false;
    auto slowest = std::chrono::milliseconds(0);
    int requests = 0;
    // The API answers while the file is read.
    for (auto end = started + 120s; !answered && std::chrono::steady_clock::now() < end;) {
      const auto asked = std::chrono::steady_clock::now();
      const auto spaces = call(server.port(), token_, "GET", "/api/spaces", "");
      ASSERT_TRUE(spaces) << "the server is gone: " << server.output();
      EXPECT_EQ(spaces->status, 200);
      ++requests;
      slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - asked));
      answered = server.output().find("import: ") != std::string::npos;
      if (!answered) std::this_thread::sleep_for(20ms);
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_NE(server.output().find(c.answer), std::string::npos) << server.output();
    EXPECT_LT(slowest, 5s);
    const double peak = peak_mib(server.pid());
    EXPECT_LT(peak, 768) << "MiB at the peak";
    const auto after = call(server.port(), token_, "GET", "/api/spaces", "");
    ASSERT_TRUE(after) << "the server is gone";
    EXPECT_EQ(after->status, 200);
    std::printf(
        "%s: answered within %lld ms of the server's start, %d requests answered meanwhile (slowest %lld "
        "ms), "
        "peak %.0f MiB\n",
        c.name, static_cast<long long>(took.count()), requests, static_cast<long long>(slowest.count()),
        peak);
  }
}

}  // namespace
}  // namespace quorvelline
