/*
 * Keeps the sibling positions and folder paths of the bookmark tree. Reordering reads a parent's
 * children by sort_order, edits that id list in memory and writes it back as 0..n-1 through
 * batch_update_sort_order, which opens its own immediate transaction only when none is open.
 * is_descendant walks parent links one row at a time, while get_bookmark_paths_batch walks them
 * one tree level at a time with IN-lists chunked to the engine's parameter limit, then assembles
 * each path from the folders it found. Both track visited ids, so a looping parent chain ends.
 */
#include "core/store/order_paths.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "core/time/timestamp.h"

namespace quorvelline::store {

namespace {

// Two statements, because parent_id = NULL matches no row in SQL and the top level needs IS NULL;
// siblings with equal sort_order come back in an order the engine picks.
Result<std::vector<std::string>> sibling_ids(Connection& db, std::string_view space_id,
                                             std::optional<std::string_view> parent_id) {
  auto id_of = [](const Row& row) { return row.get<std::string>(0); };
  if (parent_id) {
    return db.query_map(
        "SELECT id FROM bookmarks WHERE parent_id = ?1 AND space_id = ?2 ORDER BY sort_order ASC",
        {*parent_id, space_id}, id_of);
  }
  return db.query_map(
      "SELECT id FROM bookmarks WHERE parent_id IS NULL AND space_id = ?1 ORDER BY sort_order ASC",
      {space_id}, id_of);
}

// Builds n placeholders joined by commas: 3 gives "?,?,?".
std::string question_marks(std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += '?';
  }
  return out;
}

// Runs head + "?,?,...)" over the ids in chunks the engine can bind, calling on_row for every row.
Result<void> for_each_in(Connection& db, std::string_view head, const std::vector<std::string>& ids,
                         const std::function<Result<void>(const Row&)>& on_row) {
  // A limit below 1 is raised to 1 so the loop always advances; with a limit of 999 and 2500 ids,
  // the chunks hold 999, 999 and 502 ids.
  const std::size_t chunk = static_cast<std::size_t>(std::max(db.max_params(), 1));
  Params params;
  for (std::size_t start = 0; start < ids.size(); start += chunk) {
    const std::size_t n = std::min(chunk, ids.size() - start);
    std::string sql(head);
    sql += question_marks(n);
    sql += ')';
    params.clear();
    params.reserve(n);
    for (std::size_t i = start; i < start + n; ++i) params.emplace_back(ids[i]);
    // A failing chunk stops the loop; rows already handed to on_row stay handled.
    if (auto r = db.for_each(sql, params, on_row); !r) return r;
  }
  return {};
}

}  // namespace

Result<void> batch_update_sort_order(Connection& db, const std::vector<std::string>& ids) {
  // Taken once, so every renumbered row gets the same updated_at.
  const std::string now = timeutil::now_rfc3339();

  // One commit for the whole list instead of one per row, unless the caller already holds a
  // transaction. Rows renumbered before a failure are still committed.
  std::optional<Transaction> tx;
  if (!db.in_transaction()) {
    auto begun = db.transaction(TxBehavior::Immediate);
    if (!begun) return fail(begun.error());
    tx.emplace(std::move(*begun));
  }

  // The loop sits in a lambda so that each early return still reaches the commit below.
  auto run = [&]() -> Result<void> {
    auto st = db.prepare("UPDATE bookmarks SET sort_order = ?1, updated_at = ?2 WHERE id = ?3");
    if (!st) return fail(st.error());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // One prepared statement with fresh bindings per row: ids {a, b, c} give a 0, b 1 and c 2.
      auto r = st->execute({static_cast<std::int32_t>(i), now, ids[i]});
      if (!r) return fail(r.error());
    }
    return {};
  };
  auto result = run();
  if (tx) {
    auto committed = tx->commit();
    // A commit is tried even after a failed update; when both fail, the update's error is
    // returned, since it came first.
    if (result && !committed) return committed;
  }
  return result;
}

Result<void> normalize_sort_order(Connection& db, std::string_view space_id,
                                  std::optional<std::string_view> parent_id) {
  auto ids = sibling_ids(db, space_id, parent_id);
  if (!ids) return fail(ids.error());
  // No siblings or one sibling means no write and no change to updated_at.
  if (ids->size() < 2) return {};
  return batch_update_sort_order(db, *ids);
}

Result<void> reorder_bookmark_in_folder(Connection& db, std::string_view bookmark_id, std::int32_t new_index,
                                        std::string_view space_id,
                                        std::optional<std::string_view> parent_id) {
  auto ids = sibling_ids(db, space_id, parent_id);
  if (!ids) return fail(ids.error());
  // Finding the id in the sibling list proves it sits under this parent in this space; otherwise
  // nothing is written.
  auto it = std::find(ids->begin(), ids->end(), bookmark_id);
  if (it == ids->end()) return {};
  std::string moved = std::move(*it);
  ids->erase(it);
  // A negative index, seen as unsigned, is past the end as well: it appends.
  const auto index = static_cast<std::uint64_t>(static_cast<std::int64_t>(new_index));
  // The index is clamped after the removal: with siblings [a, b, c], moving a to 5 gives [b, c,
  // a], and moving c to 0 gives [c, a, b].
  const auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(index, ids->size()));
  ids->insert(ids->begin() + at, std::move(moved));
  return batch_update_sort_order(db, *ids);
}

