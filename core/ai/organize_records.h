#pragma once

// The records that travel between the web UI, the chat service and the organisation commands.
// Each is read through its member table (json::read_text for model answers, json::read_value for
// IPC arguments) and written compactly with its members in table order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace quorvelline::ai {

struct FolderNode {
  std::string name;
  std::vector<FolderNode> children;
  std::vector<std::string> bookmark_ids;
  bool operator==(const FolderNode&) const = default;
};

struct FolderStructure {
  std::string name;
  std::vector<FolderStructure> children;
  bool operator==(const FolderStructure&) const = default;
};

struct BookmarkMove {
  std::string bookmark_id;
  std::vector<std::string> target_path;  // folder names from the top of the proposal down
  bool operator==(const BookmarkMove&) const = default;
};

struct BookmarkAssignment {
  std::string bookmark_id;
  std::string folder_path;  // folder names joined with "/"
  bool operator==(const BookmarkAssignment&) const = default;
};

struct BookmarkBrief {
  std::string id;
  std::string title;
  std::string domain;
  bool operator==(const BookmarkBrief&) const = default;
};

struct OrganizeResult {
  std::vector<FolderNode> suggested_structure;
  std::vector<BookmarkMove> bookmark_moves;
  bool operator==(const OrganizeResult&) const = default;
};

struct Phase1Result {
  std::vector<FolderStructure> structure;
  bool operator==(const Phase1Result&) const = default;
};

struct Phase2Result {
  std::vector<BookmarkAssignment> assignments;
  bool operator==(const Phase2Result&) const = default;
};

struct Phase2Input {
  std::vector<std::string> folders;
  std::vector<BookmarkBrief> bookmarks;
  std::int32_t batch_index = 0;
  std::int32_t total_batches = 0;
  bool operator==(const Phase2Input&) const = default;
};

struct TwoPhaseOrganizeResult {
  std::vector<FolderStructure> structure;
  std::vector<BookmarkAssignment> assignments;
  bool operator==(const TwoPhaseOrganizeResult&) const = default;
};

struct TestConnectionResult {
  bool success = false;
  std::string message;
  std::optional<std::string> model_info;  // left out of the JSON when absent
  bool operator==(const TestConnectionResult&) const = default;
};

struct OrganizeApplyResult {
  std::int32_t folders_created = 0;
  std::int32_t bookmarks_moved = 0;
  bool operator==(const OrganizeApplyResult&) const = default;
};

// What the single-phase prompt says about one bookmark. No JSON form.
struct BookmarkForAnalysis {
  std::string id;
  std::string title;
  std::string url;          // "" when the bookmark has none
  std::string folder_path;  // ancestors' titles joined with "/", "" at the top level
  std::optional<std::string> description;
  bool operator==(const BookmarkForAnalysis&) const = default;
};

// Compact JSON, members in table order.
std::string to_json_text(const FolderNode& value);
std::string to_json_text(const FolderStructure& value);
std::string to_json_text(const BookmarkMove& value);
std::string to_json_text(const BookmarkAssignment& value);
std::string to_json_text(const BookmarkBrief& value);
std::string to_json_text(const OrganizeResult& value);
std::string to_json_text(const Phase1Result& value);
std::string to_json_text(const Phase2Result& value);
std::string to_json_text(const Phase2Input& value);
std::string to_json_text(const TwoPhaseOrganizeResult& value);
std::string to_json_text(const TestConnectionResult& value);
std::string to_json_text(const OrganizeApplyResult& value);
std::string to_json_text(const std::vector<BookmarkBrief>& values);

}  // namespace quorvelline::ai

namespace quorvelline::json {

#define QV_AI_RECORD_TRAITS(R)                \
  template <>                                 \
  struct RecordTraits<ai::R> {                \
    static const RecordTable<ai::R>& table(); \
  }

QV_AI_RECORD_TRAITS(FolderNode);
QV_AI_RECORD_TRAITS(FolderStructure);
QV_AI_RECORD_TRAITS(BookmarkMove);
QV_AI_RECORD_TRAITS(BookmarkAssignment);
QV_AI_RECORD_TRAITS(BookmarkBrief);
QV_AI_RECORD_TRAITS(OrganizeResult);
QV_AI_RECORD_TRAITS(Phase1Result);
QV_AI_RECORD_TRAITS(Phase2Result);
QV_AI_RECORD_TRAITS(Phase2Input);
QV_AI_RECORD_TRAITS(TwoPhaseOrganizeResult);
QV_AI_RECORD_TRAITS(TestConnectionResult);
QV_AI_RECORD_TRAITS(OrganizeApplyResult);

#undef QV_AI_RECORD_TRAITS

}  // namespace quorvelline::json
