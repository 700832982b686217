/*
 * Tests JSON reading and writing of the organize records. json::read_text parses text and reports
 * faults with a line and column. json::read_value reads an already parsed nlohmann value and
 * reports faults without a position. Faults are compared as whole strings from to_string. Records
 * also read from arrays by member position, and they write compactly with members in record order.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/ai/organize_records.h"
#include "core/json/record.h"

namespace quorvelline::ai {
namespace {

// Returns the fault text of a read that must fail; the empty string only when the read wrongly
// succeeded, which EXPECT_FALSE has already reported.
template <class R>
std::string text_fault(std::string_view text) {
  auto read = json::read_text<R>(text);
  EXPECT_FALSE(read) << text;
  return read ? std::string() : read.error().to_string();
}

// The text is parsed by nlohmann first and must be valid JSON, so the fault comes from the record
// reader alone and carries no position.
template <class R>
std::string value_fault(std::string_view text) {
  auto read = json::read_value<R>(nlohmann::json::parse(text));
  EXPECT_FALSE(read) << text;
  return read ? std::string() : read.error().to_string();
}

TEST(OrganizeRecordsTest, DefaultedListsOnlyWhenAbsent) {
  // Absent children and bookmarkIds default to empty lists.
  auto node = json::read_text<FolderNode>(R"({"name":"Dev"})");
  ASSERT_TRUE(node) << node.error().to_string();
  EXPECT_EQ(*node, (FolderNode{"Dev", {}, {}}));

  // An explicit null for a defaulted list is a type fault, not a default.
  EXPECT_EQ(text_fault<FolderNode>(R"({"name":"Dev","children":null})"),
            "invalid type: null, expected a sequence at line 1 column 29");
  EXPECT_EQ(value_fault<FolderNode>(R"({"name":"Dev","bookmarkIds":null})"),
            "invalid type: null, expected a sequence");
}

TEST(OrganizeRecordsTest, ReadingFaultsNameTheMemberOrRecord) {
  struct Case {
    std::string text;
    std::string fault;
  };
  // A missing member, a duplicate member at any depth, a non-object value, a string where a list
  // is due and trailing text each give a fault naming the member or record, with its position.
  const Case organize[] = {
      {R"({"suggestedStructure":[]})", "missing field `bookmarkMoves` at line 1 column 25"},
      {R"({"suggestedStructure":[],"bookmarkMoves":[],"bookmarkMoves":[]})",
       "duplicate field `bookmarkMoves` at line 1 column 59"},
      {R"({"suggestedStructure":[{"name":"A","name":"B"}],"bookmarkMoves":[]})",
       "duplicate field `name` at line 1 column 41"},
      {R"("text")", "invalid type: string \"text\", expected struct OrganizeResult at line 1 column 6"},
      {R"({"suggestedStructure":[],"bookmarkMoves":[{"bookmarkId":"b","targetPath":"A/B"}]})",
       "invalid type: string \"A/B\", expected a sequence at line 1 column 78"},
      {R"({"suggestedStructure":[],"bookmarkMoves":[]} trailing)", "trailing characters at line 1 column 46"},
  };
  for (const auto& c : organize) EXPECT_EQ(text_fault<OrganizeResult>(c.text), c.fault) << c.text;

  // A null at the top is refused for a record, with the record's name in the message.
  EXPECT_EQ(value_fault<TwoPhaseOrganizeResult>("null"),
            "invalid type: null, expected struct TwoPhaseOrganizeResult");
}

// Batch numbers must be JSON integers within the 32-bit signed range; negatives are accepted.
TEST(OrganizeRecordsTest, BatchNumbersAreWholeThirtyTwoBitIntegers) {
  const std::string base = R"({"folders":[],"bookmarks":[],"totalBatches":2,"batchIndex":)";
  for (std::string good : {"0", "-1", "2147483647"}) {
    auto read = json::read_value<Phase2Input>(nlohmann::json::parse(base + good + "}"));
    ASSERT_TRUE(read) << good << ": " << read.error().to_string();
    EXPECT_EQ(read->batch_index, std::stoll(good));
  }
  EXPECT_EQ(value_fault<Phase2Input>(base + "\"1\"}"), "invalid type: string \"1\", expected i32");
  // 1.0 is refused although its value is whole, because it was written as a floating point number.
  EXPECT_EQ(value_fault<Phase2Input>(base + "1.0}"), "invalid type: floating point `1`, expected i32");
  // An exponent form is also refused; its message is not checked.
  EXPECT_FALSE(json::read_value<Phase2Input>(nlohmann::json::parse(base + "1e0}")));
  EXPECT_EQ(value_fault<Phase2Input>(base + "2147483648}"),
            "invalid value: integer `2147483648`, expected i32");
}

TEST(OrganizeRecordsTest, ArrayFormByPosition) {
  // In array form members are filled by position, and trailing members with defaults may be left
  // out.
  auto short_node = json::read_text<FolderNode>(R"(["Dev"])");
  ASSERT_TRUE(short_node);
  EXPECT_EQ(short_node->name, "Dev");
  auto brief = json::read_text<BookmarkBrief>(R"(["i","t","d"])");
  ASSERT_TRUE(brief);
  EXPECT_EQ(*brief, (BookmarkBrief{"i", "t", "d"}));
  // An empty array fails because the first member, name, has no default.
  EXPECT_EQ(text_fault<FolderNode>("[]"),
            "invalid length 0, expected struct FolderNode with 3 elements at line 1 column 2");
  // A fourth element fails as a length fault when read from a value.
  EXPECT_EQ(value_fault<FolderNode>(R"(["a",[],[],1])"),
            "invalid length 4, expected fewer elements in array");
  // From text, the same fourth element is reported as trailing characters at its position.
  EXPECT_EQ(text_fault<FolderNode>(R"(["a",[],[],1])"), "trailing characters at line 1 column 12");
}

TEST(OrganizeRecordsTest, WritesCompactInTableOrder) {
  // Writing is compact and in record order, and empty lists are written as [] rather than left
  // out.
  OrganizeResult result{{{"Dev", {{"Web", {}, {"b1"}}}, {}}}, {{"b1", {"Dev", "Web"}}}};
  EXPECT_EQ(
      to_json_text(result),
      R"({"suggestedStructure":[{"name":"Dev","children":[{"name":"Web","children":[],"bookmarkIds":["b1"]}],)"
      R"("bookmarkIds":[]}],"bookmarkMoves":[{"bookmarkId":"b1","targetPath":["Dev","Web"]}]})");
  EXPECT_EQ(to_json_text(Phase1Result{{{"A", {{"B", {}}}}}}),
            R"({"structure":[{"name":"A","children":[{"name":"B","children":[]}]}]})");
  EXPECT_EQ(to_json_text(Phase2Result{{{"b", "A/B"}}}),
            R"({"assignments":[{"bookmarkId":"b","folderPath":"A/B"}]})");
  EXPECT_EQ(to_json_text(std::vector<BookmarkBrief>{{"1", "标题", "unknown"}}),
            R"([{"id":"1","title":"标题","domain":"unknown"}])");
  EXPECT_EQ(to_json_text(std::vector<BookmarkBrief>{}), "[]");
  // Counts are written as they are, negative values included.
  EXPECT_EQ(to_json_text(OrganizeApplyResult{3, -1}), R"({"foldersCreated":3,"bookmarksMoved":-1})");
  // An unset modelInfo is left out entirely, not written as null.
  EXPECT_EQ(to_json_text(TestConnectionResult{false, "x", std::nullopt}),
            R"({"success":false,"message":"x"})");
  EXPECT_EQ(to_json_text(TestConnectionResult{true, "连接成功", "m"}),
            R"({"success":true,"message":"连接成功","modelInfo":"m"})");
}

TEST(OrganizeRecordsTest, RecordsSurviveTheirOwnJsonForm) {
  // A record written through write_record into ordered_json, dumped and read back must compare
  // equal to the original.
  TwoPhaseOrganizeResult two{{{"A", {{"B", {}}}}}, {{"b1", "A/B"}, {"b2", "A"}}};
  nlohmann::ordered_json j;
  json::write_record(two, j);
  auto back = json::read_value<TwoPhaseOrganizeResult>(nlohmann::json::parse(j.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, two);

  Phase2Input input{{"A", "A/B"}, {{"1", "t", "d"}}, 1, 3};
  // The same must hold through to_json_text and read_text.
  auto input_back = json::read_text<Phase2Input>(to_json_text(input));
  ASSERT_TRUE(input_back);
  EXPECT_EQ(*input_back, input);
}

}  // namespace
}  // namespace quorvelline::ai
