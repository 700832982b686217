/*
 * Tests how an app identifier picks one of two fixed environment records and how a record prints.
 * It also tests the process-wide cell that init_env_config fills. Reading the cell before init, or
 * initializing it twice, exits with code 101, so those cases run as death tests in child
 * processes.
 */
#include "app/config/env_config.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvelline::config {
namespace {

TEST(EnvConfigTest, IdentifierSuffixChoosesTheRecord) {
  struct Case {
    std::string identifier;
    bool dev;
  };
  // Only an exact, case-sensitive trailing ".dev" selects development. "dev" without the dot,
  // ".DEV", "dev2" and a trailing dot all fall back to production, and so does an empty
  // identifier.
  const Case cases[] = {
      {"com.quorvelline.app", false},
      {"com.quorvelline.app.dev", true},
      {".dev", true},
      {"dev", false},
      {"", false},
      {"com.quorvelline.app.DEV", false},
      {"com.quorvelline.app.dev2", false},
      {"com.quorvelline.app.dev.", false},
      {"xdev", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env_config_for_identifier(c.identifier), c.dev ? kDevelopmentEnv : kProductionEnv)
        << c.identifier;
  }
}

TEST(EnvConfigTest, RecordsHoldTheirPortsAndHostNames) {
  // The extra parentheses keep the commas of the braced initializer from splitting the macro
  // arguments.
  EXPECT_EQ(kProductionEnv, (EnvConfig{false, 19527, 19528, "com.quorvelline.native_host"}));
  EXPECT_EQ(kDevelopmentEnv, (EnvConfig{true, 19529, 19530, "com.quorvelline.native_host.dev"}));
}

TEST(EnvConfigTest, DebugText) {
  EXPECT_EQ(debug_text(kDevelopmentEnv),
            "EnvConfig { is_dev: true, socket_port: 19529, http_port: 19530, native_host_name: "
            "\"com.quorvelline.native_host.dev\" }");
}

// The cell is process-wide, so each case runs in a child process of its own.
using EnvConfigDeathTest = ::testing::Test;

TEST_F(EnvConfigDeathTest, ReadBeforeInitIsFatal) {
  EXPECT_EXIT(get_env_config(), ::testing::ExitedWithCode(101),
              "^EnvConfig not initialized\\. Call init_env_config first\\.\n$");
  // This pattern is unanchored, so the message only has to appear somewhere in stderr.
  EXPECT_EXIT(native_host_name(), ::testing::ExitedWithCode(101), "EnvConfig not initialized");
}

TEST_F(EnvConfigDeathTest, SecondInitIsFatalEvenWithTheSameIdentifier) {
  EXPECT_EXIT(
      {
        init_env_config("com.quorvelline.app");
        init_env_config("com.quorvelline.app");
      },
      ::testing::ExitedWithCode(101),
      "EnvConfig already initialized\\?: EnvConfig \\{ is_dev: false, socket_port: 19527, http_port: 19528, "
      "native_host_name: \"com\\.quorvelline\\.native_host\" \\}\n$");
}

TEST_F(EnvConfigDeathTest, InitStoresTheChosenRecord) {
  EXPECT_EXIT(
      {
        init_env_config("com.quorvelline.app.dev");
        std::exit(get_env_config() == kDevelopmentEnv &&
                          native_host_name() == "com.quorvelline.native_host.dev"
                      ? 7
                      : 1);
      },
      ::testing::ExitedWithCode(7),
      "Running in DEVELOPMENT mode \\(identifier: com\\.quorvelline\\.app\\.dev\\)");
}

}  // namespace
}  // namespace quorvelline::config
