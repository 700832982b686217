/*
 * Collects the bookmarks that a selection of ids stands for, for the folder-proposal prompts.
 * gather resolves each id, expands folders through get_all_bookmarks_in_folder, and de-duplicates,
 * while a per-record callback shapes the output. collect_folder recurses depth first with a set of
 * folders open on the current path. get_bookmark_path climbs parent links to name where a bookmark
 * sits. The lock is taken only in get_bookmarks_brief_for_analysis; the other functions expect the
 * caller to hold it.
 */
#include "app/commands/ai_gathering.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>

#include "core/ai/organize_prompts.h"
#include "core/store/bookmarks.h"
#include "core/store/db_state.h"

namespace quorvelline::commands {
namespace {

using store::Connection;

// One row read during the upward walk: the row's title and where its parent link leads.
struct PathStep {
  std::string title;
  std::optional<std::string> parent_id;
};

// Appends the folder's bookmarks; `open` holds the folders being expanded on the way down, so a
// folder that turns up below itself is not entered again.
Result<void> collect_folder(Connection& db, const std::string& folder_id,
                            std::unordered_set<std::string>& open, std::vector<model::Bookmark>& out) {
  auto children = db.query_map("SELECT * FROM bookmarks WHERE parent_id = ?1 ORDER BY sort_order ASC",
                               {folder_id}, store::row_to_bookmark);
  if (!children) return fail(children.error());
  // The folder is marked open only after its children were read, so a failing read leaves the set
  // unchanged.
  open.insert(folder_id);
  for (auto& child : *children) {
    if (child.is_folder) {
      // A folder already open is one of its own ancestors, and entering it again would recurse
      // forever.
      if (open.contains(child.id)) continue;
      if (auto r = collect_folder(db, child.id, open, out); !r) return r;
    } else {
      out.push_back(std::move(child));
    }
  }
  // Removing the folder on the way back keeps the set to the current path only.
  open.erase(folder_id);
  return {};
}

// The selection walk; `emit` turns one bookmark into the caller's record.
template <class Record>
Result<std::vector<Record>> gather(Connection& db, const std::vector<std::string>& ids,
                                   const std::function<Record(const model::Bookmark&)>& emit) {
  std::vector<Record> out;
  std::unordered_set<std::string> seen;
  auto take = [&](const model::Bookmark& b) {
    // De-duplication is by id, and the first occurrence keeps its place. A bookmark selected
    // directly and again through its folder appears once.
    if (seen.insert(b.id).second) out.push_back(emit(b));
  };
  for (const auto& id : ids) {
    auto row = db.query_row("SELECT * FROM bookmarks WHERE id = ?1", {id}, store::row_to_bookmark);
    // Unreadable or unknown ids are dropped without failing the call.
    if (!row) continue;
    if (row->is_folder) {
      auto inside = get_all_bookmarks_in_folder(db, row->id);
      if (!inside) return fail(inside.error());
      for (const auto& b : *inside) take(b);
    } else {
      take(*row);
    }
  }
  return out;
}

}  // namespace

std::string get_bookmark_path(Connection& db, std::string_view id) {
  std::vector<std::string> titles;
  std::unordered_set<std::string> visited;
  std::string current(id);
  // The walk stops when an id repeats, so a looping parent chain ends after each row on it is read
  // once.
  while (visited.insert(current).second) {
    auto step = db.query_row("SELECT title, parent_id FROM bookmarks WHERE id = ?1", {current},
                             [](const store::Row& r) -> Result<PathStep> {
                               auto title = r.get<std::string>(0);
                               if (!title) return fail(title.error());
                               auto parent = r.get<std::optional<std::string>>(1);
                               if (!parent) return fail(parent.error());
                               return PathStep{std::move(*title), std::move(*parent)};
                             });
    // A missing row or failing read keeps whatever titles were collected so far.
    if (!step) break;
    titles.push_back(std::move(step->title));
    if (!step->parent_id) break;
    current = std::move(*step->parent_id);
  }
  // The first row itself could not be read.
  if (titles.empty()) return "";
  std::reverse(titles.begin(), titles.end());
  // After reversing, the last title is the bookmark's own, and it is dropped. For example, the
  // chain Doc→B→A (A at top level) gives [A, B, Doc], then "A/B". A top-level bookmark gives "".
  titles.pop_back();
  std::string path;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) path += '/';
    path += titles[i];
  }
  return path;
}

Result<std::vector<model::Bookmark>> get_all_bookmarks_in_folder(Connection& db, std::string_view folder_id) {
  std::vector<model::Bookmark> out;
  std::unordered_set<std::string> open;
  // Each call starts with an empty open set.
  if (auto r = collect_folder(db, std::string(folder_id), open, out); !r) return fail(r.error());
  return out;
}

Result<std::vector<ai::BookmarkBrief>> get_bookmarks_brief(Connection& db,
                                                           const std::vector<std::string>& ids) {
  return gather<ai::BookmarkBrief>(db, ids, [](const model::Bookmark& b) {
    // A bookmark without a URL is given the domain "unknown".
    return ai::BookmarkBrief{b.id, b.title, b.url ? ai::extract_domain(*b.url) : std::string("unknown")};
  });
}

Result<std::vector<ai::BookmarkForAnalysis>> get_bookmarks_for_analysis(Connection& db,
                                                                        const std::vector<std::string>& ids) {
  return gather<ai::BookmarkForAnalysis>(db, ids, [&db](const model::Bookmark& b) {
    // The path is computed separately for every bookmark, which means one upward walk of queries
    // each.
    return ai::BookmarkForAnalysis{b.id, b.title, b.url.value_or(""), get_bookmark_path(db, b.id),
                                   b.description};
  });
}

Result<std::vector<ai::BookmarkBrief>> get_bookmarks_brief_for_analysis(store::DbState& db,
                                                                        const std::vector<std::string>& ids) {
  // The lock is held only while reading and is released when the guard goes out of scope.
  auto guard = db.lock();
  if (!guard) return fail(guard.error());
  return get_bookmarks_brief(**guard, ids);
}

}  // namespace quorvelline::commands
