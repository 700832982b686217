/*
 * Tests the analytics sink in three setups, each using a temporary folder of its own. Without an
 * endpoint, each accepted event becomes one JSON line in the events file. With an endpoint, events
 * are POSTed to a fake server and no file is written. With a refused endpoint, page calls still
 * succeed and nothing is kept. Page calls go through a Dispatcher whose executor runs work inline,
 * so each answer is seen immediately.
 */
#include "app/analytics/analytics.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::analytics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep concurrent runs and separate tests apart; remove_all first
    // clears anything left from an earlier run.
    dir_ = fs::temp_directory_path() / ("qv-analytics-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Parses each line on its own. A missing file gives an empty vector, because getline fails at
  // once on an unopened stream.
  std::vector<json> lines() const {
    std::ifstream in(dir_ / kEventsFileName);
    std::vector<json> out;
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  // The page's call, answered on the spot.
  static commands::Answer page_call(commands::Dispatcher& d, const json& args) {
    // The executor passed to the Dispatcher runs work inline, so the responder has already been
    // called when invoke_from_page returns; exactly one answer is expected.
    std::vector<commands::Answer> got;
    d.invoke_from_page("analytics.track_event", commands::Payload::from_json(args),
                       commands::Responder([&](commands::Answer a) { got.push_back(a); }));
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? commands::Answer{} : got.front();
  }

  fs::path dir_;
};

TEST_F(AnalyticsTest, WithoutAnEndpointEachEventIsALineInTheDataFolder) {
  {
    auto analytics = std::make_shared<Analytics>(AnalyticsSettings{.data_dir = dir_, .app_version = "1.9.5"});
    commands::Dispatcher d(commands::ManagedState{}, [](auto f) { f(); });
    add_analytics_operation(d, analytics);
    EXPECT_EQ(page_call(d, {{"name", "theme_changed"}, {"props", {{"theme", "dark"}}}}),
              (commands::Answer{true, "null"}));
    EXPECT_EQ(page_call(d, {{"name", "app_launched"}}), (commands::Answer{true, "null"}));
    // Only texts, numbers and booleans are kept.
    json props = {{"results_count", 3}, {"ok", true}};
    // A nested object and an array, which must not survive into the recorded props.
    props["nested"] = {{"a", 1}};
    props["list"] = json::array({1});
    const json mixed = {{"name", "search_performed"}, {"props", props}};
    EXPECT_EQ(page_call(d, mixed), (commands::Answer{true, "null"}));
    // No name gives a failed answer and writes no line, so four calls leave three lines.
    EXPECT_EQ(page_call(d, {{"props", {{"theme", "dark"}}}}),
              (commands::Answer{false, R"("analytics.track_event needs the event's name")"}));
  }  // the worker records what is queued before it ends

  // The block above has ended, so Analytics is destroyed and its worker has written everything
  // queued before the file is read.
  std::vector<json> got = lines();
  ASSERT_EQ(got.size(), 3u);
  for (json& line : got) {
    // The timestamp has 'T' at position 10, after a ten-character date; it is then removed because
    // its value changes from run to run.
    EXPECT_EQ(line["timestamp"].get<std::string>().find('T'), 10u) << line;
    line.erase("timestamp");
  }
  EXPECT_EQ(got[0], json({{"name", "theme_changed"}, {"props", {{"theme", "dark"}}}}));
  // An event sent without props is recorded with an empty object.
  EXPECT_EQ(got[1], json({{"name", "app_launched"}, {"props", json::object()}}));
  EXPECT_EQ(got[2], json({{"name", "search_performed"}, {"props", {{"ok", true}, {"results_count", 3}}}}));
  // The events file is readable and writable by its owner only.
  EXPECT_EQ(fs::status(dir_ / kEventsFileName).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AnalyticsTest, WithAnEndpointEventsAreSentThereAndNotKept) {
  testing::FakeChatServer server;
  server.set_default({200, "{}"});
  {
    Analytics analytics({.data_dir = dir_,
                         .endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v0/event",
                         .app_key = "A-US-0123456789",
                         .app_version = "1.9.5"});
    ASSERT_TRUE(analytics.track_event("update_available", nullptr));
    // Waits while Analytics is still alive, so the request has reached the server before the block
    // ends.
    ASSERT_TRUE(server.wait_for_requests(1, 30s));
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/v0/event");
  EXPECT_EQ(requests[0].header("App-Key"), "A-US-0123456789");
  json body = json::parse(requests[0].body);
  body.erase("timestamp");
  // The sent body carries appVersion, which the local lines in the first test do not.
  EXPECT_EQ(body, json({{"appVersion", "1.9.5"}, {"name", "update_available"}, {"props", json::object()}}));
  EXPECT_FALSE(fs::exists(dir_ / kEventsFileName));
}

TEST_F(AnalyticsTest, ADeadEndpointChangesNothingForThePage) {
  // A port that was free a moment ago: connections are refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  auto analytics = std::make_shared<Analytics>(
      AnalyticsSettings{.data_dir = dir_,
                        .endpoint = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/event",
                        .app_key = "A-US-0123456789"});
  commands::Dispatcher d(commands::ManagedState{}, [](auto f) { f(); });
  add_analytics_operation(d, analytics);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(page_call(d, {{"name", "bookmark_created"}, {"props", {{"tagCount", i}}}}),
              (commands::Answer{true, "null"}));
  }
  // Destroying the last reference ends the worker, so the failed sends are finished before the
  // check.
  analytics.reset();  // the failed sends are over; nothing was written locally either
  EXPECT_FALSE(fs::exists(dir_ / kEventsFileName));
}

}  // namespace
}  // namespace quorvelline::analytics
