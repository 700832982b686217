#pragma once

// The JSON forms of the model records. Writers give objects with every member in declaration order
// (absent optionals as null); json::dump_compact turns them into text. The request records and the
// AI feature settings are read through their member tables:
//   json::read_text<model::CreateBookmarkRequest>(body)      faults with line, column and path
//   json::read_value<model::AiTagsConfig>(stored_section)    faults with the message alone

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json/record.h"
#include "core/model/error.h"
#include "core/model/records.h"

namespace quorvelline::model {

nlohmann::ordered_json to_json(const Tag& tag);
nlohmann::ordered_json to_json(const TagInfo& info);
nlohmann::ordered_json to_json(const Bookmark& bookmark);
nlohmann::ordered_json to_json(const BookmarkWithChildren& node);
nlohmann::ordered_json to_json(const Space& space);
nlohmann::ordered_json to_json(const PathItem& item);
nlohmann::ordered_json to_json(const AiTagsConfig& config);
nlohmann::ordered_json to_json(const AiTitleConfig& config);
nlohmann::ordered_json to_json(const AiSummaryConfig& config);
nlohmann::ordered_json to_json(const AiFolderConfig& config);
// {"code": ..., "message": ...}
nlohmann::ordered_json to_json(const AppError& error);

// Arrays of the above, element by element.
nlohmann::ordered_json to_json(const std::vector<Tag>& items);
nlohmann::ordered_json to_json(const std::vector<TagInfo>& items);
nlohmann::ordered_json to_json(const std::vector<Bookmark>& items);
nlohmann::ordered_json to_json(const std::vector<BookmarkWithChildren>& items);
nlohmann::ordered_json to_json(const std::vector<Space>& items);
nlohmann::ordered_json to_json(const std::vector<PathItem>& items);

}  // namespace quorvelline::model

namespace quorvelline::json {

#define QV_RECORD_TRAITS(R)                      \
  template <>                                    \
  struct RecordTraits<model::R> {                \
    static const RecordTable<model::R>& table(); \
  }

QV_RECORD_TRAITS(CreateBookmarkRequest);
QV_RECORD_TRAITS(UpdateBookmarkRequest);
QV_RECORD_TRAITS(MoveBookmarkRequest);
QV_RECORD_TRAITS(CreateSpaceRequest);
QV_RECORD_TRAITS(UpdateSpaceRequest);
QV_RECORD_TRAITS(UpdateTagRequest);
QV_RECORD_TRAITS(SearchParams);
QV_RECORD_TRAITS(AiTagsConfig);
QV_RECORD_TRAITS(AiTitleConfig);
QV_RECORD_TRAITS(AiSummaryConfig);
QV_RECORD_TRAITS(AiFolderConfig);

#undef QV_RECORD_TRAITS

}  // namespace quorvelline::json
