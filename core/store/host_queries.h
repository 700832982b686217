#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::store {

// Whether the space holds a row with exactly this URL (byte-equal, no normalisation),
// optionally ignoring one row.
Result<bool> url_exists(Connection& db, std::string_view url, std::string_view space_id,
                        std::optional<std::string_view> exclude_id = std::nullopt);

// The space's folders: top-level first, then grouped by parent id, each group by sort order and title.
Result<std::vector<model::FolderInfo>> get_all_folders(Connection& db, std::string_view space_id);

}  // namespace quorvelline::store