bool is_descendant(Connection& db, std::string_view node_id, std::string_view ancestor_id) {
  std::string current(node_id);
  std::unordered_set<std::string> seen;
  auto st = db.prepare("SELECT parent_id FROM bookmarks WHERE id = ?1");
  for (;;) {
    // The equality test comes before the prepare check and any read, so a node equal to the
    // ancestor is true even when preparing failed.
    if (current == ancestor_id) return true;
    if (!st) return false;
    // A chain that comes back to itself never reaches the ancestor.
    if (!seen.insert(current).second) return false;
    auto parent =
        st->query_opt({current}, [](const Row& row) { return row.get<std::optional<std::string>>(0); });
    // Three layers are unwrapped: the query result, the optional row, and the nullable parent_id;
    // an error, a missing row or a NULL parent (the top level) each answer false.
    if (!parent || !*parent || !**parent) return false;
    current = std::move(***parent);
  }
}

Result<PathsByBookmark> get_bookmark_paths_batch(Connection& db, const std::vector<std::string>& ids) {
  PathsByBookmark out;
  if (ids.empty()) return out;

  // try_emplace makes each requested id a key and drops duplicates, so each id is queried once:
  // ids {x, y, x} give unique {x, y}.
  std::vector<std::string> unique;
  unique.reserve(ids.size());
  for (const auto& id : ids) {
    if (out.try_emplace(id).second) unique.push_back(id);
  }

  // Ids with no row are absent from parent_of, so their paths stay empty below.
  std::unordered_map<std::string, std::optional<std::string>> parent_of;
  auto read_parents = for_each_in(db, "SELECT id, parent_id FROM bookmarks WHERE id IN (", unique,
                                  [&](const Row& row) -> Result<void> {
                                    auto id = row.get<std::string>(0);
                                    if (!id) return fail(id.error());
                                    auto parent = row.get<std::optional<std::string>>(1);
                                    if (!parent) return fail(parent.error());
                                    parent_of[std::move(*id)] = std::move(*parent);
                                    return {};
                                  });
  if (!read_parents) return fail(read_parents.error());

  struct Folder {
    std::string title;
    std::optional<std::string> parent;
  };
  std::unordered_map<std::string, Folder> folders;
  // Ids already asked for, found or not: no id is read twice, so a looping chain cannot keep the
  // level loop going.
  std::unordered_set<std::string> asked;
  std::vector<std::string> level;
  // The first level is the set of direct parents, each listed once even when many bookmarks share
  // it.
  for (const auto& [id, parent] : parent_of) {
    if (parent && asked.insert(*parent).second) level.push_back(*parent);
  }
  // Each pass reads one level of ancestors and queues their parents not yet asked; an id with no
  // row returns nothing and ends that branch.
  while (!level.empty()) {
    std::vector<std::string> next;
    auto read_level = for_each_in(db, "SELECT id, title, parent_id FROM bookmarks WHERE id IN (", level,
                                  [&](const Row& row) -> Result<void> {
                                    auto id = row.get<std::string>(0);
                                    if (!id) return fail(id.error());
                                    auto title = row.get<std::string>(1);
                                    if (!title) return fail(title.error());
                                    auto parent = row.get<std::optional<std::string>>(2);
                                    if (!parent) return fail(parent.error());
                                    if (*parent && asked.insert(**parent).second) next.push_back(**parent);
                                    folders[std::move(*id)] = Folder{std::move(*title), std::move(*parent)};
                                    return {};
                                  });
    if (!read_level) return fail(read_level.error());
    level = std::move(next);
  }

  // Each path is collected from the direct parent upward and reversed at the end, so its first
  // item is the top-level folder.
  for (const auto& id : unique) {
    auto p = parent_of.find(id);
    if (p == parent_of.end() || !p->second) continue;
    auto& path = out[id];
    std::unordered_set<std::string_view> on_path;
    const std::string* current = &*p->second;
    for (;;) {
      auto f = folders.find(*current);
      // An ancestor that was not found cuts the path there, keeping only the part below it.
      if (f == folders.end()) break;
      // A parent chain that loops ends where it would come round again.
      if (!on_path.insert(f->first).second) break;
      path.push_back(model::PathItem{f->first, f->second.title});
      if (!f->second.parent) break;
      current = &*f->second.parent;
    }
    std::reverse(path.begin(), path.end());
  }
  return out;
}

}  // namespace quorvelline::store
