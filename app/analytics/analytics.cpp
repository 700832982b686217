/*
 * Records usage events sent by the page. track_event checks each event, shapes it into one compact
 * JSON line and queues it under mutex_. A single worker thread, started in the constructor, takes
 * lines off the queue one at a time. With the lock released, it either posts each line to the
 * configured endpoint or appends it to a local file that is turned over at a size limit. The
 * destructor sets stopping_ and joins the worker, which empties the queue before it returns.
 * add_analytics_operation puts track_event on the page's command dispatcher.
 */
#include "app/analytics/analytics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/update/fetch.h"
#include "core/json/writer.h"
#include "core/log/logging.h"
#include "core/time/timestamp.h"

namespace quorvelline::analytics {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Events wait here while the worker is busy; beyond this many the newest are dropped.
constexpr std::size_t kMaxQueued = 256;
// The local file is turned over once it reaches this size, keeping one older file.
constexpr std::uintmax_t kMaxFileBytes = 1u << 20;

auto analytics_log() { return log::logger("quorvelline_app_lib::analytics"); }

// Keeps only the string, number and boolean members of an object, dropping null, arrays and nested
// objects. A null or non-object props gives {}. For example, {"theme":"dark","n":2,"x":[1]} keeps
// {"theme":"dark","n":2}.
nlohmann::json scalar_props(const nlohmann::json* props) {
  nlohmann::json kept = nlohmann::json::object();
  if (props == nullptr || !props->is_object()) return kept;
  for (const auto& [key, value] : props->items()) {
    if (value.is_string() || value.is_number() || value.is_boolean()) kept[key] = value;
  }
  return kept;
}

void append_line(const fs::path& dir, const std::string& line) {
  const fs::path file = dir / kEventsFileName;
  std::error_code ec;
  // When it fails, file_size reports the largest uintmax_t, so ec must also be clear. A full file
  // is renamed to analytics.jsonl.1, replacing any older one, and the open below then starts a new
  // file.
  if (fs::file_size(file, ec) >= kMaxFileBytes && !ec) fs::rename(file, fs::path(file) += ".1", ec);
  // The file is opened again for each line, so a rotation takes effect at the very next event; a
  // new file is readable and writable by its owner only.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    analytics_log()->warn("Cannot record a usage event in {}: {}", file.string(), std::strerror(errno));
    return;
  }
  const std::string text = line + "\n";
  // One write per line: O_APPEND keeps lines whole.
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    analytics_log()->warn("Cannot record a usage event in {}: {}", file.string(), std::strerror(errno));
  }
  ::close(fd);
}

}  // namespace

Analytics::Analytics(AnalyticsSettings settings) : settings_(std::move(settings)) {
  worker_ = std::thread([this] { run(); });
}

Analytics::~Analytics() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ is set under the lock so the worker cannot miss it between testing its predicate
    // and starting to wait.
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

bool Analytics::sends() const {
  // A key that would split the header line counts as no key.
  return !settings_.endpoint.empty() && !settings_.app_key.empty() &&
         settings_.app_key.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

tl::expected<void, std::string> Analytics::track_event(std::string_view name, const nlohmann::json* props) {
  if (name.empty()) return tl::unexpected(std::string("analytics.track_event needs the event's name"));
  nlohmann::json event = {
      {"name", name}, {"props", scalar_props(props)}, {"timestamp", timeutil::now_rfc3339()}};
  // The version is added only to events that are posted, not to those written locally.
  if (sends()) event["appVersion"] = settings_.app_version;
  {
    std::lock_guard lock(mutex_);
    // A full queue is not an error. With 256 lines waiting, the 257th event is dropped and the
    // caller still gets success.
    if (queue_.size() >= kMaxQueued) {
      analytics_log()->debug("Dropped the usage event {}: too many waiting", name);
      return {};
    }
    queue_.push_back(json::dump_compact(event));
  }
  wake_.notify_one();
  return {};
}

void Analytics::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    // The worker wakes for new work or for shutdown. Once stopping_ is set it keeps taking lines
    // until the queue is empty and only then returns, so the destructor's join waits for
    // everything already queued.
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while recording, so track_event never waits on the disk or the network.
    lock.unlock();
    record(line);
    lock.lock();
  }
}

void Analytics::record(const std::string& line) {
  if (!sends()) {
    append_line(settings_.data_dir, line);
    return;
  }
  update::FetchOptions options;
  // Plain http endpoints are accepted as well as https.
  options.https_only = false;
  options.connect_timeout = 5s;
  options.total_timeout = 10s;
  options.max_bytes = 64 * 1024;
  options.headers = {"App-Key: " + settings_.app_key};
  auto sent = update::post_json(settings_.endpoint, line, options);
  // Transport failures and non-2xx answers are only logged at debug. The line is neither written
  // locally nor retried.
  if (!sent) {
    analytics_log()->debug("Usage event not sent: {}", sent.error());
  } else if (sent->status < 200 || sent->status >= 300) {
    analytics_log()->debug("Usage event not taken: {}", update::status_text(sent->status));
  }
}

void add_analytics_operation(commands::Dispatcher& dispatcher, std::shared_ptr<Analytics> analytics) {
  dispatcher.set_operation(
      "analytics.track_event", [analytics](const commands::Payload& payload, commands::Responder out) {
        const nlohmann::json* name = payload.member("name");
        auto queued = analytics->track_event(
            name != nullptr && name->is_string() ? name->get_ref<const std::string&>() : "",
            payload.member("props"));
        if (!queued) return out.reject_text(queued.error());
        out.resolve("null");
      });
}

}  // namespace quorvelline::analytics
