#pragma once

// An in-process API server on 127.0.0.1, port 0, over a fresh encrypted database in a temporary
// directory. Opening a keyed file is slow, so one server serves a whole test.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/http/start.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/app/http/raw_client.h"

namespace quorvelline::testing {

class ApiServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/qv_api_test_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    auto conn = store::open_encrypted_db(dir_ / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    store::create_read_indexes(*conn);  // as the app builds them after its start
    db_ = std::make_shared<store::DbState>(std::move(*conn));
    if (readers_ > 0) {
      db_->open_readers(dir_ / "quorvelline.db", readers_);
      ASSERT_EQ(db_->wait_for_readers(), readers_);
    }
    http::ApiState state{std::make_shared<http::AppHandle>(), db_,
                         std::make_shared<const std::string>(token_)};
    auto server = http::ApiServer::bind(state, 0);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    port_ = server_->port();
    thread_ = std::thread([this] { EXPECT_TRUE(server_->run()); });
    client_ = std::make_unique<RawClient>(port_);
  }

  void TearDown() override {
    client_.reset();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    db_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // One request with the token over the fixture's keep-alive connection.
  RawResponse call(std::string_view method, std::string_view target, std::string_view body = {}) {
    std::vector<std::string> headers = {"X-API-Token: " + token_};
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    return client_->request(make_request(method, target, port_, headers, body), method == "HEAD");
  }

  static nlohmann::json parse(const RawResponse& res) { return nlohmann::json::parse(res.body); }

  // Reader connections for the GET routes, as the app has them; without, reads share the writer.
  int readers_ = 0;
  std::string token_ = std::string(32, 'a') + std::string(32, 'f');
  std::filesystem::path dir_;
  std::shared_ptr<store::DbState> db_;
  std::unique_ptr<http::ApiServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::unique_ptr<RawClient> client_;
};

}  // namespace quorvelline::testing
