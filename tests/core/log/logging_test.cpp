/*
 * Tests log filtering and output: parse_log_filter turns a comma-separated directive spec into a
 * filter whose level_for picks the level for a target, init_logging_with installs a default level,
 * spec and sink, and logger returns a shared logger per name. Loggers obtained before
 * initialisation follow a later init, and a re-init swaps both filter and sink. make_console_sink
 * adds colour by a style word.
 */
#include "core/log/logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <regex>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

namespace quorvelline::log {
namespace {

TEST(LogFilterParse, LevelsForTargets) {
  struct Case {
    std::string spec;
    Level default_level;
    std::string target;
    Level expected;
  };
  // A bare level applies to every target and is case-insensitive; a target's level comes from the
  // longest matching name prefix, falling back to the bare level, or to the default when there is
  // none.
  const Case cases[] = {
      {"", Level::info, "quorvelline_app_lib::http_server", Level::info},
      {"", Level::err, "quorvelline_native_host", Level::err},
      {"debug", Level::info, "anything", Level::debug},
      {"WARN", Level::info, "anything", Level::warn},
      {"off", Level::info, "anything", Level::off},
      {"info,quorvelline_app_lib::http_server=debug", Level::err, "quorvelline_app_lib::http_server",
       Level::debug},
      {"info,quorvelline_app_lib::http_server=debug", Level::err, "quorvelline_app_lib::tray", Level::info},
      {"quorvelline_app_lib::http_server=debug", Level::err, "quorvelline_app_lib::tray", Level::err},
      // Prefix match, longest name wins whatever the order.
      {"quorvelline_app_lib::http_server=trace,quorvelline_app_lib=warn", Level::info,
       "quorvelline_app_lib::http_server::cors", Level::trace},
      {"quorvelline_app_lib=warn,quorvelline_app_lib::http_server=trace", Level::info,
       "quorvelline_app_lib::backup", Level::warn},
      // Later directive wins on the same name; a bare target means everything.
      {"a=warn,a=debug", Level::info, "a", Level::debug},
      {"quorvelline_native_host", Level::err, "quorvelline_native_host", Level::trace},
      // Spaces around parts are ignored; empty parts are skipped.
      {" info , a = error ,,", Level::trace, "a", Level::err},
      {"=debug", Level::info, "x", Level::debug},
      // Bad directives are skipped, the rest still applies.
      {"a=loud,info", Level::err, "a", Level::info},
      {"a=debug=x,b=debug", Level::err, "a", Level::err},
      {"warning", Level::info, "x", Level::info},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.spec + "' for " + c.target);
    EXPECT_EQ(parse_log_filter(c.spec, c.default_level).level_for(c.target), c.expected);
  }
}

TEST(LogFilterParse, ReportsSkippedDirectives) {
  std::vector<std::string> problems;
  parse_log_filter("a=loud,info,b=debug=x,warning", Level::info, &problems);
  // Only the two malformed directives are reported; info and the bare target warning are valid.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "invalid logging spec 'a=loud', ignoring it");
  EXPECT_EQ(problems[1], "invalid logging spec 'b=debug=x', ignoring it");
}

TEST(Logging, LoggersFollowTheFilterAndReinitialisation) {
  // Created before any init, yet it still obeys the filter installed below.
  auto early = logger("qv_test::early");

  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  // With warn for everything else, http gets debug while the longer http::noisy prefix turns it
  // off.
  init_logging_with(Level::info, "warn,qv_test::http=debug,qv_test::http::noisy=off", sink);

  logger("qv_test::http")->debug("request {}", 1);
  logger("qv_test::http::noisy")->error("hidden");
  logger("qv_test::other")->info("hidden");
  logger("qv_test::other")->warn("shown {}", "w");
  early->info("hidden");
  early->error("early error");
  // The same name yields the same logger object.
  EXPECT_EQ(logger("qv_test::http"), logger("qv_test::http"));

  std::string text = out.str();
  EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
  // The timestamp is in UTC with milliseconds and a Z suffix, then the level and the target, in
  // brackets.
  std::regex line(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z debug qv_test::http\] request 1\n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
  // The warn level is printed as "warning".
  EXPECT_NE(text.find("warning qv_test::other] shown w\n"), std::string::npos) << text;
  EXPECT_NE(text.find("error qv_test::early] early error\n"), std::string::npos) << text;

  std::ostringstream out2;
  // An empty spec falls back to the given default, info, so the early logger's info now shows and
  // http's debug is hidden.
  init_logging_with(Level::info, "", std::make_shared<spdlog::sinks::ostream_sink_mt>(out2));
  early->info("now shown");
  logger("qv_test::http")->debug("now hidden");
  EXPECT_NE(out2.str().find("early] now shown"), std::string::npos) << out2.str();
  EXPECT_EQ(out2.str().find("now hidden"), std::string::npos);
  // The first sink receives nothing after re-init.
  EXPECT_EQ(out.str(), text);
}

TEST(LogStyle, ColoursOnlyWhenAskedOrOnATerminal) {
  struct Case {
    std::string style;
    bool coloured;
  };
  // A file is no terminal, so "auto" (and anything unknown) writes plain lines.
  const Case cases[] = {{"always", true}, {"Always", true}, {"never", false},
                        {"auto", false},  {"", false},      {"sometimes", false}};
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    init_logging_with(Level::info, "", make_console_sink(file, c.style));
    logger("qv_test::style")->warn("styled {}", c.style);
    std::fflush(file);
    std::rewind(file);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    // The sink holding this FILE is replaced before the file is closed.
    init_logging_with(Level::info, "", std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cerr));
    std::fclose(file);
    EXPECT_EQ(text.find('\033') != std::string::npos, c.coloured) << c.style << ": " << text;
    // When coloured, the level word ends with the reset sequence; when plain, it is preceded by a
    // space.
    const std::string level = c.coloured ? "warning\033[m" : " warning";
    EXPECT_NE(text.find(level + " qv_test::style] styled " + c.style + "\n"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quorvelline::log
