#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/records.h"

namespace quorvelline::api {

// Answer records of this API; each writes the object with exactly these members, in this order.
struct BatchDeleteResponse {
  std::int32_t deleted = 0;
};
struct TagOperationResponse {
  std::int32_t updated_count = 0;
};
struct GenerateTitleResponse {
  std::string title;
};
struct SuggestTagsResponse {
  std::vector<std::string> tags;
};
// Keyed by bookmark id; the order of the members in the answer is not defined.
struct GetBookmarkPathsResponse {
  std::unordered_map<std::string, std::vector<model::PathItem>> paths;
};

nlohmann::ordered_json to_json(const BatchDeleteResponse& r);
nlohmann::ordered_json to_json(const TagOperationResponse& r);
nlohmann::ordered_json to_json(const GenerateTitleResponse& r);
nlohmann::ordered_json to_json(const SuggestTagsResponse& r);
nlohmann::ordered_json to_json(const GetBookmarkPathsResponse& r);

}  // namespace quorvelline::api
