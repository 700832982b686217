/*
 * Answers three read routes about a space's bookmarks (overall stats, the paths of given ids, and
 * bookmark counts per parent) with JSON built as nlohmann values and written by
 * json::dump_compact. Each handler parses its query or body first and returns that parse error
 * before any database work. The database work runs inside read_db or read_space, and a failure
 * there becomes the error_answer response.
 */
#include "app/api/bookmark_stats.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/api/body_records.h"
#include "app/api/frame.h"
#include "app/api/query_records.h"
#include "app/api/response_records.h"
#include "app/api/space_rule.h"
#include "app/http/body.h"
#include "core/json/writer.h"
#include "core/store/bookmark_queries.h"
#include "core/store/order_paths.h"

namespace quorvelline::api {

using store::Connection;

http::Response get_bookmark_stats(const http::RouteInput& in) {
  auto q = read_query<StatsParams>(in.query);
  if (!q) return std::move(q.error());
  // A sorted object: its members come out in name order.
  auto stats = read_db(in.state, [&](Connection& db) -> Result<nlohmann::json> {
    // The optional space_id of the query is resolved to the space the counts cover, and a failure
    // to resolve it is answered unchanged.
    auto space = resolve_space_id(db, q->space_id);
    if (!space) return fail(space.error());
    auto counts = store::get_bookmark_stats(db, *space);
    if (!counts) return fail(counts.error());
    return nlohmann::json(*counts);
  });
  if (!stats) return error_answer(stats.error());
  return http::json_response(200, json::dump_compact(*stats));
}

http::Response get_bookmark_paths_handler(const http::RouteInput& in) {
  auto body = http::read_json_body<GetBookmarkPathsRequest>(in.body);
  if (!body) return std::move(body.error());
  // Nothing asked, nothing to look up: answered without the connection.
  if (body->bookmark_ids.empty()) return answer(Result<GetBookmarkPathsResponse>(GetBookmarkPathsResponse{}));
  return answer(read_db(in.state, [&](Connection& db) -> Result<GetBookmarkPathsResponse> {
    auto paths = store::get_bookmark_paths_batch(db, body->bookmark_ids);
    // Only the store error's message is kept, and it is answered as a database error whatever kind
    // the store reported.
    if (!paths) return fail(AppError::database(std::move(paths.error().message)));
    return GetBookmarkPathsResponse{std::move(*paths)};
  }));
}

http::Response get_folder_bookmark_counts(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  auto counts = read_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    return store::count_bookmarks_by_parent(db, space);
  });
  if (!counts) return error_answer(counts.error());
  nlohmann::json folders = nlohmann::json::object();
  // Each parent id becomes a member name of the folders object, so the answer maps folder ids to
  // the count of bookmarks directly beneath them.
  for (const auto& [parent, n] : counts->by_parent) folders[parent] = n;
  return http::json_response(200, json::dump_compact(nlohmann::json{{"folders", std::move(folders)},
                                                                    {"root", counts->root}}));
}

}  // namespace quorvelline::api
