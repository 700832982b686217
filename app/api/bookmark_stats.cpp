#include "app/api/bookmark_stats.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/api/body_records.h"
#include "app/api/frame.h"
#include "app/api/query_records.h"
#include "app/api/response_records.h"
#include "app/api/space_rule.h"
#include "app/http/body.h"
#include "core/json/writer.h"
#include "core/store/order_paths.h"

namespace quorvelline::api {

namespace {

using store::Connection;

struct Count {
  const char* name;
  const char* sql;
};

constexpr std::array<Count, 5> kCounts{{
    {"totalBookmarks", "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1"},
    {"totalFolders", "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 1 AND space_id = ?1"},
    {"withDescription",
     "SELECT COUNT(*) FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 AND description IS NOT NULL AND "
     "description != ''"},
    {"withTags",
     "SELECT COUNT(DISTINCT b.id) FROM bookmarks b\n"
     "INNER JOIN bookmark_tags bt ON b.id = bt.bookmark_id\n"
     "WHERE b.is_folder = 0 AND b.space_id = ?1"},
    {"favorites", "SELECT COUNT(*) FROM bookmarks WHERE is_favorite = 1 AND is_folder = 0 AND space_id = ?1"},
}};

}  // namespace

http::Response get_bookmark_stats(const http::RouteInput& in) {
  auto q = read_query<StatsParams>(in.query);
  if (!q) return std::move(q.error());
  // A sorted object: its members come out in name order.
  auto stats = with_db(in.state, [&](Connection& db) -> Result<nlohmann::json> {
    auto space = resolve_space_id(db, q->space_id);
    if (!space) return fail(space.error());
    nlohmann::json out = nlohmann::json::object();
    for (const auto& count : kCounts) {
      auto n = db.query_value<std::int32_t>(count.sql, {*space});
      if (!n) return fail(n.error());
      out[count.name] = *n;
    }
    return out;
  });
  if (!stats) return error_answer(stats.error());
  return http::json_response(200, json::dump_compact(*stats));
}

http::Response get_bookmark_paths_handler(const http::RouteInput& in) {
  auto body = http::read_json_body<GetBookmarkPathsRequest>(in.body);
  if (!body) return std::move(body.error());
  // Nothing asked, nothing to look up: answered without the connection.
  if (body->bookmark_ids.empty()) return answer(Result<GetBookmarkPathsResponse>(GetBookmarkPathsResponse{}));
  return answer(with_db(in.state, [&](Connection& db) -> Result<GetBookmarkPathsResponse> {
    auto paths = store::get_bookmark_paths_batch(db, body->bookmark_ids);
    if (!paths) return fail(AppError::database(std::move(paths.error().message)));
    return GetBookmarkPathsResponse{std::move(*paths)};
  }));
}

}  // namespace quorvelline::api
