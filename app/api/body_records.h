/*
 * Declares the request bodies of the API routes as plain structs, plus a RecordTraits
 * specialisation for each. Their tables, defined in body_records.cpp, tell the json record reader
 * how to fill each struct from a JSON body. Members of type OptString are the optional ones.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/model/records.h"

namespace quorvelline::api {

using OptString = std::optional<std::string>;

// Bodies that carry a space id beside the members of a shared request record (object form only).
struct CreateBookmarkApiRequest {
  OptString space_id;
  model::CreateBookmarkRequest request;
};
struct UpdateBookmarkApiRequest {
  OptString space_id;
  model::UpdateBookmarkRequest request;
};
struct MoveBookmarkApiRequest {
  OptString space_id;
  model::MoveBookmarkRequest request;
};
struct UpdateTagApiRequest {
  OptString space_id;
  model::UpdateTagRequest request;
};

struct BatchDeleteRequest {
  std::vector<std::string> ids;
};
struct GetBookmarkPathsRequest {
  std::vector<std::string> bookmark_ids;
};
struct RenameTagRequest {
  std::string old_name;
  std::string new_name;
  OptString space_id;
};
struct DeleteTagRequest {
  std::string name;
  OptString space_id;
};
struct CleanupOrphanTagsRequest {
  OptString space_id;
};
struct ReorderSpacesRequest {
  std::vector<std::string> space_ids;
};
struct GenerateTitleRequest {
  std::string url;
  OptString current_title;
};
// The tags handler resolves space_id only when existing tags are needed, and uses locale only to
// choose the prompt language.
struct SuggestTagsRequest {
  std::string title;
  std::string url;
  OptString description;
  OptString space_id;
  OptString locale;
};

}  // namespace quorvelline::api

namespace quorvelline::json {

// This only declares table(). Every record named here needs a matching QV_TABLE in
// body_records.cpp, or any use of its table fails to link.
#define QV_API_RECORD_TRAITS(R)                \
  template <>                                  \
  struct RecordTraits<api::R> {                \
    static const RecordTable<api::R>& table(); \
  }

QV_API_RECORD_TRAITS(CreateBookmarkApiRequest);
QV_API_RECORD_TRAITS(UpdateBookmarkApiRequest);
QV_API_RECORD_TRAITS(MoveBookmarkApiRequest);
QV_API_RECORD_TRAITS(UpdateTagApiRequest);
QV_API_RECORD_TRAITS(BatchDeleteRequest);
QV_API_RECORD_TRAITS(GetBookmarkPathsRequest);
QV_API_RECORD_TRAITS(RenameTagRequest);
QV_API_RECORD_TRAITS(DeleteTagRequest);
QV_API_RECORD_TRAITS(CleanupOrphanTagsRequest);
QV_API_RECORD_TRAITS(ReorderSpacesRequest);
QV_API_RECORD_TRAITS(GenerateTitleRequest);
QV_API_RECORD_TRAITS(SuggestTagsRequest);

#undef QV_API_RECORD_TRAITS

}  // namespace quorvelline::json
