#pragma once

// The bookmark change commands of the desktop window. Each takes the shared lock once for its whole
// run; no command wraps its steps in one transaction, so a later step's failure leaves the earlier
// ones applied.

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::commands {

// Writes each given field over the stored one (nothing can be set to NULL, nothing is validated) and,
// when request.tags is present, makes the row's tags exactly those names of the space.
Result<model::Bookmark> update_bookmark(store::DbState& db, const std::string& id,
                                        model::UpdateBookmarkRequest request, const std::string& space_id);

// Moves the row to another parent and/or position; space_id selects the sibling sets renumbered.
Result<model::Bookmark> move_bookmark(store::DbState& db, const std::string& id,
                                      const model::MoveBookmarkRequest& request, const std::string& space_id);

// Deletes the row and everything below it.
Result<void> delete_bookmark(store::DbState& db, const std::string& id);

// Deletes the listed rows (and everything below them); answers how many listed rows went.
Result<std::int32_t> delete_bookmarks(store::DbState& db, const std::vector<std::string>& ids);

}  // namespace quorvelline::commands
