#include "core/store/bookmark_queries.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/store/bookmarks.h"
#include "core/store/tags.h"

namespace quorvelline::store {

namespace {

using model::Bookmark;
using model::BookmarkWithChildren;

// A level is read through the (parent_id, sort_order) index, in its order. The unary + keeps the
// space from choosing an index: where the engine holds statistics for the older indexes but not for
// the read indexes built later, it would otherwise walk the whole space newest first and sort it.
constexpr std::string_view kChildrenSql =
    "SELECT * FROM bookmarks WHERE parent_id = ?1 AND +space_id = ?2 ORDER BY sort_order ASC";
constexpr std::string_view kTopLevelSql =
    "SELECT * FROM bookmarks WHERE parent_id IS NULL AND +space_id = ?1 ORDER BY sort_order ASC";

class TreeBuilder {
 public:
  TreeBuilder(Connection& db, std::string_view space_id) : db_(db), space_id_(space_id) {}

  Result<std::vector<BookmarkWithChildren>> level(std::optional<std::string_view> parent_id) {
    // Every level below the top reuses one prepared statement.
    Result<std::vector<Bookmark>> rows;
    if (parent_id) {
      if (!children_) {
        auto prepared = db_.prepare(kChildrenSql);
        if (!prepared) return fail(prepared.error());
        children_ = std::move(*prepared);
      }
      rows = children_->query_map({*parent_id, space_id_}, BookmarkRowMapper{});
    } else {
      rows = db_.query_map(kTopLevelSql, {space_id_}, BookmarkRowMapper{});
    }
    if (!rows) return fail(rows.error());
    if (auto tagged = attach_tags(db_, *rows); !tagged) return fail(tagged.error());

    std::vector<BookmarkWithChildren> nodes;
    nodes.reserve(rows->size());
    for (auto& bookmark : *rows) {
      BookmarkWithChildren node;
      static_cast<Bookmark&>(node) = std::move(bookmark);
      if (node.is_folder && on_path_.insert(node.id).second) {
        auto children = level(node.id);
        on_path_.erase(node.id);
        if (!children) return fail(children.error());
        node.children = std::move(*children);
      }
      nodes.push_back(std::move(node));
    }
    return nodes;
  }

  void enter(std::string_view id) { on_path_.emplace(id); }

 private:
  Connection& db_;
  std::string_view space_id_;
  std::optional<Statement> children_;
  std::unordered_set<std::string> on_path_;
};

// Every folder row of the space, each parent's folders in the order a level of TreeBuilder lists
// them: by sort_order, ties in the order of the (parent_id, sort_order) index, which is rowid order.
// The partial folder index serves it without a sort.
constexpr std::string_view kFolderRowsSql =
    "SELECT * FROM bookmarks WHERE space_id = ?1 AND is_folder = 1 ORDER BY parent_id, sort_order, rowid";

// TreeBuilder's walk over the folder rows read at once. A row that does not map fails the tree only
// when the walk reaches it, as it fails TreeBuilder only there.
class FolderTreeBuilder {
 public:
  Result<void> read(Connection& db, std::string_view space_id) {
    BookmarkRowMapper map;
    return db.for_each(kFolderRowsSql, {space_id}, [&](const Row& row) {
      auto bookmark = map(row);
      std::optional<std::string> parent;
      if (bookmark) {
        parent = bookmark->parent_id;
      } else {
        // A parent that does not read as text is named by no folder id: no level lists the row.
        auto p = row.get<std::optional<std::string>>("parent_id");
        if (!p) return;
        parent = std::move(*p);
      }
      (parent ? children_[*parent] : top_).push_back(rows_.size());
      rows_.push_back(std::move(bookmark));
    });
  }

  Result<std::vector<BookmarkWithChildren>> build(std::optional<std::string_view> parent_id) {
    if (!parent_id) return level(top_);
    on_path_.emplace(*parent_id);
    auto it = children_.find(std::string(*parent_id));
    if (it == children_.end()) return std::vector<BookmarkWithChildren>{};
    return level(it->second);
  }

 private:
  Result<std::vector<BookmarkWithChildren>> level(const std::vector<std::size_t>& list) {
    for (auto i : list) {
      if (!rows_[i]) return fail(rows_[i].error());
    }
    std::vector<BookmarkWithChildren> nodes;
    nodes.reserve(list.size());
    for (auto i : list) {
      BookmarkWithChildren node;
      // Parent links form one list per parent, so each row is reached at most once.
      static_cast<Bookmark&>(node) = std::move(*rows_[i]);
      if (on_path_.insert(node.id).second) {
        if (auto it = children_.find(node.id); it != children_.end()) {
          auto children = level(it->second);
          if (!children) return fail(children.error());
          node.children = std::move(*children);
        }
        on_path_.erase(node.id);
      }
      nodes.push_back(std::move(node));
    }
    return nodes;
  }

