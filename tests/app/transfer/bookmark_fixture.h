#pragma once

// The browsers' own exports kept under tests/fixtures/bookmarks, for the reader's tests.

#include <fstream>
#include <sstream>
#include <string>

namespace quorvelline::test_tools {

// The file as it stands on disk; empty when it is missing.
inline std::string bookmark_fixture(const std::string& name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/bookmarks/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quorvelline::test_tools
