/*
 * SetUp makes a temporary folder with a data subfolder; a test may adjust its settings and then
 * call start, which builds the AI services and hands them to start_with. start_with binds on port
 * 0, runs the server on its own thread and connects a RawClient to the chosen port. Retry waits
 * are recorded in waits_ instead of slept. TearDown closes the client, stops and joins the server,
 * then deletes the folder. The shared database is held in static members, so it outlives single
 * tests.
 */
#pragma once

// An API server on 127.0.0.1, port 0, whose AI services use a fresh data directory, an in-memory
// credential store (unless a test brings another) and short chat timeouts. The server has no
// database unless the suite opened one (open_shared_db), which then serves all of its tests.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/http/ai_services.h"
#include "app/http/start.h"
#include "core/secrets/memory_credential_store.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/app/http/raw_client.h"

namespace quorvelline::testing {

class AiApiFixture : public ::testing::Test {
 protected:
  static std::filesystem::path make_temp_dir() {
    // mkdtemp fills in XXXXXX in place and creates the folder; on failure the empty path is
    // returned, which SetUp asserts against.
    char dir_template[] = "/tmp/qv_ai_api_test_XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) return {};
    return dir_template;
  }

  // For suites whose routes read the database: one keyed file for the whole suite.
  static void open_shared_db() {
    // The ASSERTs in this void function return only from it, leaving shared_db_ null when opening
    // or initialising fails.
    db_dir_ = make_temp_dir();
    auto conn = store::open_encrypted_db(db_dir_ / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    shared_db_ = std::make_shared<store::DbState>(std::move(*conn));
  }
  static void close_shared_db() {
    // Drops the fixture's reference to the database before its folder is deleted.
    shared_db_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(db_dir_, ignored);
  }

  void SetUp() override {
    dir_ = make_temp_dir();
    ASSERT_FALSE(dir_.empty());
    data_dir_ = dir_ / "data";
    std::filesystem::create_directory(data_dir_);
  }

  // Starts the server; tests may first change data_dir_, credentials_ or limits_.
  void start() {
    handle_ = std::make_shared<http::AppHandle>();
    handle_->ai = http::make_ai_services(data_dir_, credentials_);
    // The connect timeout is fixed; the total timeout comes from chat_total_timeout_, which a test
    // can lower before start.
    handle_->ai->chat_timeouts.connect = std::chrono::milliseconds(5'000);
    handle_->ai->chat_timeouts.total = chat_total_timeout_;
    // Records each wait instead of sleeping, so retry tests run fast and can check the waits asked
    // for. The mutex guards waits_ between this callback and waits().
    handle_->ai->retry_sleep = [this](std::chrono::milliseconds wait) {
      std::lock_guard lock(waits_mutex_);
      waits_.push_back(wait);
    };
    start_with(handle_);
  }

  void start_with(std::shared_ptr<http::AppHandle> handle) {
    // shared_db_ is null unless open_shared_db ran; the token is shared as an immutable string.
    http::ApiState state{std::move(handle), shared_db_, std::make_shared<const std::string>(token_)};
    // Port 0 lets the system choose; the real port is read back for the client.
    auto server = http::ApiServer::bind(state, 0, limits_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    port_ = server_->port();
    // run blocks until stop is called; its result is checked on the server thread.
    thread_ = std::thread([this] { EXPECT_TRUE(server_->run()); });
    client_ = std::make_unique<RawClient>(port_);
  }

  // The server must be stopped and its thread joined before server_ is reset, because that thread
  // uses server_.
  void TearDown() override {
    client_.reset();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string request_text(std::string_view method, std::string_view target, std::string_view body) const {
    std::vector<std::string> headers = {"X-API-Token: " + token_};
    // Only POST requests declare a JSON body type; every request carries the token.
    if (method == "POST") headers.push_back("Content-Type: application/json");
    return make_request(method, target, port_, headers, body);
  }

  RawResponse call(std::string_view method, std::string_view target, std::string_view body = {}) {
    return client_->request(request_text(method, target, body));
  }
  RawResponse get(std::string_view target) { return call("GET", target); }
  RawResponse post(std::string_view target, std::string_view body) { return call("POST", target, body); }

  std::filesystem::path settings_file() const { return data_dir_ / "ai_config.json"; }
  std::string read_settings_file() const {
    std::ifstream in(settings_file(), std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  nlohmann::json settings_json() const { return nlohmann::json::parse(read_settings_file()); }
  void write_settings_file(std::string_view text) const {
    std::ofstream out(settings_file(), std::ios::binary | std::ios::trunc);
    out << text;
  }

  std::vector<std::chrono::milliseconds> waits() {
    std::lock_guard lock(waits_mutex_);
    return waits_;
  }

  static inline std::filesystem::path db_dir_;
  static inline std::shared_ptr<store::DbState> shared_db_;

  // 64 characters, sent as X-API-Token with every request.
  std::string token_ = std::string(64, 'c');
  std::filesystem::path dir_;
  std::filesystem::path data_dir_;
  std::shared_ptr<secrets::MemoryCredentialStore> memory_credentials_ =
      std::make_shared<secrets::MemoryCredentialStore>();
  // Defaults to the in-memory store; a derived fixture may replace it before start.
  std::shared_ptr<secrets::CredentialStore> credentials_ = memory_credentials_;
  std::chrono::milliseconds chat_total_timeout_{10'000};
  http::ServerLimits limits_;
  std::shared_ptr<http::AppHandle> handle_;
  std::unique_ptr<http::ApiServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::unique_ptr<RawClient> client_;
  std::mutex waits_mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

}  // namespace quorvelline::testing
