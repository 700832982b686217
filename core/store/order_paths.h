#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::store {

// Sets sort_order 0, 1, 2 ... in list order and one shared updated_at. Stops at the first failing
// update; the rows renumbered before it stay renumbered.
Result<void> batch_update_sort_order(Connection& db, const std::vector<std::string>& ids);

// Renumbers the siblings under parent_id (the top level when absent) of the space 0..n-1 in their
// current order. Fewer than two siblings are left as they are.
Result<void> normalize_sort_order(Connection& db, std::string_view space_id,
                                  std::optional<std::string_view> parent_id);

// Moves the bookmark to new_index among its siblings and renumbers them all; an index past the end,
// or a negative one, puts it last. A bookmark that is not among those siblings changes nothing.
Result<void> reorder_bookmark_in_folder(Connection& db, std::string_view bookmark_id, std::int32_t new_index,
                                        std::string_view space_id, std::optional<std::string_view> parent_id);

// True when node_id is ancestor_id or lies below it. A missing row, a failing read and a parent
// chain that loops all end the walk with false.
bool is_descendant(Connection& db, std::string_view node_id, std::string_view ancestor_id);

using PathsByBookmark = std::unordered_map<std::string, std::vector<model::PathItem>>;

// For each requested id, its folders from the top level down to its direct parent. Every requested
// id is a key; top-level bookmarks and unknown ids map to an empty list. One query for the
// bookmarks and one per tree level (each chunked beyond the bound-parameter limit).
Result<PathsByBookmark> get_bookmark_paths_batch(Connection& db, const std::vector<std::string>& ids);

}  // namespace quorvelline::store
