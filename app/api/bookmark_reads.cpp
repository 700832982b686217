#include "app/api/bookmark_reads.h"

#include <unordered_set>
#include <utility>

#include "app/api/bookmark_json.h"
#include "app/api/frame.h"
#include "app/api/query_records.h"
#include "app/api/space_rule.h"
#include "core/store/bookmarks.h"
#include "core/store/tags.h"

namespace quorvelline::api {

namespace {

using model::Bookmark;
using model::BookmarkWithChildren;
using store::Connection;

constexpr std::string_view kChildrenSql =
    "SELECT * FROM bookmarks WHERE parent_id = ?1 AND space_id = ?2 ORDER BY sort_order ASC";
constexpr std::string_view kTopLevelSql =
    "SELECT * FROM bookmarks WHERE parent_id IS NULL AND space_id = ?1 ORDER BY sort_order ASC";

// The statement's rows in order, their tags attached with one batch.
Result<std::vector<Bookmark>> list_with_tags(Connection& db, std::string_view sql,
                                             const store::Params& params) {
  auto rows = db.query_map(sql, params, store::BookmarkRowMapper{});
  if (!rows) return fail(rows.error());
  if (auto tagged = store::attach_tags(db, *rows); !tagged) return fail(tagged.error());
  return rows;
}

class TreeBuilder {
 public:
  TreeBuilder(Connection& db, std::string_view space_id) : db_(db), space_id_(space_id) {}

  Result<std::vector<BookmarkWithChildren>> level(const std::optional<std::string>& parent_id) {
    // Every level below the top reuses one prepared statement.
    Result<std::vector<Bookmark>> rows;
    if (parent_id) {
      if (!children_) {
        auto prepared = db_.prepare(kChildrenSql);
        if (!prepared) return fail(prepared.error());
        children_ = std::move(*prepared);
      }
      rows = children_->query_map({*parent_id, space_id_}, store::BookmarkRowMapper{});
    } else {
      rows = db_.query_map(kTopLevelSql, {space_id_}, store::BookmarkRowMapper{});
    }
    if (!rows) return fail(rows.error());
    if (auto tagged = store::attach_tags(db_, *rows); !tagged) return fail(tagged.error());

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

  void enter(const std::string& id) { on_path_.insert(id); }

 private:
  Connection& db_;
  std::string_view space_id_;
  std::optional<store::Statement> children_;
  std::unordered_set<std::string> on_path_;
};

}  // namespace

Result<std::vector<BookmarkWithChildren>> build_tree(Connection& db,
                                                     const std::optional<std::string>& root_id,
                                                     std::string_view space_id) {
  TreeBuilder builder(db, space_id);
  if (root_id) builder.enter(*root_id);
  return builder.level(root_id);
}

http::Response get_all_bookmarks(const http::RouteInput& in) {
  auto q = read_query<GetAllParams>(in.query);
  if (!q) return std::move(q.error());
  const bool folders = q->include_folders.value_or(true);
  return answer_bookmarks(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return list_with_tags(db,
                          folders ? "SELECT * FROM bookmarks WHERE space_id = ?1 ORDER BY created_at DESC"
                                  : "SELECT * FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 "
                                    "ORDER BY created_at DESC",
                          {space});
  }));
}

http::Response get_bookmark(const http::RouteInput& in) {
  return answer_bookmark(with_db(in.state, [&](Connection& db) -> Result<Bookmark> {
    // Whatever kept the row from being read, the client learns only that it is not there.
    auto bookmark = db.query_row("SELECT * FROM bookmarks WHERE id = ?1", {in.id}, store::row_to_bookmark);
    if (!bookmark) return fail(AppError::not_found("Bookmark not found"));
    auto tags = store::get_tags_for_bookmark(db, in.id);
    if (!tags) return fail(tags.error());
    bookmark->tags = std::move(*tags);
    return bookmark;
  }));
}

http::Response get_bookmark_tree(const http::RouteInput& in) {
  auto q = read_query<TreeParams>(in.query);
  if (!q) return std::move(q.error());
  return answer_tree(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return build_tree(db, q->root_id, space);
  }));
}

http::Response search_bookmarks(const http::RouteInput& in) {
  auto q = read_query<SearchApiParams>(in.query);
  if (!q) return std::move(q.error());
  // The query text keeps its own % and _ as wildcards.
  std::string pattern = "%" + q->query + "%";
  const std::int32_t limit = q->limit.value_or(50);
  const std::int32_t offset = q->offset.value_or(0);
  const bool folders = q->include_folders.value_or(false);
  return answer_bookmarks(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return list_with_tags(db,
                          folders ? "SELECT DISTINCT b.* FROM bookmarks b\n"
                                    "LEFT JOIN bookmark_tags bt ON b.id = bt.bookmark_id\n"
                                    "LEFT JOIN tags t ON bt.tag_id = t.id\n"
                                    "WHERE b.space_id = ?1 AND (b.title LIKE ?2 OR b.url LIKE ?2 OR "
                                    "b.description LIKE ?2 OR t.name LIKE ?2)\n"
                                    "ORDER BY b.created_at DESC\n"
                                    "LIMIT ?3 OFFSET ?4"
                                  : "SELECT DISTINCT b.* FROM bookmarks b\n"
                                    "LEFT JOIN bookmark_tags bt ON b.id = bt.bookmark_id\n"
                                    "LEFT JOIN tags t ON bt.tag_id = t.id\n"
                                    "WHERE b.space_id = ?1 AND b.is_folder = 0 AND (b.title LIKE ?2 OR b.url "
                                    "LIKE ?2 OR b.description LIKE ?2 OR t.name LIKE ?2)\n"
                                    "ORDER BY b.created_at DESC\n"
                                    "LIMIT ?3 OFFSET ?4",
                          {space, pattern, limit, offset});
  }));
}

http::Response get_favorites(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(with_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    return store::get_favorites(db, space);
  }));
}

http::Response get_recently_added(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(with_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    return store::get_recently_added(db, space);
  }));
}

namespace {

// The first row the statement yields with its tags; absent when there is none.
Result<std::optional<Bookmark>> find_one(Connection& db, std::string_view sql, const store::Params& params) {
  auto found = db.query_opt(sql, params, store::row_to_bookmark);
  if (!found) return fail(found.error());
  if (!*found) return found;
  auto tags = store::get_tags_for_bookmark(db, (*found)->id);
  if (!tags) return fail(tags.error());
  (*found)->tags = std::move(*tags);
  return found;
}

http::Response answer_found(const Result<std::optional<Bookmark>>& result) {
  if (!result) return error_answer(result.error());
  if (!*result) return http::json_response(200, "null");
  return http::json_response(200, to_json_text(**result));
}

}  // namespace

http::Response find_bookmark_by_url(const http::RouteInput& in) {
  auto q = read_query<UrlQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_found(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return find_one(db, "SELECT * FROM bookmarks WHERE url = ?1 AND space_id = ?2", {q->url, space});
  }));
}

http::Response find_bookmark_by_chrome_id(const http::RouteInput& in) {
  auto q = read_query<ChromeIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_found(with_db(in.state, [&](Connection& db) {
    return find_one(db, "SELECT * FROM bookmarks WHERE chrome_id = ?1", {q->chrome_id});
  }));
}

http::Response get_folder_children(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return list_with_tags(db, kChildrenSql, {in.id, space});
  }));
}

http::Response get_root_children(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(with_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    return list_with_tags(db, kTopLevelSql, {space});
  }));
}

}  // namespace quorvelline::api
