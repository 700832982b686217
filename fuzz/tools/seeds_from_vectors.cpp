// Writes the input of each reference case of a JSON-reader vectors file (one JSON object a line, the
// text under "input") into its own file, as seeds for the JSON reader's fuzz target.
//   seeds_from_vectors VECTORS.jsonl OUT_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: seeds_from_vectors VECTORS.jsonl OUT_DIR\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto c = nlohmann::json::parse(line);
    std::ofstream(out / ("vector-" + std::to_string(++n)), std::ios::binary)
        << c.at("input").get<std::string>();
  }
  return n > 0 ? 0 : 1;
}