  std::vector<Result<Bookmark>> rows_;
  std::vector<std::size_t> top_;
  std::unordered_map<std::string, std::vector<std::size_t>> children_;
  std::unordered_set<std::string> on_path_;
};

void collect_nodes(std::vector<BookmarkWithChildren>& nodes, std::vector<Bookmark*>& out) {
  for (auto& node : nodes) {
    out.push_back(&node);
    collect_nodes(node.children, out);
  }
}

// The first row the statement yields, with its tags.
Result<std::optional<Bookmark>> find_one(Connection& db, std::string_view sql, const Params& params) {
  auto found = db.query_opt(sql, params, row_to_bookmark);
  if (!found || !*found) return found;
  auto tags = get_tags_for_bookmark(db, (*found)->id);
  if (!tags) return fail(tags.error());
  (*found)->tags = std::move(*tags);
  return found;
}

struct Count {
  const char* name;
  const char* sql;
};

// Each count is read from an index alone (see migrate_count_indexes). "space_id = space_id" holds
// for every row whose space_id equals ?1, and "is_favorite = is_favorite" for every row (the mark is
// never NULL); they are written as the conditions of the space_items and space_links indexes, which
// then serve the counts without reading the rows. The bookmarks with tags: the space's bookmark ids
// and the linked ids, both in id order, merged; a bookmark's id is unique, so the ids in both are
// exactly the distinct bookmarks the join of the two tables finds.
constexpr std::array<Count, 5> kCounts{{
    {"totalBookmarks",
     "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND is_favorite = is_favorite"},
    {"totalFolders", "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 1 AND space_id = ?1"},
    {"withDescription",
     "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND description IS NOT NULL AND "
     "description != ''"},
    {"withTags",
     "SELECT COUNT(*) FROM (SELECT id FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND space_id = "
     "space_id\n"
     "         INTERSECT SELECT bookmark_id FROM bookmark_tags ORDER BY 1)"},
    {"favorites",
     "SELECT COUNT(*) FROM bookmarks WHERE is_favorite = 1 AND is_folder = 0 AND space_id = ?1\n"
     "         AND is_favorite = is_favorite"},
}};

}  // namespace

Result<Bookmark> lookup_bookmark(Connection& db, std::string_view id) {
  // Whatever kept the row from being read, the caller learns only that it is not there.
  auto bookmark = db.query_row("SELECT * FROM bookmarks WHERE id = ?1", {id}, row_to_bookmark);
  if (!bookmark) return fail(AppError::not_found("Bookmark not found"));
  return bookmark;
}

Result<Bookmark> get_bookmark(Connection& db, std::string_view id) {
  auto bookmark = lookup_bookmark(db, id);
  if (!bookmark) return bookmark;
  auto tags = get_tags_for_bookmark(db, id);
  if (!tags) return fail(tags.error());
  bookmark->tags = std::move(*tags);
  return bookmark;
}

ListQuery bookmarks_by_parent_query(std::optional<std::string_view> parent_id, std::string_view space_id) {
  if (parent_id) return {kChildrenSql, {*parent_id, space_id}};
  return {kTopLevelSql, {space_id}};
}

ListQuery all_bookmarks_query(std::string_view space_id, bool include_folders) {
  return {include_folders ? "SELECT * FROM bookmarks WHERE space_id = ?1 ORDER BY created_at DESC"
                          : "SELECT * FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 "
                            "ORDER BY created_at DESC",
          {space_id}};
}

Result<std::vector<Bookmark>> get_bookmarks_by_parent(Connection& db,
                                                      std::optional<std::string_view> parent_id,
                                                      std::string_view space_id) {
  auto q = bookmarks_by_parent_query(parent_id, space_id);
  return list_with_tags(db, q.sql, q.params);
}

Result<std::vector<Bookmark>> get_all_bookmarks(Connection& db, std::string_view space_id,
                                                bool include_folders) {
  auto q = all_bookmarks_query(space_id, include_folders);
  return list_with_tags(db, q.sql, q.params);
}

Result<std::vector<BookmarkWithChildren>> build_tree(Connection& db,
                                                     std::optional<std::string_view> parent_id,
                                                     std::string_view space_id) {
  TreeBuilder builder(db, space_id);
  if (parent_id) builder.enter(*parent_id);
  return builder.level(parent_id);
}

Result<std::vector<BookmarkWithChildren>> build_folder_tree(Connection& db,
                                                            std::optional<std::string_view> parent_id,
                                                            std::string_view space_id) {
  FolderTreeBuilder builder;
  if (auto r = builder.read(db, space_id); !r) return fail(r.error());
  auto tree = builder.build(parent_id);
  if (!tree) return tree;

  std::vector<Bookmark*> nodes;
  collect_nodes(*tree, nodes);
  // The tag batch in slices that stay on its per-id statement: a few thousand folders do not call
  // for reading every link of the file.
  for (std::size_t start = 0; start < nodes.size(); start += kSeekLimit) {
    const std::size_t end = std::min(nodes.size(), start + kSeekLimit);
    std::vector<std::string> ids;
    ids.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) ids.push_back(nodes[i]->id);
    auto tags = get_tags_for_bookmarks(db, ids);
    if (!tags) return fail(tags.error());
    for (std::size_t i = start; i < end; ++i) {
      if (auto it = tags->find(nodes[i]->id); it != tags->end()) nodes[i]->tags = std::move(it->second);
    }
  }
  return tree;
}

