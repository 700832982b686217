#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace quorvelline::host::ai {

// Prompt texts kept beside the tests, byte for byte (no line feed at the end).
inline std::string golden(const std::string& name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/host/ai/golden/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quorvelline::host::ai
