#pragma once

// Objects whose tag member picks the record the other members form (native-messaging requests).

#include <cstddef>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/reader.h"

namespace quorvelline::json {

struct TaggedObject {
  // Index of the tag's value among the names given.
  std::size_t variant = 0;
  // The other members in text order, repeated keys kept; read the variant's record from it with
  // read_value (its faults carry no position).
  nlohmann::ordered_json entries;
};

// Reads text holding one object with the member `tag_key`, whose string value must be one of `variants`
// (exact bytes). `expecting` names the whole in faults, e.g. "internally tagged enum NativeRequest".
ReadResult<TaggedObject> read_tagged_text(std::string_view text, std::string_view tag_key,
                                          const std::vector<std::string_view>& variants,
                                          std::string_view expecting);

}  // namespace quorvelline::json
