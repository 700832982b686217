/*
 * Handles the /spaces routes. Reads go through read_db and changes through with_db, so each store
 * call runs with the lock held. Each result becomes JSON, or for delete and reorder an empty 204;
 * any failure becomes its error answer.
 */
#include "app/api/spaces.h"

#include "app/api/body_records.h"
#include "app/api/frame.h"
#include "app/http/body.h"
#include "core/model/json_forms.h"
#include "core/store/spaces.h"

namespace quorvelline::api {

using store::Connection;

http::Response get_all_spaces_handler(const http::RouteInput& in) {
  return answer(read_db(in.state, [](Connection& db) { return store::get_all_spaces(db); }));
}

http::Response create_space_handler(const http::RouteInput& in) {
  auto req = http::read_json_body<model::CreateSpaceRequest>(in.body);
  // A body that fails to parse returns its prepared error answer before the database is touched.
  if (!req) return std::move(req.error());
  // The parsed request is moved into the store call and is not used afterward.
  return answer(with_db(in.state, [&](Connection& db) { return store::create_space(db, std::move(*req)); }));
}

http::Response get_default_space_handler(const http::RouteInput& in) {
  return answer(read_db(in.state, [](Connection& db) { return store::get_default_space(db); }));
}

http::Response get_space_handler(const http::RouteInput& in) {
  // in.id is the path's :id segment; when get_space fails, its error goes out unchanged through
  // answer.
  return answer(read_db(in.state, [&](Connection& db) { return store::get_space(db, in.id); }));
}

http::Response update_space_handler(const http::RouteInput& in) {
  auto req = http::read_json_body<model::UpdateSpaceRequest>(in.body);
  if (!req) return std::move(req.error());
  return answer(
      with_db(in.state, [&](Connection& db) { return store::update_space(db, in.id, std::move(*req)); }));
}

http::Response delete_space_handler(const http::RouteInput& in) {
  return answer_no_content(with_db(in.state, [&](Connection& db) { return store::delete_space(db, in.id); }));
}

http::Response reorder_spaces_handler(const http::RouteInput& in) {
  auto req = http::read_json_body<ReorderSpacesRequest>(in.body);
  if (!req) return std::move(req.error());
  // The whole id list goes to the store in a single call under one hold of the lock.
  return answer_no_content(
      with_db(in.state, [&](Connection& db) { return store::reorder_spaces(db, req->space_ids); }));
}

}  // namespace quorvelline::api
