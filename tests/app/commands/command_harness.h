/*
 * Each test suite gets one temporary directory and one database, opened with open_encrypted_db and
 * initialised with init_db, in SetUpTestSuite. Both are held in static heap pointers and freed in
 * TearDownTestSuite, so every test in the suite sees rows that earlier tests left. Each test gets
 * its own two-worker runtime and a dispatcher whose spawner hands tasks to that runtime. call and
 * call_payload send one invocation through invoke_from_page and block on an Inbox until its first
 * answer arrives.
 */
#pragma once

// Runs invocations through a real dispatcher over one keyed database file shared by a test suite.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"
#include "app/commands/runtime.h"
#include "core/store/db.h"
#include "core/store/db_state.h"

namespace quorvelline::commands {

// gtest finds this overload by argument-dependent lookup, so failure messages show an Answer as
// resolve or reject followed by its JSON text.
inline void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "resolve " : "reject ") << a.json; }

namespace testing_support {

// Collects the answers one invocation gets; a correct dispatcher gives exactly one.
struct Inbox {
  std::mutex mutex;
  std::vector<Answer> answers;
  // Only the first answer sets this promise, because setting a promise a second time throws. Later
  // answers are still stored so the caller can count them.
  std::promise<void> first;
  Responder responder() {
    return Responder([this](Answer a) {
      std::lock_guard lock(mutex);
      answers.push_back(std::move(a));
      if (answers.size() == 1) first.set_value();
    });
  }
};

// Encodes text as a JSON string literal, for example str("a") gives "\"a\"", which is how
// rejection messages appear in Answer::json.
inline std::string str(std::string_view text) { return nlohmann::json(text).dump(); }
// Builds the serialized error object that structured command failures are compared against.
// nlohmann::json keeps object keys sorted, so the text always has code before message.
inline std::string err(std::string_view code, std::string_view message) {
  return nlohmann::json{{"code", code}, {"message", message}}.dump();
}

class CommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp overwrites the trailing XXXXXX in place, so after the call the array holds the path
    // of the directory it created.
    char dir_template[] = "/tmp/qv_commands_test_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = new std::filesystem::path(dir_template);
    auto conn = store::open_encrypted_db(*dir_ / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    // The state sits behind a heap-allocated shared_ptr so it lasts for the whole suite;
    // full_state hands each test a copy of that pointer.
    db_ = new std::shared_ptr<store::DbState>(std::make_shared<store::DbState>(std::move(*conn)));
  }
  static void TearDownTestSuite() {
    // The suite's pointer is released before the directory is removed, so the last owner drops the
    // connection before its file is deleted.
    delete db_;
    db_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(*dir_, ignored);
    delete dir_;
    dir_ = nullptr;
  }

  static ManagedState full_state() {
    ManagedState state;
    state.db = *db_;
    // A 64-character token of 'c', which the tests expect get_api_token to return unchanged.
    state.token = std::make_shared<const std::string>(std::string(64, 'c'));
    return state;
  }

  // Runs one invocation through the dispatcher, waiting for an asynchronous command's task.
  static Answer call(const Dispatcher& d, std::string_view name,
                     const nlohmann::json& args = nlohmann::json::object()) {
    return call_payload(d, name, Payload::from_json(args));
  }
  static Answer call_payload(const Dispatcher& d, std::string_view name, const Payload& payload) {
    Inbox inbox;
    d.invoke_from_page(name, payload, inbox.responder());
    // Allows up to 20 seconds for task-run commands. On timeout the expectation fails, answers
    // stays empty, and a default Answer is returned.
    EXPECT_EQ(inbox.first.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.answers.size(), 1u) << name;
    return inbox.answers.empty() ? Answer{} : inbox.answers.front();
  }

  // Declared before dispatcher_ so the runtime exists when the spawner captures this, and so it is
  // destroyed after the dispatcher.
  CommandRuntime runtime_{2};
  Dispatcher dispatcher_{full_state(), [this](std::function<void()> t) { runtime_.spawn(std::move(t)); }};

  static inline std::filesystem::path* dir_ = nullptr;
  static inline std::shared_ptr<store::DbState>* db_ = nullptr;
};

}  // namespace testing_support
}  // namespace quorvelline::commands
