// quorvelline_headless_server --data-dir DIR --token TOKEN [--port N] [--threads N]
//                             [--credentials memory|keyring] [--import-file FILE] [--backup-dir DIR]
//
// Opens (or creates) DIR/quorvelline.db, serves the API and the pages on 127.0.0.1:N (0 picks a free
// port) and prints the bound port alone on the first line of standard output. SIGINT or SIGTERM stop it.
// The AI settings live in DIR/ai_config.json; the service key in memory unless --credentials keyring
// picks the Secret Service, so test runs leave the user's keyring alone.
// While it serves, --import-file imports the bookmark file into the default space as the desktop
// window's import command does, then prints "import: " and the result; --backup-dir makes backups
// into that directory one after another, as the app's scheduler and the backup command do, printing
// "backup: " and the path of each. Process tests kill it in the middle of either.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/backup/backup.h"
#include "app/commands/import_commands.h"
#include "app/http/ai_services.h"
#include "app/http/start.h"
#include "core/json/writer.h"
#include "core/log/logging.h"
#include "core/paths/paths.h"
#include "core/secrets/memory_credential_store.h"
#include "core/secrets/secret_service_store.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "core/store/sql.h"

namespace {

int usage(const char* why) {
  std::cerr << why
            << "\nusage: quorvelline_headless_server --data-dir DIR --token TOKEN [--port N] [--threads N]"
               " [--credentials memory|keyring] [--import-file FILE] [--backup-dir DIR]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvelline;
  std::string data_dir;
  std::string token;
  long port = 0;
  long threads = 4;
  std::string credentials = "memory";
  std::string import_file;
  std::string backup_dir;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage("missing value");
    std::string_view value = argv[++i];
    if (arg == "--data-dir") {
      data_dir = value;
    } else if (arg == "--token") {
      token = value;
    } else if (arg == "--port") {
      port = std::strtol(std::string(value).c_str(), nullptr, 10);
    } else if (arg == "--threads") {
      threads = std::strtol(std::string(value).c_str(), nullptr, 10);
    } else if (arg == "--credentials") {
      credentials = value;
    } else if (arg == "--import-file") {
      import_file = value;
    } else if (arg == "--backup-dir") {
      backup_dir = value;
    } else {
      return usage("unknown argument");
    }
  }
  if (data_dir.empty() || token.empty()) return usage("--data-dir and --token are required");
  if (port < 0 || port > 65535 || threads < 1 || threads > 64) return usage("bad --port or --threads");
  if (credentials != "memory" && credentials != "keyring") return usage("bad --credentials");

  log::init_logging(log::Level::info);

  // Signals are taken by one waiting thread, so stopping needs nothing async-signal-safe.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  if (auto ec = paths::create_data_dir(data_dir)) {
    std::cerr << "Failed to create app data dir: " << ec.message() << "\n";
    return 1;
  }
  auto conn = store::open_encrypted_db(std::filesystem::path(data_dir) / paths::kDbFileName);
  if (!conn) {
    std::cerr << "Failed to open database: " << conn.error().message << "\n";
    return 1;
  }
  if (auto ok = store::init_db(*conn); !ok) {
    std::cerr << "Failed to initialize database: " << ok.error().message << "\n";
    return 1;
  }
  auto app_handle = std::make_shared<http::AppHandle>();
  std::shared_ptr<secrets::CredentialStore> credential_store;
  if (credentials == "keyring") {
    credential_store = std::make_shared<secrets::SecretServiceStore>();
  } else {
    credential_store = std::make_shared<secrets::MemoryCredentialStore>();
  }
  app_handle->ai = http::make_ai_services(data_dir, std::move(credential_store));
  auto db = std::make_shared<store::DbState>(std::move(*conn));
  db->open_readers(std::filesystem::path(data_dir) / paths::kDbFileName, http::kReadConnections,
                   store::read_index_statements());
  http::ApiState state{app_handle, db, std::make_shared<const std::string>(token)};
  http::ServerLimits limits;
  limits.threads = static_cast<unsigned>(threads);
  auto server = http::ApiServer::bind(state, static_cast<std::uint16_t>(port), limits);
  if (!server) {
    std::cerr << "Failed to bind HTTP server to 127.0.0.1:" << port << ": " << server.error() << "\n";
    return 1;
  }
  std::cout << (*server)->port() << std::endl;

  // Work besides the requests; these threads end with the process.
  if (!import_file.empty()) {
    std::thread([db = state.db, import_file] {
      auto space = db->with([](store::Connection& c) {
        return c.query_value<std::string>("SELECT id FROM spaces WHERE is_default = 1");
      });
      if (!space) {
        std::cout << "import: " << space.error().message << std::endl;
        return;
      }
      commands::AppContext app;
      auto result = commands::import_bookmarks_from_file(app, *db, import_file, {}, *space);
      std::cout << "import: "
                << (result ? json::dump_compact(transfer::to_json(*result)) : result.error().message)
                << std::endl;
    }).detach();
  }
  if (!backup_dir.empty()) {
    std::thread([db = state.db, backup_dir] {
      // One second apart in name, so that no two backups want the same file.
      auto when = backup::Clock::now();
      for (;;) {
        when += std::chrono::seconds(1);
        auto made = backup::perform_backup(*db, backup_dir, when);
        std::cout << "backup: " << (made ? *made->backupPath : made.error().message) << std::endl;
      }
    }).detach();
  }

  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    signalled = true;
    (*server)->stop();
  });
  auto served = (*server)->run();
  // run() returns without a signal only on a serving error; wake the waiting thread so it can end.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  if (!served) {
    std::cerr << "HTTP server error: " << served.error() << "\n";
    return 1;
  }
  return 0;
}
