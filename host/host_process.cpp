#include "host/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <fmt/format.h>

#include "core/log/debug_log.h"
#include "core/log/fatal.h"
#include "core/log/logging.h"
#include "core/paths/paths.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"
#include "host/ai/actions.h"
#include "host/dispatcher.h"
#include "host/host_store.h"
#include "host/messaging.h"
#include "host/notify.h"

namespace quorvelline::host {

namespace {

constexpr std::string_view kTarget = "quorvelline_native_host";
constexpr const char* kStartLogName = "native_host.log";

// Keeps fd 1 for frames only: the frame stream moves to a private descriptor and fd 1 becomes
// a copy of stderr, so a stray print from any library cannot corrupt the protocol.
int take_frame_output() {
  int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return fd;
}

void write_start_banner() {
  auto dir = paths::find_app_data_dir_for_env(false);
  if (!dir) log::fatal("Failed to get data dir");
  // The directory is made later by the store path step; before that the banner is skipped. The
  // browser starts the host for each message, so the file is rotated like the trace.
  log::append_to_log_file(*dir / kStartLogName,
                          fmt::format("\n=== Native Host 启动: {} ===\n", timeutil::now_rfc3339()),
                          log::kTraceLogRotateBytes);
}

// A request that reads or writes the store is answered on the file at the store path now, which
// no restore replaces until the request is done with it; the others never touch a connection.
NativeResponse answer(HostStore& store, ai::AiServices& ai_services, NativeRequest request) {
  if (!uses_store(request)) {
    store::Connection none;
    return handle_request(none, ai_services, std::move(request));
  }
  auto use = store.use();
  if (!use) return respond::error(use.error().message);
  return handle_request(use->db(), ai_services, std::move(request), [&use] { use->release(); });
}

}  // namespace

int run_native_host() {
  const int frame_out = take_frame_output();
  // Writing to a browser that went away must be an ordinary write error.
  ::signal(SIGPIPE, SIG_IGN);
  // The data directory, the store and its companion files, and the logs are private.
  ::umask(077);

  log::init_logging(log::Level::err);
  auto logger = log::logger(kTarget);
  write_start_banner();

  auto store = HostStore::open(paths::get_db_path_for_env(false));
  if (!store) log::fatal(store.error().message);
  logger->info("Native Host started in {} mode, DB path: {}", "PROD",
               text::debug_str(store->path().string()));

  auto ai_services = ai::make_ai_services(paths::get_app_data_dir_for_env(false));
  const auto ports = notify_ports_from_env();
  FrameReader input(STDIN_FILENO);
  while (true) {
    auto request = read_message(input);
    if (!request) {
      if (request.error().kind == IoErrorKind::UnexpectedEof) {
        logger->info("Connection closed by Chrome");
      } else {
        logger->error("Failed to read message: {}", request.error().text);
      }
      break;
    }

    NativeResponse response = answer(*store, ai_services, std::move(*request));
    if (response.success && response.bookmark) {
      // The desktop app hears of the bookmark before the browser gets its answer.
      (void)notify_desktop_app("bookmark_added", ports);
    }
    if (auto written = write_message(frame_out, response); !written) {
      logger->error("Failed to write response: {}", written.error().text);
      break;
    }
  }
  logger->flush();
  return 0;
}

}  // namespace quorvelline::host
