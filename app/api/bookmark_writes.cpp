/*
 * Answers the routes that change bookmarks: create, update, delete, batch delete, move and
 * favorite toggling. A body that does not parse is answered before the database is opened. All
 * other work runs inside with_db and is answered through answer_bookmark, answer or
 * answer_no_content. Create and update finish by reading the row back with its tags, so the answer
 * shows what the database now holds rather than what was sent.
 */
#include "app/api/bookmark_writes.h"

#include <utility>

#include "app/api/body_records.h"
#include "app/api/bookmark_json.h"
#include "app/api/frame.h"
#include "app/api/response_records.h"
#include "app/api/space_rule.h"
#include "app/http/body.h"
#include "core/model/ids.h"
#include "core/model/json_forms.h"
#include "core/store/bookmark_changes.h"
#include "core/store/bookmarks.h"
#include "core/store/tags.h"
#include "core/time/timestamp.h"

namespace quorvelline::api {

namespace {

using model::Bookmark;
using store::Connection;

// The message of the not-found error that update answers when the stored row cannot be read.
constexpr std::string_view kNotFound = "Bookmark not found";

// Lets an optional owned string be passed where an optional view is expected, keeping an absent
// value absent.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// A failed lookup is swallowed here: the new bookmark gets sort order 0 instead of failing the
// create.
std::int32_t next_sort_order(Connection& db, std::string_view space, std::optional<std::string_view> parent) {
  auto next = store::get_next_sort_order(db, space, parent);
  return next ? *next : 0;
}

}  // namespace

http::Response create_bookmark(const http::RouteInput& in) {
  auto body = http::read_json_body<CreateBookmarkApiRequest>(in.body);
  if (!body) return std::move(body.error());
  auto& req = body->request;
  return answer_bookmark(
      with_db(in.state,
              [&](Connection& db) -> Result<Bookmark> {
                // The space is settled first, then the checks run in order: URL present, parent is
                // a folder, parent in the same space. The first failure is the one answered.
                auto space = resolve_write_space_id(db, body->space_id);
                if (!space) return fail(space.error());
                // Folders may have no URL; any other bookmark without one is refused before
                // anything is written.
                if (!req.is_folder && !req.url) return fail(AppError::validation("Bookmark must have a URL"));
                if (req.parent_id) {
                  // A parent id that is not a folder is a validation error, while a failed lookup
                  // is answered with the store's own error.
                  auto folder = store::is_folder(db, *req.parent_id);
                  if (!folder) return fail(folder.error());
                  if (!*folder) return fail(AppError::validation("Parent must be a folder"));
                  if (auto same = store::check_parent_space(db, *req.parent_id, *space); !same)
                    return fail(same.error());
                }
                const std::string now = timeutil::now_rfc3339();
                const std::string id = generate_uuid();
                // A sort order given in the request is used as is; otherwise the bookmark is
                // placed at the next order under its parent within this space.
                const std::int32_t sort_order =
                    req.sort_order ? *req.sort_order : next_sort_order(db, *space, view(req.parent_id));
                // The screenshot is taken by the body but not stored from here.
                auto inserted = db.execute(
                    "INSERT INTO bookmarks (id, parent_id, title, url, description, favicon, chrome_id, "
                    "add_date, is_folder, sort_order, created_at, updated_at, space_id) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                    {id, req.parent_id, req.title, req.url, req.description, req.favicon, req.chrome_id,
                     req.add_date, req.is_folder ? 1 : 0, sort_order, now, now, *space});
                if (!inserted) return fail(inserted.error());
                // Absent tags become an empty list, so tag syncing runs on every create, even when
                // no tags were sent.
                const std::vector<std::string> tags = req.tags.value_or(std::vector<std::string>{});
                if (auto synced = store::sync_bookmark_tags(db, id, tags, *space); !synced)
                  return fail(synced.error());
                return store::read_back_with_tags(db, id);
              }),
      201);
}

