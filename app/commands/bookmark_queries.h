#pragma once

// The read-only bookmark commands of the desktop window. Each takes the shared lock once for its whole
// run and answers rows of any kind with their tags (by name).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/error.h"
#include "core/model/records.h"

namespace quorvelline::store {
class DbState;
class Connection;
}  // namespace quorvelline::store

namespace quorvelline::commands {

// The row of any space; NOT_FOUND "Bookmark not found" whatever keeps it from being read.
Result<model::Bookmark> get_bookmark(store::DbState& db, const std::string& id);

// The rows directly under parent_id (the top level when absent), folders included, in sibling order.
Result<std::vector<model::Bookmark>> get_bookmarks_by_parent(store::DbState& db,
                                                             const std::optional<std::string>& parent_id,
                                                             const std::string& space_id);

// Newest first; folders too unless include_folders is false.
Result<std::vector<model::Bookmark>> get_all_bookmarks(store::DbState& db,
                                                       std::optional<bool> include_folders,
                                                       const std::string& space_id);

// The subtree below root_id (the top level when absent); root_id's own row is not part of it.
Result<std::vector<model::BookmarkWithChildren>> get_bookmark_tree(store::DbState& db,
                                                                   const std::optional<std::string>& root_id,
                                                                   const std::string& space_id);

// The tree builder on a connection whose lock the caller already holds (the tree command, the export).
Result<std::vector<model::BookmarkWithChildren>> build_tree(store::Connection& db,
                                                            std::optional<std::string_view> parent_id,
                                                            std::string_view space_id);

// Bookmarks only unless params.include_folders is true; 50 from offset 0 unless given.
Result<std::vector<model::Bookmark>> search_bookmarks(store::DbState& db, const model::SearchParams& params,
                                                      const std::string& space_id);

// The five counts of the space as a sorted JSON object.
Result<nlohmann::json> get_bookmark_stats(store::DbState& db, const std::string& space_id);

// nullopt (answered as null) when nothing matches.
Result<std::optional<model::Bookmark>> find_bookmark_by_url(store::DbState& db, const std::string& url,
                                                            const std::string& space_id);
Result<std::optional<model::Bookmark>> find_bookmark_by_chrome_id(store::DbState& db,
                                                                  const std::string& chrome_id);

}  // namespace quorvelline::commands
