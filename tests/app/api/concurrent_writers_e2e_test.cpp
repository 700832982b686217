// The native host (a fresh process for each save, as Chrome starts it) and several HTTP clients of the
// headless server write to one database at the same time. Every write that was acknowledged must be
// in the file afterwards, and no answer may report the database as locked.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/api/headless_process.h"
#include "tests/app/http/raw_client.h"
#include "tests/host/ai/host_process.h"

namespace quorvelline {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::make_request;
using testing::RawClient;
using testing::start_headless_server;

constexpr const char* kPassphrase = "concurrent_writers_passphrase";
constexpr int kHostLoops = 2;  // hosts started side by side, as two extension pages may do
constexpr int kHostSavesPerLoop = 10;
constexpr int kHostSaves = kHostLoops * kHostSavesPerLoop;
constexpr int kClients = 4;
constexpr int kMinWritesPerClient = 25;
constexpr int kMaxWritesPerClient = 20000;  // only a bound: clients write as long as the hosts do

// Runs a program to its end and answers its standard output.
std::string run_capture(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0];
  return text;
}

class ConcurrentWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    char dir_template[] = "/tmp/qv_writers_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    data_ = dir_ / "share" / "com.quorvelline.app";
    ::setenv("QUORVELLINE_DB_PASSPHRASE", kPassphrase, 1);
    ASSERT_NO_FATAL_FAILURE(start_headless_server(data_, token_, server_, port_));
  }

  void TearDown() override {
    stop_server();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void stop_server() {
    if (server_ <= 0) return;
    ::kill(server_, SIGTERM);
    int status = 0;
    ::waitpid(server_, &status, 0);
    server_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // One save through a host started for it alone; the id when the host answered success.
  std::optional<std::string> host_save(int n, std::string& failure) {
    const std::map<std::string, std::string> env = {
        {"HOME", dir_.string()},
        {"XDG_DATA_HOME", (dir_ / "share").string()},
        {"PATH", "/usr/bin:/bin"},
        {"QUORVELLINE_DB_PASSPHRASE", kPassphrase},
        // A port nobody listens on: there is no desktop app to tell.
        {"QUORVELLINE_NOTIFY_PORTS", "1"},
    };
    host::ai::testing::HostProcess host(dir_ / ("host-" + std::to_string(n) + ".err"), env);
    json reply = host.ask({{"action", "saveBookmark"},
                           {"url", "https://host.example/" + std::to_string(n)},
                           {"title", "Host " + std::to_string(n)},
                           {"tags", {"shared", "host"}}});
    host.finish();
    if (reply.is_object() && reply.value("success", false) && reply.contains("bookmark"))
      return reply["bookmark"]["id"].get<std::string>();
    failure = reply.dump();
    return std::nullopt;
  }

  std::string token_ = std::string(64, 'c');
  fs::path dir_;
  fs::path data_;
  pid_t server_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(ConcurrentWriters, NothingAcknowledgedIsLostAndNothingIsLocked) {
  std::mutex mutex;
  std::map<std::string, std::string> acknowledged;  // id -> the title it must have at the end
  std::vector<std::string> failures;
  std::atomic<bool> host_done{false};
  std::atomic<int> renames{0};

  auto record_failure = [&](std::string what) {
    std::lock_guard lock(mutex);
    failures.push_back(std::move(what));
  };

  std::atomic<int> host_loops_done{0};
  std::vector<std::thread> hosts;
  for (int h = 0; h < kHostLoops; ++h) {
    hosts.emplace_back([&, h] {
      for (int i = h * kHostSavesPerLoop; i < (h + 1) * kHostSavesPerLoop; ++i) {
        std::string failure;
        if (auto id = host_save(i, failure)) {
          std::lock_guard lock(mutex);
          acknowledged[*id] = "Host " + std::to_string(i);
        } else {
          record_failure("host save " + std::to_string(i) + ": " + failure);
        }
      }
      if (++host_loops_done == kHostLoops) host_done = true;
    });
  }

  // Each client creates bookmarks with tags and renames every fifth one it made, until the host is
  // through and it has written its minimum.
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      RawClient client(port_);
      const std::vector<std::string> headers = {"X-API-Token: " + token_, "Content-Type: application/json"};
      for (int i = 0; i < kMaxWritesPerClient && (i < kMinWritesPerClient || !host_done); ++i) {
        const std::string url = "https://api.example/" + std::to_string(c) + "/" + std::to_string(i);
        json body = {{"title", "Api " + std::to_string(i)},
                     {"url", url},
                     {"isFolder", false},
                     {"tags", {"shared", "client-" + std::to_string(c)}}};
        auto res = client.request(make_request("POST", "/api/bookmarks", port_, headers, body.dump()));
        if (res.status != 201) {
          record_failure("create " + url + ": " + std::to_string(res.status) + " " + res.body);
          continue;
        }
        const std::string id = json::parse(res.body)["id"];
        std::string title = "Api " + std::to_string(i);
        if (i % 5 == 0) {
          title += " renamed";
          auto patched = client.request(
              make_request("PATCH", "/api/bookmarks/" + id, port_, headers, json{{"title", title}}.dump()));
          if (patched.status != 200) {
            record_failure("rename " + id + ": " + std::to_string(patched.status) + " " + patched.body);
            title = "Api " + std::to_string(i);
          } else {
            ++renames;
          }
        }
        std::lock_guard lock(mutex);
        acknowledged[id] = title;
      }
    });
  }
  for (auto& t : hosts) t.join();
  for (auto& t : clients) t.join();

  for (const auto& f : failures) ADD_FAILURE() << f;
  for (int i = 0; i < kHostSaves; ++i) {
    std::ifstream err(dir_ / ("host-" + std::to_string(i) + ".err"));
    std::stringstream text;
    text << err.rdbuf();
    EXPECT_EQ(text.str().find("database is locked"), std::string::npos) << text.str();
  }

  // What the file holds once the server has ended, read by a program of its own.
  stop_server();
  const std::string rows =
      run_capture({std::string(QV_BINARY_DIR) + "/tests/tools/qv_dbtool", "sql",
                   (data_ / "quorvelline.db").string(), "SELECT id, title FROM bookmarks"});
  std::map<std::string, std::string> stored;
  std::istringstream lines(rows);
  for (std::string line; std::getline(lines, line);) {
    auto tab = line.find('\t');
    if (tab != std::string::npos) stored[line.substr(0, tab)] = line.substr(tab + 1);
  }
  int lost = 0;
  for (const auto& [id, title] : acknowledged) {
    auto it = stored.find(id);
    if (it == stored.end() || it->second != title) {
      ++lost;
      ADD_FAILURE() << "acknowledged write missing: " << id << " " << title;
    }
  }
  std::printf(
      "concurrent writers: %zu bookmarks (%d saved by %d host processes) and %d renames checked, %d lost, "
      "%zu failed requests\n",
      acknowledged.size(),
      kHostSaves -
          static_cast<int>(std::count_if(failures.begin(), failures.end(),
                                         [](const std::string& f) { return f.rfind("host", 0) == 0; })),
      kHostSaves, renames.load(), lost, failures.size());
  EXPECT_EQ(lost, 0);
  EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(kHostSaves + kClients * kMinWritesPerClient));
}

}  // namespace
}  // namespace quorvelline
