/*
 * Handles the tag routes under /bookmarks. Each handler first reads its query record or JSON body
 * and returns the prepared rejection on failure. It then runs inside read_space or with_space, so
 * the space id is resolved in the same database hold as the store call. Writes that touch several
 * bookmarks answer with an updatedCount object, and cleanup answers with cleanedCount.
 */
#include "app/api/tags.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/api/body_records.h"
#include "app/api/bookmark_json.h"
#include "app/api/frame.h"
#include "app/api/query_records.h"
#include "app/api/response_records.h"
#include "app/api/space_rule.h"
#include "app/http/body.h"
#include "core/json/writer.h"
#include "core/model/json_forms.h"
#include "core/store/bookmarks.h"
#include "core/store/tags.h"

namespace quorvelline::api {

namespace {

using store::Connection;

// Wraps a store count as a response record or passes its error on; for example, a count of 3
// answers {"updatedCount":3}.
Result<TagOperationResponse> updated(Result<std::int32_t> count) {
  if (!count) return fail(count.error());
  return TagOperationResponse{*count};
}

}  // namespace

http::Response get_all_tags(const http::RouteInput& in) {
  auto q = read_query<SpaceIdQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer(read_space(in.state, q->space_id, [](Connection& db, const std::string& space) {
    return store::get_all_tags(db, space);
  }));
}

http::Response get_bookmarks_by_tag(const http::RouteInput& in) {
  auto q = read_query<TagQuery>(in.query);
  if (!q) return std::move(q.error());
  return answer_bookmarks(read_space(in.state, q->space_id, [&](Connection& db, const std::string& space) {
    // The lambda captures q by reference, which holds because read_space runs it before returning.
    return store::get_bookmarks_by_tag(db, q->tag, space);
  }));
}

http::Response rename_tag(const http::RouteInput& in) {
  auto body = http::read_json_body<RenameTagRequest>(in.body);
  if (!body) return std::move(body.error());
  return answer(with_space(in.state, body->space_id, [&](Connection& db, const std::string& space) {
    // The body's space_id was already resolved by with_space; only the resolved id reaches the
    // store.
    return updated(store::rename_tag(db, body->old_name, body->new_name, space));
  }));
}

http::Response delete_tag(const http::RouteInput& in) {
  auto body = http::read_json_body<DeleteTagRequest>(in.body);
  if (!body) return std::move(body.error());
  return answer(with_space(in.state, body->space_id, [&](Connection& db, const std::string& space) {
    return updated(store::delete_tag(db, body->name, space));
  }));
}

http::Response update_tag_handler(const http::RouteInput& in) {
  auto body = http::read_json_body<UpdateTagApiRequest>(in.body);
  if (!body) return std::move(body.error());
  return answer(with_space(in.state, body->space_id, [&](Connection& db, const std::string& space) {
    // The request part of the body is moved into the store, while its space_id was used only to
    // resolve the space.
    return store::update_tag(db, in.id, std::move(body->request), space);
  }));
}

http::Response cleanup_orphan_tags_handler(const http::RouteInput& in) {
  auto body = http::read_json_body<CleanupOrphanTagsRequest>(in.body);
  if (!body) return std::move(body.error());
  auto cleaned = with_space(in.state, body->space_id, [](Connection& db, const std::string& space) {
    return store::cleanup_orphan_tags(db, space);
  });
  // A failure is answered directly here because the success answer below is built by hand rather
  // than through answer.
  if (!cleaned) return error_answer(cleaned.error());
  // This builds its own one-member object instead of a response record, so cleanedCount holds
  // exactly what cleanup_orphan_tags returned.
  return http::json_response(200, json::dump_compact(nlohmann::json{{"cleanedCount", *cleaned}}));
}

}  // namespace quorvelline::api
