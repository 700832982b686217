/*
 * Writes each answer record as an ordered JSON object, using camelCase member names where the C++
 * fields are snake_case.
 */
#include "app/api/response_records.h"

#include <nlohmann/json.hpp>

#include "core/model/json_forms.h"

namespace quorvelline::api {

nlohmann::ordered_json to_json(const BatchDeleteResponse& r) { return {{"deleted", r.deleted}}; }

nlohmann::ordered_json to_json(const TagOperationResponse& r) { return {{"updatedCount", r.updated_count}}; }

nlohmann::ordered_json to_json(const GenerateTitleResponse& r) { return {{"title", r.title}}; }

nlohmann::ordered_json to_json(const SuggestTagsResponse& r) {
  nlohmann::ordered_json out;
  out["tags"] = r.tags;
  return out;
}

nlohmann::ordered_json to_json(const GetBookmarkPathsResponse& r) {
  nlohmann::ordered_json paths = nlohmann::ordered_json::object();
  // Each bookmark id becomes a member holding its path items as model::to_json writes them.
  // Starting from object() makes an empty map answer {"paths":{}} rather than null.
  for (const auto& [id, path] : r.paths) paths[id] = model::to_json(path);
  nlohmann::ordered_json out;
  out["paths"] = std::move(paths);
  return out;
}

}  // namespace quorvelline::api
