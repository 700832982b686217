#pragma once

// Usage analytics of the desktop side. The page sends
//   analytics.track_event  {"name": "theme_changed", "props": {"theme": "dark"}}  -> null
// Each event is recorded as one JSON line in the data folder, unless an endpoint and app key are
// configured: then it is posted there. Recording happens on a worker of its own, so neither a slow
// disk nor a dead endpoint ever reaches the page.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "app/commands/dispatcher.h"

namespace quorvelline::analytics {

inline constexpr std::string_view kEventsFileName = "analytics.jsonl";

struct AnalyticsSettings {
  std::filesystem::path data_dir;  // the local file's folder
  std::string endpoint;            // http(s) address; empty: events stay local
  std::string app_key;             // sent as the header App-Key
  std::string app_version;
};

class Analytics {
 public:
  explicit Analytics(AnalyticsSettings settings);
  ~Analytics();  // records what is queued, then stops
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  // Queues one event; only a missing or empty name is refused. Properties other than texts, numbers
  // and booleans are dropped.
  tl::expected<void, std::string> track_event(std::string_view name, const nlohmann::json* props);

  bool sends() const;

 private:
  void run();
  void record(const std::string& line);

  AnalyticsSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

// analytics.track_event on the page's dispatcher.
void add_analytics_operation(commands::Dispatcher& dispatcher, std::shared_ptr<Analytics> analytics);

}  // namespace quorvelline::analytics