namespace {

// The store refuses a longer LIKE pattern ("LIKE or GLOB pattern too complex").
constexpr std::size_t kLikePatternLimit = 50'000;

bool like_special(char c) { return c == '%' || c == '_' || c == '\\'; }

}  // namespace

Result<void> check_search_query(std::string_view query) {
  const std::size_t escaped =
      query.size() + static_cast<std::size_t>(std::count_if(query.begin(), query.end(), like_special));
  constexpr std::size_t kMax = kLikePatternLimit - 2;  // the pattern's two %
  if (escaped <= kMax) return {};
  return fail(AppError::validation(fmt::format(
      "Search query is too long: {} bytes, at most {} (each %, _ and \\ counts twice)", escaped, kMax)));
}

ListQuery search_bookmarks_query(std::string_view space_id, const model::SearchParams& params) {
  // The query's own %, _ and \ match themselves.
  std::string pattern = "%";
  pattern.reserve(params.query.size() + 2);
  for (char c : params.query) {
    if (like_special(c)) pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  const std::int32_t limit = params.limit.value_or(50);
  const std::int32_t offset = params.offset.value_or(0);
  return {
      params.include_folders.value_or(false)
          ? "SELECT DISTINCT b.* FROM bookmarks b\n"
            "         LEFT JOIN bookmark_tags bt ON b.id = bt.bookmark_id\n"
            "         LEFT JOIN tags t ON bt.tag_id = t.id\n"
            "         WHERE b.space_id = ?1 AND (b.title LIKE ?2 ESCAPE '\\' OR b.url LIKE ?2 ESCAPE '\\' OR "
            "b.description LIKE ?2 ESCAPE '\\' OR t.name LIKE ?2 ESCAPE '\\')\n"
            "         ORDER BY b.created_at DESC\n"
            "         LIMIT ?3 OFFSET ?4"
          : "SELECT DISTINCT b.* FROM bookmarks b\n"
            "         LEFT JOIN bookmark_tags bt ON b.id = bt.bookmark_id\n"
            "         LEFT JOIN tags t ON bt.tag_id = t.id\n"
            "         WHERE b.space_id = ?1 AND b.is_folder = 0 AND (b.title LIKE ?2 ESCAPE '\\' OR "
            "b.url LIKE ?2 ESCAPE '\\' OR b.description LIKE ?2 ESCAPE '\\' OR t.name LIKE ?2 ESCAPE '\\')\n"
            "         ORDER BY b.created_at DESC\n"
            "         LIMIT ?3 OFFSET ?4",
      {space_id, std::move(pattern), limit, offset}};
}

Result<std::vector<Bookmark>> search_bookmarks(Connection& db, std::string_view space_id,
                                               const model::SearchParams& params) {
  if (auto ok = check_search_query(params.query); !ok) return fail(ok.error());
  auto q = search_bookmarks_query(space_id, params);
  return list_with_tags(db, q.sql, q.params);
}

Result<BookmarkStats> get_bookmark_stats(Connection& db, std::string_view space_id) {
  BookmarkStats stats;
  for (const auto& count : kCounts) {
    auto n = db.query_value<std::int32_t>(count.sql, {space_id});
    if (!n) return fail(n.error());
    stats[count.name] = *n;
  }
  return stats;
}

Result<ChildBookmarkCounts> count_bookmarks_by_parent(Connection& db, std::string_view space_id) {
  ChildBookmarkCounts counts;
  auto walked = db.for_each(
      // Written with the space_parents index's condition, which serves it in parent order without
      // reading the rows (see kCounts).
      "SELECT parent_id, COUNT(*) FROM bookmarks WHERE space_id = ?1 AND is_folder = 0 AND space_id = "
      "space_id "
      "GROUP BY parent_id ORDER BY parent_id",
      {space_id}, [&](const Row& row) -> Result<void> {
        auto parent = row.get<std::optional<std::string>>(0);
        if (!parent) return fail(parent.error());
        auto n = row.get<std::int64_t>(1);
        if (!n) return fail(n.error());
        if (!*parent)
          counts.root = *n;
        else
          counts.by_parent.emplace_back(std::move(**parent), *n);
        return {};
      });
  if (!walked) return fail(walked.error());
  return counts;
}

Result<std::optional<Bookmark>> find_bookmark_by_url(Connection& db, std::string_view url,
                                                     std::string_view space_id) {
  // Seeks the URL, never walks the space (see url_exists); of equal URLs in the space the first
  // stored comes first either way.
  return find_one(db, "SELECT * FROM bookmarks WHERE url = ?1 AND +space_id = ?2", {url, space_id});
}

Result<std::optional<Bookmark>> find_bookmark_by_chrome_id(Connection& db, std::string_view chrome_id) {
  return find_one(db, "SELECT * FROM bookmarks WHERE chrome_id = ?1", {chrome_id});
}

}  // namespace quorvelline::store
