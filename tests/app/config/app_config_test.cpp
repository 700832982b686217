#include "app/config/app_config.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace quorvelline::config {
namespace {

// The updater compares this version with the feed's, and the package carries the project's: a release
// that bumps project() in CMakeLists.txt must not ship a program that still reports the old one.
TEST(ProductData, TheVersionIsTheProjectsAndAPlainSemanticVersion) {
  EXPECT_EQ(kVersion, std::string_view(QV_PROJECT_VERSION));
  EXPECT_TRUE(
      std::regex_match(std::string(kVersion), std::regex(R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))")))
      << kVersion;
  EXPECT_EQ(kDescription, "AI-Powered Local Bookmark Manager");
}

}  // namespace
}  // namespace quorvelline::config
