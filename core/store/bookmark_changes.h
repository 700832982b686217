#pragma once

// Bookmark changes shared by the desktop commands and the HTTP API. None runs its steps in one
// enclosing transaction: a later step's failure leaves the earlier ones applied.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::store {

// Deletes the row, every row below it and their tag links (the schema's cascades); the tags stay.
// NOT_FOUND "Bookmark not found" when the row cannot be read.
Result<void> delete_bookmark(Connection& db, std::string_view id);

// Deletes the listed rows (and, by cascade, everything below them); answers how many listed rows went.
// Ids naming no row add nothing, an id given twice counts once, rows taken by a cascade are not
// counted. A list longer than one statement can bind is deleted in slices inside one transaction, so
// it still goes whole or not at all.
Result<std::int32_t> delete_bookmarks(Connection& db, const std::vector<std::string>& ids);

// Moves the row under request.new_parent_id ("" = top level, absent = stays) and/or to
// request.new_sort_order among its siblings, then answers it as stored, with its tags. space_id
// selects the sibling sets that are renumbered. Refuses to move a row into itself, into a row that is
// not a folder or below itself (the last also for a non-folder, so no parent chain can loop), into a
// folder of another space, and any parent or position change when space_id is not the row's own.
Result<model::Bookmark> move_bookmark(Connection& db, std::string_view id,
                                      const model::MoveBookmarkRequest& request, std::string_view space_id);

}  // namespace quorvelline::store
