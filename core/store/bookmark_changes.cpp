#include "core/store/bookmark_changes.h"

#include <optional>
#include <span>
#include <utility>

#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/order_paths.h"
#include "core/time/timestamp.h"

namespace quorvelline::store {

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

}  // namespace

Result<void> delete_bookmark(Connection& db, std::string_view id) {
  if (auto found = lookup_bookmark(db, id); !found) return fail(found.error());
  auto deleted = db.execute("DELETE FROM bookmarks WHERE id = ?1", {id});
  if (!deleted) return fail(deleted.error());
  return {};
}

Result<std::int32_t> delete_bookmarks(Connection& db, const std::vector<std::string>& ids) {
  if (ids.empty()) return 0;
  const bool sliced = ids.size() > static_cast<std::size_t>(db.max_params());
  std::optional<Transaction> tx;
  if (sliced) {
    auto begun = db.transaction(TxBehavior::Immediate);
    if (!begun) return fail(begun.error());
    tx.emplace(std::move(*begun));
  }
  std::int64_t deleted = 0;
  auto walked = for_each_chunk(db, ids, 0, [&](std::span<const std::string> slice) -> Result<void> {
    Params params(slice.begin(), slice.end());
    auto changed =
        db.execute("DELETE FROM bookmarks WHERE id IN (" + sql_placeholder_list(slice.size()) + ")", params);
    if (!changed) return fail(changed.error());
    deleted += *changed;
    return {};
  });
  if (!walked) return fail(walked.error());
  if (tx) {
    if (auto committed = tx->commit(); !committed) return fail(committed.error());
  }
  return static_cast<std::int32_t>(deleted);
}

Result<model::Bookmark> move_bookmark(Connection& db, std::string_view id,
                                      const model::MoveBookmarkRequest& request, std::string_view space_id) {
  struct Item {
    model::Bookmark row;
    std::optional<std::string> space_id;
  };
  // The row and its space in one read: whether the move may write depends on both.
  auto item = db.query_row("SELECT * FROM bookmarks WHERE id = ?1", {id}, [](const Row& r) -> Result<Item> {
    auto row = row_to_bookmark(r);
    if (!row) return fail(row.error());
    auto space = r.get<std::optional<std::string>>("space_id");
    if (!space) return fail(space.error());
    return Item{std::move(*row), std::move(*space)};
  });
  if (!item) return fail(AppError::not_found("Bookmark not found"));
  const std::optional<std::string>& own_space = item->space_id;

  // An empty new parent is the top level.
  std::optional<std::string> target;
  bool parent_changes = false;
  if (request.new_parent_id) {
    if (request.new_parent_id->empty()) {
      parent_changes = item->row.parent_id.has_value();
    } else {
      target = *request.new_parent_id;
      parent_changes = item->row.parent_id != target;
    }
  }

  if (parent_changes && target) {
    if (*target == id) return fail(AppError::validation("Cannot move bookmark into itself"));
    auto folder = is_folder(db, *target);
    if (!folder) return fail(folder.error());
    if (!*folder) return fail(AppError::validation("Target must be a folder"));
    // A move keeps the row's space, so the folder must be of that space.
    if (own_space) {
      if (auto same = check_parent_space(db, *target, *own_space, kTargetOfAnotherSpace); !same)
        return fail(same.error());
    }
    // Checked for every row, not only folders: a row that has children for any reason must not end up
    // below one of them either, or the parent chain would loop.
    if (is_descendant(db, *target, id))
      return fail(AppError::validation("Cannot move folder into its descendant"));
  }

  // space_id picks the siblings renumbered below: those of another space than the row's own would
  // leave the row where it was, or placed without renumbering its real siblings.
  const bool writes = parent_changes || request.new_sort_order.has_value();
  if (writes && own_space && *own_space != space_id)
    return fail(AppError::validation(std::string(kTargetOfAnotherSpace)));

  if (parent_changes) {
    const std::optional<std::string> old_parent = item->row.parent_id;
    std::int32_t sort_order = 0;
    if (request.new_sort_order) {
      sort_order = *request.new_sort_order;
    } else if (auto next = get_next_sort_order(db, space_id, view(target))) {
      sort_order = *next;
    }
    auto moved =
        db.execute("UPDATE bookmarks SET parent_id = ?1, sort_order = ?2, updated_at = ?3 WHERE id = ?4",
                   {target, sort_order, timeutil::now_rfc3339(), id});
    if (!moved) return fail(moved.error());
    if (auto r = normalize_sort_order(db, space_id, view(old_parent)); !r) return fail(r.error());
    if (auto r = normalize_sort_order(db, space_id, view(target)); !r) return fail(r.error());
  } else if (request.new_sort_order) {
    if (auto r =
            reorder_bookmark_in_folder(db, id, *request.new_sort_order, space_id, view(item->row.parent_id));
        !r)
      return fail(r.error());
  }
  return read_back_with_tags(db, id);
}

}  // namespace quorvelline::store
