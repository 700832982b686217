/*
 * Read-only bookmark commands: each takes the connection through db.with and delegates to the
 * store query of the same name, passing errors through unchanged. Some reorder arguments for the
 * store call, and get_all_bookmarks fills in the include-folders default. The tree command goes
 * through this file's own build_tree, which takes a connection whose lock the caller already
 * holds, so other commands that already hold the lock can reuse it. Stats are turned into a JSON
 * object while the lock is still held.
 */
#include "app/commands/bookmark_queries.h"

#include <nlohmann/json.hpp>

#include "core/store/bookmark_queries.h"
#include "core/store/db_state.h"

namespace quorvelline::commands {

using store::Connection;

Result<model::Bookmark> get_bookmark(store::DbState& db, const std::string& id) {
  return db.with([&](Connection& c) { return store::get_bookmark(c, id); });
}

Result<std::vector<model::Bookmark>> get_bookmarks_by_parent(store::DbState& db,
                                                             const std::optional<std::string>& parent_id,
                                                             const std::string& space_id) {
  return db.with([&](Connection& c) { return store::get_bookmarks_by_parent(c, parent_id, space_id); });
}

Result<std::vector<model::Bookmark>> get_all_bookmarks(store::DbState& db,
                                                       std::optional<bool> include_folders,
                                                       const std::string& space_id) {
  // An absent includeFolders means true; the store function takes space_id before the flag.
  return db.with(
      [&](Connection& c) { return store::get_all_bookmarks(c, space_id, include_folders.value_or(true)); });
}

Result<std::vector<model::BookmarkWithChildren>> get_bookmark_tree(store::DbState& db,
                                                                   const std::optional<std::string>& root_id,
                                                                   const std::string& space_id) {
  // root_id converts to an optional string_view that points into root_id, which outlives this
  // call.
  return db.with([&](Connection& c) { return commands::build_tree(c, root_id, space_id); });
}

Result<std::vector<model::BookmarkWithChildren>> build_tree(Connection& db,
                                                            std::optional<std::string_view> parent_id,
                                                            std::string_view space_id) {
  // Takes no lock of its own; the caller must already be inside db.with.
  return store::build_tree(db, parent_id, space_id);
}

Result<std::vector<model::Bookmark>> search_bookmarks(store::DbState& db, const model::SearchParams& params,
                                                      const std::string& space_id) {
  // The store function takes space_id before params.
  return db.with([&](Connection& c) { return store::search_bookmarks(c, space_id, params); });
}

Result<nlohmann::json> get_bookmark_stats(store::DbState& db, const std::string& space_id) {
  return db.with([&](Connection& c) -> Result<nlohmann::json> {
    auto stats = store::get_bookmark_stats(c, space_id);
    if (!stats) return fail(stats.error());
    // Converted through the stats type's JSON conversion; an error from the query is passed on
    // unchanged.
    return nlohmann::json(*stats);
  });
}

Result<std::optional<model::Bookmark>> find_bookmark_by_url(store::DbState& db, const std::string& url,
                                                            const std::string& space_id) {
  return db.with([&](Connection& c) { return store::find_bookmark_by_url(c, url, space_id); });
}

Result<std::optional<model::Bookmark>> find_bookmark_by_chrome_id(store::DbState& db,
                                                                  const std::string& chrome_id) {
  return db.with([&](Connection& c) { return store::find_bookmark_by_chrome_id(c, chrome_id); });
}

}  // namespace quorvelline::commands
