/*
 * Tests the pure helpers that turn a chat model's free-text answer into tags, a folder suggestion
 * or a cleaned summary, and the table of folder paths the folder parser matches against. Each test
 * feeds literal answers through one function and compares either the parsed value or the exact
 * error message, always with code VALIDATION_ERROR on failure. The FolderAnswer fixture builds its
 * table with build_folder_paths, so folder parsing is checked against the same path joining that
 * the FolderPaths test pins down.
 */
#include "host/ai/answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace quorvelline::host::ai {
namespace {

using model::FolderInfo;
using model::FolderSuggestion;

// Copies the entries into a sorted map, so the comparison does not depend on the order in which
// FolderPaths yields them.
std::map<std::string, std::string> as_map(const FolderPaths& paths) { return {paths.begin(), paths.end()}; }

TEST(FolderPaths, JoinTitlesFromTheTopAndStopAtMissingParentsAndCycles) {
  // Parent links are followed upward and titles joined with " / ": "o" names a parent that is
  // absent and keeps only "Old"; "a" and "b" point at each other, so each gets one step of the
  // other and the walk stops before revisiting itself ("B / A"); "s" is its own parent and stays
  // "Self".
  const std::vector<FolderInfo> folders = {
      {"w", std::nullopt, "Work", 0},
      {"p", "w", "Projects", 0},
      {"y", "p", "2024", 0},
      {"o", "gone", "Old", 0},
      {"a", "b", "A", 0},
      {"b", "a", "B", 0},
      {"s", "s", "Self", 0},
      {"t", std::nullopt, "a / b", 1},
  };
  const FolderPaths paths = build_folder_paths(folders);
  // Every folder gets an entry, including those with broken or cyclic parents.
  ASSERT_EQ(paths.size(), folders.size());
  // A title that itself contains " / " ("t") is kept as written, not split.
  EXPECT_EQ(as_map(paths), (std::map<std::string, std::string>{
                               {"w", "Work"},
                               {"p", "Work / Projects"},
                               {"y", "Work / Projects / 2024"},
                               {"o", "Old"},
                               {"a", "B / A"},
                               {"b", "A / B"},
                               {"s", "Self"},
                               {"t", "a / b"},
                           }));
  EXPECT_TRUE(build_folder_paths({}).empty());
}

TEST(TagAnswer, KeepsNonBlankEntriesAsWrittenUpToTheLimit) {
  struct Case {
    std::string answer;
    int limit;
    std::vector<std::string> tags;
  };
  // The array is found inside surrounding prose; the blank entry is dropped and the repeated
  // "travel" is kept.
  const std::string travel = R"(Here you go: ["travel", "  ", "food", "travel"] enjoy)";
  // Blank entries do not count toward the limit: with limit 3 the result skips "  " and still
  // reaches the second "travel". A limit above the count (255) returns everything, limit 0 returns
  // nothing, an ideographic space counts as blank, and case and inner spaces are kept as written.
  const Case cases[] = {
      {travel, 3, {"travel", "food", "travel"}},
      {travel, 1, {"travel"}},
      {travel, 0, {}},
      {travel, 255, {"travel", "food", "travel"}},
      {R"([" Rust ", "rust", "RUST", "\u3000", ""])", 5, {" Rust ", "rust", "RUST"}},
      {"```json\n[\"编程\"]\n```", 3, {"编程"}},
      {"[]", 3, {}},
  };
  for (const auto& c : cases) {
    // The limit parameter is a uint8_t; every limit in the table fits, so the cast never wraps.
    auto tags = parse_tag_response(c.answer, static_cast<std::uint8_t>(c.limit));
    ASSERT_TRUE(tags) << c.answer << ": " << tags.error().message;
    EXPECT_EQ(*tags, c.tags) << c.answer << " limit " << c.limit;
  }
}

TEST(TagAnswer, RefusesAnswersWithoutAnArrayOfStrings) {
  struct Case {
    std::string answer;
    std::string message;
  };
  // "] before [" finds no array because the closing bracket comes first. The last case fails with
  // trailing characters at column 7, just after the first array, which shows that the parsed span
  // runs from the first '[' to the last ']'. One non-string element rejects the whole answer.
  const Case cases[] = {
      {"travel, food", "No JSON array found in response"},
      {"] before [", "No JSON array found in response"},
      {"[\"a\"", "No JSON array found in response"},
      {R"(["a", 1])",
       "Failed to parse tags: invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"(["a", null])", "Failed to parse tags: invalid type: null, expected a string at line 1 column 10"},
      {R"(["a", ["b"]])",
       "Failed to parse tags: invalid type: sequence, expected a string at line 1 column 6"},
      {R"(["a"] and ["b"])", "Failed to parse tags: trailing characters at line 1 column 7"},
  };
  for (const auto& c : cases) {
    auto tags = parse_tag_response(c.answer, 3);
    ASSERT_FALSE(tags) << c.answer;
    EXPECT_EQ(tags.error().code, "VALIDATION_ERROR");
    EXPECT_EQ(tags.error().message, c.message) << c.answer;
  }
}

class FolderAnswer : public ::testing::Test {
 protected:
  // Paths here: w is "Work", p is "Work / Projects", h is "Hobby".
  const FolderPaths paths = build_folder_paths({
      {"w", std::nullopt, "Work", 0},
      {"p", "w", "Projects", 0},
      {"h", std::nullopt, "Hobby", 1},
  });

  // An existing-folder suggestion carries an id and a path but no new name or parent.
  static FolderSuggestion existing(std::string id, std::string path, model::OptString reason = std::nullopt) {
    return {"existing", std::move(id), std::move(path), std::nullopt, std::nullopt, std::move(reason)};
  }
  // A new-folder suggestion has no id; name and parent come from the parsed path.
  static FolderSuggestion fresh(std::string path, model::OptString name, model::OptString parent,
                                model::OptString reason = std::nullopt) {
    return {"new", std::nullopt, std::move(path), std::move(name), std::move(parent), std::move(reason)};
  }
};

TEST_F(FolderAnswer, ResolvesExistingAndNewFolders) {
  struct Case {
    std::string answer;
    FolderSuggestion expected;
  };
  // "HOBBY / Chess" names no folder yet falls back to Hobby. An existing path that matches nothing
  // turns into a new folder named after its last segment, ignoring newFolderName. For "new", the
  // part before the last " / " picks the parent ("Work / Projects / 2025" gives p) and a given
  // newFolderName, even empty, wins. A type spelled "Existing" or "New" yields a parentless new
  // folder, even for the exact path "Work".
  const Case cases[] = {
      // An exact path keeps the model's text; a loose match takes the folder's own path.
      {R"({"type":"existing","path":"Work / Projects","reason":"code"})",
       existing("p", "Work / Projects", "code")},
      {R"({"type":"existing","path":"work / projects"})", existing("p", "Work / Projects")},
      {R"({"type":"existing","path":"HOBBY / Chess"})", existing("h", "Hobby")},
      {R"({"type":"existing","path":"Garden / Roses","newFolderName":"ignored"})",
       fresh("Garden / Roses", "Roses", std::nullopt)},
      {R"({"type":"new","path":"Hobby / Chess","newFolderName":"Chess Openings","reason":null})",
       fresh("Hobby / Chess", "Chess Openings", "h")},
      {R"({"type":"new","path":"Work / Projects / 2025"})", fresh("Work / Projects / 2025", "2025", "p")},
      {R"({"type":"new","path":"Chess"})", fresh("Chess", "Chess", std::nullopt)},
      {R"({"type":"new","path":"Hobby / ","newFolderName":""})", fresh("Hobby / ", "", "h")},
      {R"({"type":"New","path":"hobby / Chess"})", fresh("hobby / Chess", "Chess", std::nullopt)},
      {R"({"type":"Existing","path":"Work"})", fresh("Work", "Work", std::nullopt)},
      {"Sure!\n```json\n{\"path\": \"Hobby\", \"type\": \"existing\", \"extra\": [1]}\n```\nDone.",
       existing("h", "Hobby")},
  };
  for (const auto& c : cases) {
    auto s = parse_folder_response(c.answer, paths);
    ASSERT_TRUE(s) << c.answer << ": " << s.error().message;
    EXPECT_EQ(*s, c.expected) << c.answer;
  }
}

TEST_F(FolderAnswer, AnEmptyExistingPathMatchesAnyFolderOrNoneAtAll) {
  auto any = parse_folder_response(R"({"type":"existing","path":""})", paths);
  ASSERT_TRUE(any);
  EXPECT_EQ(any->suggestion_type, "existing");
  // Which folder an empty path picks is not fixed, so only the pairing of id and path is checked.
  EXPECT_EQ(any->folder_path, as_map(paths).at(*any->folder_id));

  auto none = parse_folder_response(R"({"type":"existing","path":""})", {});
  ASSERT_TRUE(none);
  // With no folders, the empty path becomes a new folder with an empty name.
  EXPECT_EQ(*none, fresh("", "", std::nullopt));
}

TEST_F(FolderAnswer, RefusesAnswersWithoutAFolderObject) {
  struct Case {
    std::string answer;
    std::string message;
  };
  // "} {" has no object because the braces are reversed. The two-object case fails at column 27,
  // after the first object, so the span runs from the first '{' to the last '}'.
  const Case cases[] = {
      {"Work / Projects", "No JSON object found in response"},
      {"} {", "No JSON object found in response"},
      {R"({"type":"existing"})",
       "Failed to parse folder suggestion: missing field `path` at line 1 column 19"},
      {R"({"path":"Work"})", "Failed to parse folder suggestion: missing field `type` at line 1 column 15"},
      {R"({"type":"new","path":"a","type":"new"})",
       "Failed to parse folder suggestion: duplicate field `type` at line 1 column 31"},
      {R"({"type":"new","path":7})",
       "Failed to parse folder suggestion: invalid type: integer `7`, expected a string at line 1 column 22"},
      {R"({"type":"new","path":"a"} or {"type":"new","path":"b"})",
       "Failed to parse folder suggestion: trailing characters at line 1 column 27"},
  };
  for (const auto& c : cases) {
    auto s = parse_folder_response(c.answer, paths);
    ASSERT_FALSE(s) << c.answer;
    EXPECT_EQ(s.error().code, "VALIDATION_ERROR");
    EXPECT_EQ(s.error().message, c.message) << c.answer;
  }
}

TEST(SummaryAnswer, StripsQuotingInOrder) {
  // Surrounding whitespace goes first, then one layer of each quote kind in a fixed order: in the
  // first case the double quotes come off and then the single ones, but in the third only the
  // outer single quotes go and the inner double quotes stay. Backticks are stripped, three double
  // quotes become empty, quotes inside the text stay, and typographic quotes survive while the
  // ideographic space and line feed around them are trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {"  \"'A short summary.'\"  ", "A short summary."},
      {"`Backticked`", "Backticked"},
      {"'\"Kept inner quotes\"'", "\"Kept inner quotes\""},
      {"\"\"\"", ""},
      {"Says \"hi\" inside", "Says \"hi\" inside"},
      {"\u3000“Typographic”\n", "“Typographic”"},
      {"", ""},
  };
  for (const auto& [answer, cleaned] : cases) EXPECT_EQ(clean_summary_response(answer), cleaned) << answer;
}

}  // namespace
}  // namespace quorvelline::host::ai
