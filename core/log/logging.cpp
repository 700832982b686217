/*
 * Hands out named spdlog loggers from one never-destroyed registry and sets each logger's level
 * from a parsed filter. All loggers share one distributing sink, so init_logging_with can swap the
 * output for every logger at once. Under the registry mutex it also replaces the filter and
 * re-levels the existing loggers. init_logging feeds it the environment's filter and colour style.
 * logger creates loggers on demand and installs a plain standard-error output if no init has run.
 */
#include "core/log/logging.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "core/text/text.h"

namespace quorvelline::log {

namespace {

// Matches whole level names in any letter case; "error" maps to spdlog's err. Anything else yields
// nullopt, which the parser treats as a target name or a fault.
std::optional<Level> parse_level(std::string_view s) {
  std::string lower = text::to_lower_ascii(s);
  if (lower == "off") return Level::off;
  if (lower == "error") return Level::err;
  if (lower == "warn") return Level::warn;
  if (lower == "info") return Level::info;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return std::nullopt;
}

struct Registry {
  std::mutex mutex;
  LogFilter filter;
  // Every logger writes through this one sink, so re-initialising swaps the output for all of them.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  // std::less<> lets find take a string_view without building a std::string first.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  bool output_set = false;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers may be used during exit
  return *r;
}

void set_output(Registry& r, spdlog::sink_ptr out) {
  // Time stamps are UTC with milliseconds; %^ and %$ bracket the level name, the span a colour
  // sink paints.
  out->set_formatter(std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n] %v",
                                                                 spdlog::pattern_time_type::utc));
  r.sink->set_sinks({std::move(out)});
  r.output_set = true;
}

}  // namespace

Level LogFilter::level_for(std::string_view target) const {
  Level level = default_level;
  std::size_t best = 0;
  bool found = false;
  for (const auto& [name, lvl] : directives) {
    // substr stops at the target's end, so this is a prefix test by characters, not by path
    // segments: "app" also covers "apple". The >= lets a later directive of equal length win.
    // Example: with a=debug and a::b=warn, target a::b::c gets warn, a::x gets debug, and b gets
    // the default.
    if (target.substr(0, name.size()) == name && (!found || name.size() >= best)) {
      level = lvl;
      best = name.size();
      found = true;
    }
  }
  return level;
}

LogFilter parse_log_filter(std::string_view spec, Level default_level, std::vector<std::string>* problems) {
  LogFilter filter;
  filter.default_level = default_level;
  auto problem = [&](std::string_view part) {
    if (problems) problems->push_back("invalid logging spec '" + std::string(part) + "', ignoring it");
  };
  std::size_t pos = 0;
  // The <= visits the text after the last comma once, and an empty spec once; empty parts such as
  // those from ",," are skipped.
  while (pos <= spec.size()) {
    std::size_t comma = spec.find(',', pos);
    if (comma == std::string_view::npos) comma = spec.size();
    std::string_view part = text::trim(spec.substr(pos, comma - pos));
    pos = comma + 1;
    if (part.empty()) continue;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        filter.default_level = *level;
      } else {
        filter.directives.emplace_back(std::string(part), Level::trace);
      }
      continue;
    }
    std::string_view name = text::trim(part.substr(0, eq));
    std::optional<Level> level = parse_level(text::trim(part.substr(eq + 1)));
    // A second '=' invalidates the part, as does an unknown level, e.g. "a=b=info" or "a=loud"; an
    // empty name, as in "=warn", sets the default.
    if (!level || part.find('=', eq + 1) != std::string_view::npos) {
      problem(part);
      continue;
    }
    if (name.empty()) {
      filter.default_level = *level;
    } else {
      filter.directives.emplace_back(std::string(name), *level);
    }
  }
  return filter;
}

void init_logging_with(Level default_level, std::string_view filter_spec, spdlog::sink_ptr sink) {
  std::vector<std::string> problems;
  LogFilter filter = parse_log_filter(filter_spec, default_level, &problems);
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    r.filter = std::move(filter);
    set_output(r, std::move(sink));
    // Loggers made before this call keep their objects, so their levels are recomputed here
    // against the new filter.
    for (auto& [target, lg] : r.loggers) lg->set_level(r.filter.level_for(target));
  }
  // The filter itself may be what silences warnings, so its problems go straight to standard error.
  for (const std::string& p : problems) fmt::print(stderr, "warning: {}\n", p);
}

spdlog::sink_ptr make_console_sink(std::FILE* file, std::string_view style) {
  const std::string lower = text::to_lower_ascii(style);
  const spdlog::color_mode mode = lower == "always"  ? spdlog::color_mode::always
                                  : lower == "never" ? spdlog::color_mode::never
                                                     : spdlog::color_mode::automatic;
  return std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(file, mode);
}

void init_logging(Level default_level) {
  const char* spec = std::getenv(kLogFilterVariable);
  const char* style = std::getenv(kLogStyleVariable);
  init_logging_with(default_level, spec ? spec : "", make_console_sink(stderr, style ? style : "auto"));
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  // The first logger requested before any init installs this fallback; a later init replaces it
  // through the shared sink.
  if (!r.output_set) set_output(r, std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
  auto lg = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  lg->set_level(r.filter.level_for(target));
  r.loggers.emplace(std::string(target), lg);
  return lg;
}

}  // namespace quorvelline::log
