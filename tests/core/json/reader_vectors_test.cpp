// Runs the reference cases of tests/fixtures/json-reader.jsonl: exact messages and positions.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/reader.h"
#include "core/json/record.h"

namespace quorvelline::json {
namespace {

// The record the cases of kind "record" are read as.
struct Rec {
  // The members mix plain, defaulted and optional fields, integers of several widths and a string
  // list, so the cases can reach type and range errors of each kind.
  std::string title;
  std::optional<std::string> url;
  bool is_folder = false;
  std::optional<std::int32_t> sort_order;
  std::optional<std::uint8_t> max_tags;
  std::optional<std::int64_t> add_date;
  std::optional<std::vector<std::string>> tags;
};

// Built once on first use. The JSON names are camelCase while the fields use snake_case.
const RecordTable<Rec>& rec_table() {
  static const RecordTable<Rec> t{
      "Rec",
      {member("title", &Rec::title), member("url", &Rec::url), member("isFolder", &Rec::is_folder),
       member("sortOrder", &Rec::sort_order), member("maxTags", &Rec::max_tags),
       member("addDate", &Rec::add_date), member("tags", &Rec::tags)}};
  return t;
}

// One line of the vectors file: its line number for reporting, the kind, the input text, and the
// expected error text, which is absent when the input must be accepted.
struct Case {
  int line = 0;
  std::string kind;
  std::string input;
  std::optional<std::string> message;
};

// Reads one JSON object per line and skips empty lines, but still counts them so reported numbers
// match the file. A malformed line throws from nlohmann::json::parse.
std::vector<Case> load(const std::filesystem::path& file) {
  std::vector<Case> cases;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line);
    Case c;
    c.line = n;
    c.kind = j.at("kind").get<std::string>();
    c.input = j.at("input").get<std::string>();
    if (!j.at("message").is_null()) c.message = j.at("message").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

// Kind value goes to parse_value and any other kind is read as a Rec. Returns nothing on success,
// otherwise the error text, so the result compares directly with the expected message.
std::optional<std::string> run(const Case& c) {
  if (c.kind == "value") {
    auto r = parse_value(c.input);
    if (r) return std::nullopt;
    return r.error().to_string();
  }
  auto r = read_text(c.input, rec_table());
  if (r) return std::nullopt;
  return r.error().to_string();
}

void run_file(const std::filesystem::path& file) {
  const auto cases = load(file);
  ASSERT_FALSE(cases.empty()) << file;
  for (const Case& c : cases) {
    EXPECT_EQ(run(c), c.message) << file.filename() << " line " << c.line << ": " << c.kind << " " << c.input;
  }
}

// The repository copy must hold exactly 62 cases, so an added or lost line shows up.
TEST(ReaderVectors, RepositoryCopy) {
  const std::filesystem::path file =
      std::filesystem::path(QV_SOURCE_DIR) / "tests/fixtures/json-reader.jsonl";
  EXPECT_EQ(load(file).size(), 62u);
  run_file(file);
}

// A shared copy beside the repository is run when present and skipped otherwise.
TEST(ReaderVectors, SharedCopy) {
  const std::filesystem::path file =
      std::filesystem::path(QV_SOURCE_DIR) / "../shared/vectors/json-reader.jsonl";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no shared vectors beside the repository";
  run_file(file);
}

}  // namespace
}  // namespace quorvelline::json