http::Response update_bookmark(const http::RouteInput& in) {
  auto body = http::read_json_body<UpdateBookmarkApiRequest>(in.body);
  if (!body) return std::move(body.error());
  auto& req = body->request;
  return answer_bookmark(with_db(in.state, [&](Connection& db) -> Result<Bookmark> {
    struct Stored {
      Bookmark bookmark;
      std::optional<std::string> space_id;
    };
    // The space id is read by name next to the mapped bookmark, so the fallback space can come
    // from the stored row.
    auto stored = db.query_row("SELECT *, space_id FROM bookmarks WHERE id = ?1", {in.id},
                               [](const store::Row& row) -> Result<Stored> {
                                 auto bookmark = store::row_to_bookmark(row);
                                 if (!bookmark) return fail(bookmark.error());
                                 auto space = row.get<std::optional<std::string>>("space_id");
                                 if (!space) return fail(space.error());
                                 return Stored{std::move(*bookmark), std::move(*space)};
                               });
    // Any failure of this read, not only a missing row, is answered as not found.
    if (!stored) return fail(AppError::not_found(std::string(kNotFound)));
    std::string space;
    // The space comes from the body, then from the stored row; with neither, the update is refused
    // before anything changes.
    if (body->space_id) {
      space = *body->space_id;
    } else if (stored->space_id) {
      space = *stored->space_id;
    } else {
      return fail(AppError::validation("space_id is required"));
    }
    // Only the tags are written into the space; checked before the row changes.
    if (req.tags) {
      if (auto there = require_space(db, space); !there) return fail(there.error());
    }

    const std::string now = timeutil::now_rfc3339();
    const Bookmark& old = stored->bookmark;
    // Each field absent from the request keeps its stored value, so a request can replace url,
    // description or favicon but never clear them. Parent and space are not changed here.
    auto updated = db.execute(
        "UPDATE bookmarks SET title = ?1, url = ?2, description = ?3, favicon = ?4, sort_order = ?5, "
        "updated_at = ?6 WHERE id = ?7",
        {req.title.value_or(old.title), req.url ? req.url : old.url,
         req.description ? req.description : old.description, req.favicon ? req.favicon : old.favicon,
         req.sort_order.value_or(old.sort_order), now, in.id});
    if (!updated) return fail(updated.error());
    // Tags are replaced only when the request carries them; an empty list clears them.
    if (req.tags) {
      if (auto synced = store::sync_bookmark_tags(db, in.id, *req.tags, space); !synced)
        return fail(synced.error());
    }
    return store::read_back_with_tags(db, in.id);
  }));
}

http::Response delete_bookmark(const http::RouteInput& in) {
  return answer_no_content(
      with_db(in.state, [&](Connection& db) { return store::delete_bookmark(db, in.id); }));
}

http::Response batch_delete_bookmarks(const http::RouteInput& in) {
  auto body = http::read_json_body<BatchDeleteRequest>(in.body);
  if (!body) return std::move(body.error());
  return answer(with_db(in.state, [&](Connection& db) -> Result<BatchDeleteResponse> {
    auto deleted = store::delete_bookmarks(db, body->ids);
    if (!deleted) return fail(deleted.error());
    // The answer carries the count the store reports as deleted, which may be fewer than the ids
    // sent.
    return BatchDeleteResponse{*deleted};
  }));
}

http::Response move_bookmark(const http::RouteInput& in) {
  auto body = http::read_json_body<MoveBookmarkApiRequest>(in.body);
  if (!body) return std::move(body.error());
  return answer_bookmark(with_db(in.state, [&](Connection& db) -> Result<Bookmark> {
    auto space = resolve_write_space_id(db, body->space_id);
    if (!space) return fail(space.error());
    // The move itself, with its checks on the target, is left to the store, within the space
    // resolved for writing.
    return store::move_bookmark(db, in.id, body->request, *space);
  }));
}

http::Response toggle_favorite(const http::RouteInput& in) {
  return answer_bookmark(
      with_db(in.state, [&](Connection& db) { return store::toggle_favorite(db, in.id); }));
}

}  // namespace quorvelline::api
