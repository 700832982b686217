/*
 * Two reads for the native host: a duplicate-URL check within one space and the flat list of a
 * space's folders. Both run on a connection the caller already holds, and both pass a column
 * conversion error up unchanged.
 */
#include "core/store/host_queries.h"

#include "core/store/db.h"

namespace quorvelline::store {

Result<bool> url_exists(Connection& db, std::string_view url, std::string_view space_id,
                        std::optional<std::string_view> exclude_id) {
  auto read_count = [](const Row& row) { return row.get<std::int32_t>(0); };
  // The unary + keeps the space from choosing an index: without statistics the engine would walk
  // the whole space (every bookmark of a one-space library) instead of seeking the URL.
  Result<std::int32_t> count =
      exclude_id
          ? db.query_row("SELECT COUNT(*) FROM bookmarks WHERE url = ?1 AND +space_id = ?2 AND id != ?3",
                         {url, space_id, *exclude_id}, read_count)
          : db.query_row("SELECT COUNT(*) FROM bookmarks WHERE url = ?1 AND +space_id = ?2", {url, space_id},
                         read_count);
  if (!count) return fail(count.error());
  // Any count above zero answers true; with exclude_id, that one row never counts against itself.
  return *count > 0;
}

Result<std::vector<model::FolderInfo>> get_all_folders(Connection& db, std::string_view space_id) {
  // NULLS FIRST puts the top-level folders (null parent_id) ahead of every group; title only
  // breaks ties of equal sort_order.
  return db.query_map(
      "SELECT id, parent_id, title, sort_order\n"
      "         FROM bookmarks\n"
      "         WHERE is_folder = 1 AND space_id = ?1\n"
      "         ORDER BY parent_id NULLS FIRST, sort_order, title",
      {space_id}, [](const Row& row) -> Result<model::FolderInfo> {
        // Columns are read by position in SELECT order; the first that fails to convert ends the
        // row with its error.
        auto id = row.get<std::string>(0);
        if (!id) return fail(id.error());
        auto parent_id = row.get<std::optional<std::string>>(1);
        if (!parent_id) return fail(parent_id.error());
        auto title = row.get<std::string>(2);
        if (!title) return fail(title.error());
        auto sort_order = row.get<std::int32_t>(3);
        if (!sort_order) return fail(sort_order.error());
        return model::FolderInfo{std::move(*id), std::move(*parent_id), std::move(*title), *sort_order};
      });
}

}  // namespace quorvelline::store
