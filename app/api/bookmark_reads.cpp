#include "app/api/bookmark_reads.h"

#include <utility>

#include "app/api/bookmark_json.h"
#include "app/api/frame.h"
#include "app/api/query_records.h"
#include "app/api/space_rule.h"
#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"

namespace quorvelline::api {

using model::Bookmark;
using store::Connection;

http::Response get_all_bookmarks(const http::RouteInput& in) {
  auto q = read_query<GetAllParams>(in.query);
  if (!q) return std::move(q.error());
  const bool folders = q->include_folders.value_or(true);
  return answer_bookmarks(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return store::get_all_bookmarks(db, space, folders);
  }));
}

http::Response get_bookmark(const http::RouteInput& in) {
  return answer_bookmark(with_db(in.state, [&](Connection& db) { return store::get_bookmark(db, in.id); }));
}

http::Response get_bookmark_tree(const http::RouteInput& in) {
  auto q = read_query<TreeParams>(in.query);
  if (!q) return std::move(q.error());
  return answer_tree(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return store::build_tree(db, q->root_id, space);
  }));
}

http::Response search_bookmarks(const http::RouteInput& in) {
  auto q = read_query<SearchApiParams>(in.query);
  if (!q) return std::move(q.error());
  const model::SearchParams params{q->query, q->include_folders, std::nullopt, q->limit, q->offset};
  return answer_bookmarks(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return store::search_bookmarks(db, space, params);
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
    return store::find_bookmark_by_url(db, q->url, space);
  }));
}

http::Response find_bookmark_by_chrome_id(const http::RouteInput& in) {
  auto q = read_query<ChromeIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_found(
      with_db(in.state, [&](Connection& db) { return store::find_bookmark_by_chrome_id(db, q->chrome_id); }));
}

http::Response get_folder_children(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(with_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    return store::get_bookmarks_by_parent(db, in.id, space);
  }));
}

http::Response get_root_children(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(with_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    return store::get_bookmarks_by_parent(db, std::nullopt, space);
  }));
}

}  // namespace quorvelline::api
