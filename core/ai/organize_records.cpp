/*
 * Serializes the organize records to compact JSON text and defines the RecordTable of each. A
 * table maps every JSON member name to the record field it fills or reads. Most to_json_text
 * overloads go through write_record on those tables; TestConnectionResult and the BookmarkBrief
 * list are built by hand.
 */
#include "core/ai/organize_records.h"

#include <nlohmann/json.hpp>

#include "core/json/writer.h"

namespace quorvelline::ai {
namespace {

template <class R>
std::string compact(const R& record) {
  // ordered_json keeps members in the order write_record adds them.
  nlohmann::ordered_json j;
  json::write_record(record, j);
  return json::dump_compact(j);
}

}  // namespace

std::string to_json_text(const FolderNode& value) { return compact(value); }
std::string to_json_text(const FolderStructure& value) { return compact(value); }
std::string to_json_text(const BookmarkMove& value) { return compact(value); }
std::string to_json_text(const BookmarkAssignment& value) { return compact(value); }
std::string to_json_text(const BookmarkBrief& value) { return compact(value); }
std::string to_json_text(const OrganizeResult& value) { return compact(value); }
std::string to_json_text(const Phase1Result& value) { return compact(value); }
std::string to_json_text(const Phase2Result& value) { return compact(value); }
std::string to_json_text(const Phase2Input& value) { return compact(value); }
std::string to_json_text(const TwoPhaseOrganizeResult& value) { return compact(value); }
std::string to_json_text(const OrganizeApplyResult& value) { return compact(value); }

// Built by hand: modelInfo appears only when model_info is set.
std::string to_json_text(const TestConnectionResult& value) {
  nlohmann::ordered_json j;
  j["success"] = value.success;
  j["message"] = value.message;
  if (value.model_info) j["modelInfo"] = *value.model_info;
  return json::dump_compact(j);
}

std::string to_json_text(const std::vector<BookmarkBrief>& values) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  // emplace_back appends a null element and returns it for write_record to fill in place; an empty
  // vector gives [].
  for (const auto& v : values) json::write_record(v, j.emplace_back());
  return json::dump_compact(j);
}

}  // namespace quorvelline::ai

namespace quorvelline::json {

// Defines RecordTraits<ai::R>::table() as a function-local static built on first use. "" #R turns
// the record name into the table's name string, and the alias T lets each member list refer to
// fields as &T::field.
#define QV_TABLE(R, ...)                                   \
  const RecordTable<ai::R>& RecordTraits<ai::R>::table() { \
    using T = ai::R;                                       \
    static const RecordTable<T> t{"" #R, {__VA_ARGS__}};   \
    return t;                                              \
  }

// JSON names are camelCase and match the keys the prompts ask for. FolderNode reads children and
// bookmarkIds through defaulted while name uses member, and the single-pass prompt's own example
// has a subfolder with no children.
QV_TABLE(FolderNode, member("name", &T::name), defaulted("children", &T::children),
         defaulted("bookmarkIds", &T::bookmark_ids))
QV_TABLE(FolderStructure, member("name", &T::name), defaulted("children", &T::children))
QV_TABLE(BookmarkMove, member("bookmarkId", &T::bookmark_id), member("targetPath", &T::target_path))
QV_TABLE(BookmarkAssignment, member("bookmarkId", &T::bookmark_id), member("folderPath", &T::folder_path))
QV_TABLE(BookmarkBrief, member("id", &T::id), member("title", &T::title), member("domain", &T::domain))
QV_TABLE(OrganizeResult, member("suggestedStructure", &T::suggested_structure),
         member("bookmarkMoves", &T::bookmark_moves))
QV_TABLE(Phase1Result, member("structure", &T::structure))
QV_TABLE(Phase2Result, member("assignments", &T::assignments))
QV_TABLE(Phase2Input, member("folders", &T::folders), member("bookmarks", &T::bookmarks),
         member("batchIndex", &T::batch_index), member("totalBatches", &T::total_batches))
QV_TABLE(TwoPhaseOrganizeResult, member("structure", &T::structure), member("assignments", &T::assignments))
QV_TABLE(TestConnectionResult, member("success", &T::success), member("message", &T::message),
         member("modelInfo", &T::model_info))
QV_TABLE(OrganizeApplyResult, member("foldersCreated", &T::folders_created),
         member("bookmarksMoved", &T::bookmarks_moved))

#undef QV_TABLE

}  // namespace quorvelline::json
