/*
 * `LogCapture` points the logger at an in-memory stream while it lives and can reformat the
 * captured lines. `AiCommandsTest` gives each test its own settings directory, an in-memory
 * credential store and AI services with short chat timeouts and no retry wait. These are wired
 * into a `Dispatcher` over the suite's full state, with spawned work handed to `runtime_`.
 * `configure` stores settings that point at the fake chat server through the same `set_ai_config`
 * command a client would use, and `ai_call` sends commands to this dispatcher.
 */
#pragma once

// A dispatcher whose application carries AI services of its own (a fresh settings image in a
// temporary directory, an in-memory credential store, the real transport) over the suite's database.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"
#include "app/http/ai_services.h"
#include "core/ai/settings_image.h"
#include "core/log/logging.h"
#include "core/secrets/memory_credential_store.h"
#include "core/store/db_state.h"
#include "tests/app/commands/command_harness.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::commands::testing_support {

// Collects log lines (message text only) while alive.
class LogCapture {
 public:
  LogCapture() {
    // The sink writes into `lines_`, so logging must be re-initialised before `lines_` is
    // destroyed; the destructor body does that before members are torn down.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_);
    // Only records at info and above are captured.
    log::init_logging_with(log::Level::info, "info", sink);
  }
  ~LogCapture() { log::init_logging(log::Level::info); }
  // One "<level> <message>" line per record.
  std::string text() const {
    std::istringstream in(lines_.str());
    std::string out;
    for (std::string line; std::getline(in, line);) {
      // "[<time> <level> <target>] <message>"
      const auto level_at = line.find(' ') + 1;
      const auto level_end = line.find(' ', level_at);
      // The first `] ` closes the header; brackets inside the message are kept.
      const auto message_at = line.find("] ") + 2;
      out += line.substr(level_at, level_end - level_at) + " " + line.substr(message_at) + "\n";
    }
    return out;
  }

 private:
  std::ostringstream lines_;
};

class AiCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Named `<suite>.<test>` under the suite directory, so every test starts without an
    // `ai_config.json`.
    settings_dir_ = *dir_ / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::create_directories(settings_dir_);
    credentials_ = std::make_shared<secrets::MemoryCredentialStore>();
    services_ = http::make_ai_services(settings_dir_, credentials_);
    services_->chat_timeouts = {std::chrono::milliseconds(2000), std::chrono::milliseconds(10000)};
    // Retries happen immediately, so error-path tests don't wait.
    services_->retry_sleep = [](std::chrono::milliseconds) {};
    auto app = std::make_shared<AppContext>();
    app->data_dir = settings_dir_;
    app->ai = services_;
    // Only `app` is replaced, so database commands still use the suite's database.
    ManagedState state = full_state();
    state.app = app;
    ai_dispatcher_ = std::make_unique<Dispatcher>(
        state, [this](std::function<void()> t) { runtime_.spawn(std::move(t)); });
  }

  std::filesystem::path settings_file() const { return settings_dir_ / "ai_config.json"; }

  void write_settings_file(const std::string& text) {
    std::ofstream out(settings_file(), std::ios::binary);
    out << text;
  }

  // Settings that point at the fake server, stored as the settings page would.
  void configure() {
    const nlohmann::json config = {
        {"apiUrl", server_.base_url()}, {"apiKey", "sk-cmd-test"}, {"modelName", "gpt-cmd"}};
    // A fatal failure here returns from `configure` only; the calling test carries on.
    const Answer a = call(*ai_dispatcher_, "set_ai_config", {{"config", config}});
    ASSERT_TRUE(a.ok) << a.json;
  }

  Answer ai_call(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    return call(*ai_dispatcher_, command, args);
  }

  std::filesystem::path settings_dir_;
  std::shared_ptr<secrets::MemoryCredentialStore> credentials_;
  std::shared_ptr<http::AiServices> services_;
  std::unique_ptr<Dispatcher> ai_dispatcher_;
  quorvelline::testing::FakeChatServer server_;
};

}  // namespace quorvelline::commands::testing_support
