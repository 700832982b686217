#pragma once

// The frame of a window test that drives the built UI: a home of its own, a keyed database, the
// app's API on a loopback port and the page bridge over both, as a start of the app sets them up;
// the window opens when a test asks for it.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/state.h"
#include "app/http/ai_services.h"
#include "app/http/start.h"
#include "app/shell/bridge.h"
#include "app/shell/main_window.h"
#include "app/shell/ui_assets.h"
#include "core/secrets/memory_credential_store.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/app/shell/web_view_driver.h"

namespace quorvelline::shell::testing {

class ApiWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    char dir_template[] = "/tmp/qv_window_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    root_ = dir_template;
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      std::filesystem::create_directories(root_ / var);
      ::setenv(var, (root_ / var).c_str(), 1);
    }
    ::setenv("NO_AT_BRIDGE", "1", 1);
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no usable display";

    auto conn = store::open_encrypted_db(root_ / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    db_ = std::make_shared<store::DbState>(std::move(*conn));
    token_ = std::make_shared<const std::string>(std::string(64, 't'));
    ai_ = http::make_ai_services(root_ / "ai", std::make_shared<secrets::MemoryCredentialStore>());
    auto handle = std::make_shared<http::AppHandle>();
    handle->ai = ai_;
    ASSERT_NO_FATAL_FAILURE(serve_api({handle, db_, token_}, server_, server_thread_));
    auto app = std::make_shared<commands::AppContext>();
    app->env.http_port = server_->port();
    app->data_dir = root_;
    app->ai = ai_;
    bridge_ = make_app_bridge({.app = app, .db = db_, .token = token_});
  }

  void TearDown() override {
    close_ui(window_, bridge_, server_, server_thread_);
    server_.reset();
    db_.reset();
    if (!root_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(root_, ignored);
    }
  }

  // The app's main window showing the built UI, opened once per test as application `app_id`.
  WebKitWebView* window_view(const char* app_id) {
    if (view_ == nullptr) {
      app_ = new_test_app(app_id);
      view_ = open_ui_window(app_, window_, root_, builtin_ui_files(), *bridge_);
    }
    return view_;
  }

  std::filesystem::path root_;
  std::shared_ptr<store::DbState> db_;
  std::shared_ptr<const std::string> token_;
  std::shared_ptr<http::AiServices> ai_;
  std::unique_ptr<http::ApiServer> server_;
  std::thread server_thread_;
  std::shared_ptr<Bridge> bridge_;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace quorvelline::shell::testing
