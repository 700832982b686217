/*
 * Applies a reviewed folder proposal to the bookmark table. make_tree walks the proposed nodes
 * depth first, and make_folder reuses or creates each folder, recording its path key in one
 * PathMap. The two public pairs of wrappers feed the two proposal node types into the same
 * templates. The apply commands take the lock, build the tree, then resolve each requested move
 * against the map and hand it to move_bookmark_to_folder. Moves that cannot be resolved or that
 * are refused are skipped, and only successful ones are counted.
 */
#include "app/commands/ai_apply.h"

#include <algorithm>
#include <limits>

#include "core/log/logging.h"
#include "core/store/bookmarks.h"
#include "core/store/db_state.h"
#include "core/store/order_paths.h"
#include "core/time/timestamp.h"

namespace quorvelline::commands {
namespace {

using store::Connection;

auto ai_log() { return log::logger("quorvelline_app_lib::commands::ai"); }

// An existing folder of exactly this title at this place, or nothing (a failing lookup included).
std::optional<std::string> find_folder(Connection& db, const std::string& name,
                                       const std::optional<std::string>& parent_id,
                                       const std::string& space_id) {
  // Column 0 is the only selected column, the folder id.
  auto id_of = [](const store::Row& r) { return r.get<std::string>(0); };
  // Two statements are needed because in SQL `parent_id = NULL` never matches, so top-level
  // folders can only be found with IS NULL.
  Result<std::optional<std::string>> found =
      parent_id ? db.query_opt(
                      "SELECT id FROM bookmarks WHERE parent_id = ?1 AND title = ?2 AND is_folder = 1 AND "
                      "space_id = ?3",
                      {*parent_id, name, space_id}, id_of)
                : db.query_opt(
                      "SELECT id FROM bookmarks WHERE parent_id IS NULL AND title = ?1 AND is_folder = 1 AND "
                      "space_id = ?2",
                      {name, space_id}, id_of);
  // When the lookup fails, make_folder creates a new folder instead of reusing one.
  if (!found) return std::nullopt;
  return std::move(*found);
}

template <class Node>
Result<std::string> make_folder(Connection& db, const Node& node, const std::optional<std::string>& parent_id,
                                const std::string& parent_path, PathMap& paths, const std::string& space_id) {
  // The key is built from the names as sent. A node "Docs" under parent path "Work" gets
  // "Work/Docs", and a top-level node gets just its own name.
  const std::string key = parent_path.empty() ? node.name : parent_path + "/" + node.name;
  std::string folder_id;
  if (auto existing = find_folder(db, node.name, parent_id, space_id)) {
    folder_id = std::move(*existing);
  } else {
    model::CreateBookmarkRequest request;
    request.title = node.name;
    request.parent_id = parent_id;
    request.is_folder = true;
    auto created = store::create_bookmark(db, std::move(request), space_id);
    if (!created) return fail(created.error());
    folder_id = created->id;
  }
  // The entry is written before the children are visited, so on a failing child the caller's map
  // still holds this folder and every one finished before it.
  paths[key] = folder_id;
  for (const auto& child : node.children) {
    // Each child is placed under the folder just found or made, with this folder's key as its
    // parent path, so recursion depth equals the depth of the proposal.
    auto made = make_folder(db, child, std::optional<std::string>(folder_id), key, paths, space_id);
    // The first failure stops the whole walk. Siblings after it are never visited.
    if (!made) return fail(made.error());
  }
  return folder_id;
}

template <class Node>
Result<PathMap> make_tree(Connection& db, const std::vector<Node>& nodes,
                          const std::optional<std::string>& parent_id, const std::string& space_id) {
  // One map is shared by all top-level nodes. Keys are relative to `parent_id`, not full paths
  // from the root.
  PathMap paths;
  for (const auto& node : nodes) {
    // The empty parent path makes top-level keys bare names, with no leading "/".
    auto made = make_folder(db, node, parent_id, "", paths, space_id);
    if (!made) return fail(made.error());
  }
  return paths;
}

// An empty id is treated like no id, so the tree goes to the top level.
std::optional<std::string> parent_folder(const std::optional<std::string>& parent_id) {
  if (parent_id && !parent_id->empty()) return parent_id;
  return std::nullopt;
}

// Clamps the count to fit a 32-bit result. For example, 3000000000 becomes 2147483647.
std::int32_t count_of(std::size_t n) {
  return n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(n);
}

}  // namespace

// Both node types go through the same templates. They only need `name` and `children`.
Result<PathMap> create_folder_structure(Connection& db, const std::vector<ai::FolderNode>& nodes,
                                        const std::optional<std::string>& parent_id,
                                        const std::string& space_id) {
  return make_tree(db, nodes, parent_id, space_id);
}

Result<std::string> create_folder_recursive(Connection& db, const ai::FolderNode& node,
                                            const std::optional<std::string>& parent_id,
                                            const std::string& parent_path, PathMap& paths,
                                            const std::string& space_id) {
  return make_folder(db, node, parent_id, parent_path, paths, space_id);
}

Result<PathMap> create_folder_structure_from_phase1(Connection& db,
                                                    const std::vector<ai::FolderStructure>& nodes,
                                                    const std::optional<std::string>& parent_id,
                                                    const std::string& space_id) {
  return make_tree(db, nodes, parent_id, space_id);
}

Result<std::string> create_folder_from_phase1_recursive(Connection& db, const ai::FolderStructure& node,
                                                        const std::optional<std::string>& parent_id,
                                                        const std::string& parent_path, PathMap& paths,
                                                        const std::string& space_id) {
  return make_folder(db, node, parent_id, parent_path, paths, space_id);
}

// For example, ["Work", "Docs"] looks up "Work/Docs". An empty list looks up "", which only a
// top-level folder with an empty name would have.
std::optional<std::string> resolve_target_folder(const PathMap& paths,
                                                 const std::vector<std::string>& names) {
  std::string key;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) key += '/';
    key += names[i];
  }
  const auto it = paths.find(key);
  if (it == paths.end()) return std::nullopt;
  return it->second;
}

