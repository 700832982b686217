// fake_chat_server [--script FILE] [--record FILE] [--watch-stdin]
//
// Prints the port it listens on (127.0.0.1) as one line, then serves until it receives SIGTERM
// or SIGINT, or, with --watch-stdin, until standard input closes (so it dies with its
// parent). The script is a JSON object:
//   {"replies": [{"status": 429, "body": "...", "delayMs": 0, "drop": false}, ...],
//    "default": {"status": 200, "body": "..."}}
// Without "default" the server answers a chat completion with the content "OK". With --record,
// each request is appended to FILE as one JSON line {"method","path","headers":[[n,v]...],"body"}.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace {

using quorvelline::testing::ScriptedReply;

ScriptedReply reply_from(const nlohmann::json& j) {
  ScriptedReply r;
  r.status = j.value("status", 200);
  r.body = j.contains("body") ? j["body"].get<std::string>()
                              : quorvelline::testing::FakeChatServer::completion_body("OK");
  r.delay = std::chrono::milliseconds(j.value("delayMs", 0));
  r.drop_connection = j.value("drop", false);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script_path, record_path;
  bool watch_stdin = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else if (arg == "--record" && i + 1 < argc) {
      record_path = argv[++i];
    } else if (arg == "--watch-stdin") {
      watch_stdin = true;
    } else {
      std::cerr << "usage: fake_chat_server [--script FILE] [--record FILE] [--watch-stdin]\n";
      return 2;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // inherited by the server's threads

  quorvelline::testing::FakeChatServer server;
  if (!script_path.empty()) {
    std::ifstream in(script_path);
    const auto script = nlohmann::json::parse(in, nullptr, false);
    if (!script.is_object()) {
      std::cerr << "fake_chat_server: the script is not a JSON object\n";
      return 2;
    }
    for (const auto& r : script.value("replies", nlohmann::json::array())) server.push(reply_from(r));
    if (script.contains("default")) server.set_default(reply_from(script["default"]));
  }
  std::mutex record_mutex;
  if (!record_path.empty()) {
    server.set_observer([&](const quorvelline::testing::RecordedRequest& req) {
      nlohmann::json line{
          {"method", req.method}, {"path", req.path}, {"headers", req.headers}, {"body", req.body}};
      std::lock_guard lock(record_mutex);
      std::ofstream out(record_path, std::ios::app);
      out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    });
  }
  std::cout << server.port() << std::endl;

  for (;;) {
    timespec tick{0, 100'000'000};
    siginfo_t info;
    if (sigtimedwait(&signals, &info, &tick) > 0) break;
    if (!watch_stdin) continue;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      char c;
      if (::read(STDIN_FILENO, &c, 1) <= 0) break;
    }
  }
  server.stop();
  return 0;
}
