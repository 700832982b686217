#pragma once

// Turns a selection of bookmark and folder ids into the flat list a folder proposal describes.
// Read-only; callers hold the database lock around them. Every walk along parent_id stops when the
// chain loops back on itself.

#include <string>
#include <string_view>
#include <vector>

#include "core/ai/organize_records.h"
#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::commands {

// The ancestors' titles from the top level down to the direct parent, joined with "/". Never fails:
// a missing row or a failing read ends the walk with what was found.
std::string get_bookmark_path(store::Connection& db, std::string_view id);

// Every bookmark below the folder, depth first in sibling order; folders themselves are left out.
Result<std::vector<model::Bookmark>> get_all_bookmarks_in_folder(store::Connection& db,
                                                                 std::string_view folder_id);

// Selected bookmarks and the bookmarks of selected folders, each once, in the order first met.
// Ids that cannot be read are skipped; a folder that cannot be expanded fails the whole call.
Result<std::vector<ai::BookmarkBrief>> get_bookmarks_brief(store::Connection& db,
                                                           const std::vector<std::string>& ids);
Result<std::vector<ai::BookmarkForAnalysis>> get_bookmarks_for_analysis(store::Connection& db,
                                                                        const std::vector<std::string>& ids);

// The command: get_bookmarks_brief under the lock.
Result<std::vector<ai::BookmarkBrief>> get_bookmarks_brief_for_analysis(store::DbState& db,
                                                                        const std::vector<std::string>& ids);

}  // namespace quorvelline::commands
