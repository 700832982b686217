/*
 * Declares the plain forwarding commands over a borrowed DbState. Each function mirrors a store
 * operation of the same name and argument order, adding only the DbState parameter in front.
 * Callers must keep the DbState alive for the whole call.
 */
#pragma once

// The database commands of the desktop window that hand one call to a store operation: each takes
// the shared lock for exactly that call and passes the arguments on unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"

namespace quorvelline::store {
// A forward declaration is enough, because every function takes DbState by reference.
class DbState;
}

namespace quorvelline::commands {

// Takes the request by value so the caller can move it in without a copy.
Result<model::Bookmark> create_bookmark(store::DbState& db, model::CreateBookmarkRequest request,
                                        const std::string& space_id);
Result<model::Bookmark> toggle_favorite(store::DbState& db, const std::string& id);
Result<std::vector<model::Bookmark>> get_favorites(store::DbState& db, const std::string& space_id);

Result<std::vector<model::TagInfo>> get_all_tags(store::DbState& db, const std::string& space_id);
Result<std::vector<model::Bookmark>> get_bookmarks_by_tag(store::DbState& db, const std::string& tag,
                                                          const std::string& space_id);
// Returns the store's int32 count.
Result<std::int32_t> rename_tag(store::DbState& db, const std::string& old_name, const std::string& new_name,
                                const std::string& space_id);
Result<std::int32_t> delete_tag(store::DbState& db, const std::string& name, const std::string& space_id);
Result<model::Tag> update_tag(store::DbState& db, const std::string& tag_id, model::UpdateTagRequest request,
                              const std::string& space_id);
Result<std::int32_t> cleanup_orphan_tags(store::DbState& db, const std::string& space_id);

// The only calls without a scoping id besides get_default_space and the space-by-id calls.
Result<std::vector<model::Space>> get_all_spaces(store::DbState& db);
Result<model::Space> get_space(store::DbState& db, const std::string& id);
Result<model::Space> get_default_space(store::DbState& db);
Result<model::Space> create_space(store::DbState& db, model::CreateSpaceRequest request);
Result<model::Space> update_space(store::DbState& db, const std::string& id,
                                  model::UpdateSpaceRequest request);
Result<void> delete_space(store::DbState& db, const std::string& id);
// space_ids give the new order by their position in the vector.
Result<void> reorder_spaces(store::DbState& db, const std::vector<std::string>& space_ids);

}  // namespace quorvelline::commands