Result<void> move_bookmark_to_folder(Connection& db, const std::string& bookmark_id,
                                     const std::string& folder_id, const std::string& space_id) {
  // The model names ids; only rows of this space may move, and never below themselves, or the
  // parent chain would loop and the row would drop out of every tree.
  auto space = db.query_opt("SELECT space_id FROM bookmarks WHERE id = ?1", {bookmark_id},
                            [](const store::Row& r) { return r.get<std::optional<std::string>>(0); });
  // Only a failing read aborts. A missing row skips every check below, and the UPDATE then matches
  // nothing.
  if (!space) return fail(space.error());
  // The outer optional says whether the row exists. The inner one is the space column, and a NULL
  // space never equals `space_id`, so such a row counts as belonging to another space.
  if (*space) {
    if (**space != std::optional<std::string>(space_id))
      return fail(AppError::validation("Bookmark belongs to another space"));
    if (folder_id == bookmark_id) return fail(AppError::validation("Cannot move bookmark into itself"));
    if (store::is_descendant(db, folder_id, bookmark_id))
      return fail(AppError::validation("Cannot move folder into its descendant"));
  }

  const std::string now = timeutil::now_rfc3339();
  // If reading the highest position fails, that is not treated as an error, and the row goes to
  // position 1. So does a row moved into an empty folder, because COALESCE gives 0.
  std::int64_t position = 1;
  if (auto highest = db.query_value<std::int64_t>(
          "SELECT COALESCE(MAX(sort_order), 0) FROM bookmarks WHERE parent_id = ?1", {folder_id})) {
    // Positions are read back as 32-bit numbers: past the top one every read of the space would
    // fail, so a folder whose last row holds it gets the next one there too, as creating does.
    constexpr std::int64_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
    // For example, a highest value of 5 gives 6. 2147483647 clamps to 2147483646 and gives
    // 2147483647 again, so the row ties with the last one. A value below the 32-bit minimum gives
    // the minimum.
    position = std::clamp<std::int64_t>(*highest, kLow - 1, kHigh - 1) + 1;
  }
  auto moved =
      db.execute("UPDATE bookmarks SET parent_id = ?1, sort_order = ?2, updated_at = ?3 WHERE id = ?4",
                 {folder_id, position, now, bookmark_id});
  if (!moved) return fail(moved.error());
  return {};
}

Result<ai::OrganizeApplyResult> ai_organize_apply(store::DbState& db, const ai::OrganizeResult& result,
                                                  const std::optional<std::string>& parent_id,
                                                  const std::string& space_id) {
  // The lock is held for the whole run, folder creation and every move, and is released when the
  // guard goes out of scope.
  auto guard = db.lock();
  if (!guard) return fail(guard.error());
  Connection& conn = **guard;
  auto paths = create_folder_structure(conn, result.suggested_structure, parent_folder(parent_id), space_id);
  if (!paths) return fail(paths.error());
  std::size_t moved = 0;
  for (const auto& move : result.bookmark_moves) {
    auto folder = resolve_target_folder(*paths, move.target_path);
    // A target path that no proposed folder produced is skipped silently.
    if (!folder) continue;
    // A refused or failing move is not an error here. It is simply not counted.
    if (move_bookmark_to_folder(conn, move.bookmark_id, *folder, space_id)) ++moved;
  }
  // The first number counts distinct path keys, so reused existing folders are included, and
  // duplicate keys count once.
  return ai::OrganizeApplyResult{count_of(paths->size()), count_of(moved)};
}

Result<ai::OrganizeApplyResult> ai_organize_apply_two_phase(store::DbState& db,
                                                            const ai::TwoPhaseOrganizeResult& result,
                                                            const std::optional<std::string>& parent_id,
                                                            const std::string& space_id) {
  auto guard = db.lock();
  if (!guard) return fail(guard.error());
  Connection& conn = **guard;
  auto paths =
      create_folder_structure_from_phase1(conn, result.structure, parent_folder(parent_id), space_id);
  if (!paths) return fail(paths.error());
  auto log = ai_log();
  std::size_t moved = 0;
  for (const auto& assignment : result.assignments) {
    // Phase-two assignments carry the joined path key itself, so it must match the "A/B" form that
    // make_folder builds, exactly as sent.
    const auto folder = paths->find(assignment.folder_path);
    if (folder == paths->end()) {
      log->error("[AI 两阶段] 找不到目标文件夹: {}, 书签 ID: {}", assignment.folder_path,
                 assignment.bookmark_id);
      continue;
    }
    if (move_bookmark_to_folder(conn, assignment.bookmark_id, folder->second, space_id)) ++moved;
  }
  log->info("[AI 两阶段] 应用完成，创建 {} 个文件夹，移动 {} 个书签", paths->size(), moved);
  return ai::OrganizeApplyResult{count_of(paths->size()), count_of(moved)};
}

}  // namespace quorvelline::commands
