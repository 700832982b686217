/*
 * Bookmark change commands, each running its whole body inside one db.with call on the shared
 * connection. update_bookmark merges the request over the stored row itself; the move and delete
 * commands hand straight to the store functions of the same name.
 */
#include "app/commands/bookmark_changes.h"

#include <utility>

#include "core/store/bookmark_changes.h"
#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/db_state.h"
#include "core/store/tags.h"
#include "core/time/timestamp.h"

namespace quorvelline::commands {

using store::Connection;

namespace {

// Returns a reference to one of its arguments; both outlive the execute call that reads them.
const model::OptString& given_or(const model::OptString& given, const model::OptString& stored) {
  return given ? given : stored;
}

}  // namespace

Result<model::Bookmark> update_bookmark(store::DbState& db, const std::string& id,
                                        model::UpdateBookmarkRequest request, const std::string& space_id) {
  return db.with([&](Connection& c) -> Result<model::Bookmark> {
    // Looked up first, so an unknown id fails before anything is written.
    auto stored = store::lookup_bookmark(c, id);
    if (!stored) return fail(stored.error());
    // The values bind to ?1..?8 in list order. Title and sort order are plain stored values and
    // take value_or; the optional columns keep the stored value when the request leaves them out.
    // updated_at is always the current time.
    auto updated = c.execute(
        "UPDATE bookmarks SET\n"
        "            title = ?1, url = ?2, description = ?3,\n"
        "            favicon = ?4, screenshot = ?5, sort_order = ?6, updated_at = ?7\n"
        "        WHERE id = ?8",
        {request.title.value_or(stored->title), given_or(request.url, stored->url),
         given_or(request.description, stored->description), given_or(request.favicon, stored->favicon),
         given_or(request.screenshot, stored->screenshot), request.sort_order.value_or(stored->sort_order),
         timeutil::now_rfc3339(), id});
    if (!updated) return fail(updated.error());
    // Tags are touched only when the request carries a tag list; without one, the row's tags stay
    // as they are.
    if (request.tags) {
      if (auto synced = store::sync_bookmark_tags(c, id, *request.tags, space_id); !synced)
        return fail(synced.error());
    }
    // Read back after the tag sync, so the answer shows the stored row and its new tags.
    return store::read_back_with_tags(c, id);
  });
}

Result<model::Bookmark> move_bookmark(store::DbState& db, const std::string& id,
                                      const model::MoveBookmarkRequest& request,
                                      const std::string& space_id) {
  return db.with([&](Connection& c) { return store::move_bookmark(c, id, request, space_id); });
}

Result<void> delete_bookmark(store::DbState& db, const std::string& id) {
  return db.with([&](Connection& c) { return store::delete_bookmark(c, id); });
}

Result<std::int32_t> delete_bookmarks(store::DbState& db, const std::vector<std::string>& ids) {
  return db.with([&](Connection& c) { return store::delete_bookmarks(c, ids); });
}

}  // namespace quorvelline::commands
