#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>

namespace quorvelline::log {

using Level = spdlog::level::level_enum;

inline constexpr const char* kLogFilterVariable = "QUORVELLINE_LOG";
// Whether the level is coloured: "always", "never", or "auto" (the default: only on a terminal).
inline constexpr const char* kLogStyleVariable = "QUORVELLINE_LOG_STYLE";

// A parsed filter such as "info,quorvelline_app_lib::http_server=debug". A directive applies to every
// target that starts with its name; the longest matching name wins, a later one on a tie.
struct LogFilter {
  Level default_level = Level::info;
  std::vector<std::pair<std::string, Level>> directives;

  Level level_for(std::string_view target) const;
};

// Directives are separated by commas: "level" sets the default, "target=level" one target, and a bare
// "target" turns everything on for it. Levels: off, error, warn, info, debug, trace, any letter case.
// Directives that do not parse are skipped and described in *problems when given.
LogFilter parse_log_filter(std::string_view spec, Level default_level,
                           std::vector<std::string>* problems = nullptr);

// The console output for a style value ("always", "never", anything else automatic) writing to file.
spdlog::sink_ptr make_console_sink(std::FILE* file, std::string_view style);

// Logs to standard error, filtered by QUORVELLINE_LOG and coloured as QUORVELLINE_LOG_STYLE says;
// default_level covers targets the variable does not name (info for the desktop app, error for the native
// host). May be called again; loggers handed out earlier follow the new settings.
void init_logging(Level default_level);

// The same with an explicit filter text and sink, for tests and tools.
void init_logging_with(Level default_level, std::string_view filter_spec, spdlog::sink_ptr sink);

// The logger of one target, a module path such as "quorvelline_app_lib::http_server". Loggers are
// shared and cheap to keep; before init_logging they write to standard error at level info.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace quorvelline::log
