/*
 * Forwards each bookmark, tag and space command to the store function of the same name, inside
 * DbState::with. Every wrapper builds a lambda over the Connection that with provides and returns
 * that lambda's Result unchanged, so store errors reach the caller as they are. Request records
 * are taken by value and moved into the store call.
 */
#include "app/commands/tags_spaces.h"

#include <utility>

#include "core/store/bookmarks.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "core/store/tags.h"

namespace quorvelline::commands {

using store::Connection;

Result<model::Bookmark> create_bookmark(store::DbState& db, model::CreateBookmarkRequest request,
                                        const std::string& space_id) {
  // The lambda captures by reference, so request is moved into the store call only when with
  // invokes it; the caller's record is consumed either way because it was passed by value.
  return db.with([&](Connection& c) { return store::create_bookmark(c, std::move(request), space_id); });
}

Result<model::Bookmark> toggle_favorite(store::DbState& db, const std::string& id) {
  // Whatever the store returns for an unknown id comes back as this Result's error, with no
  // mapping here.
  return db.with([&](Connection& c) { return store::toggle_favorite(c, id); });
}

Result<std::vector<model::Bookmark>> get_favorites(store::DbState& db, const std::string& space_id) {
  // space_id is passed on unchecked; filtering by space is left to the store.
  return db.with([&](Connection& c) { return store::get_favorites(c, space_id); });
}

Result<std::vector<model::TagInfo>> get_all_tags(store::DbState& db, const std::string& space_id) {
  return db.with([&](Connection& c) { return store::get_all_tags(c, space_id); });
}

Result<std::vector<model::Bookmark>> get_bookmarks_by_tag(store::DbState& db, const std::string& tag,
                                                          const std::string& space_id) {
  // tag is forwarded as given, so any matching rules for case or spacing are the store's.
  return db.with([&](Connection& c) { return store::get_bookmarks_by_tag(c, tag, space_id); });
}

Result<std::int32_t> rename_tag(store::DbState& db, const std::string& old_name, const std::string& new_name,
                                const std::string& space_id) {
  // The int32 result is the store's count, returned untouched.
  return db.with([&](Connection& c) { return store::rename_tag(c, old_name, new_name, space_id); });
}

Result<std::int32_t> delete_tag(store::DbState& db, const std::string& name, const std::string& space_id) {
  // As with rename_tag, the count comes straight from the store.
  return db.with([&](Connection& c) { return store::delete_tag(c, name, space_id); });
}

Result<model::Tag> update_tag(store::DbState& db, const std::string& tag_id, model::UpdateTagRequest request,
                              const std::string& space_id) {
  // tag_id and the moved request reach the store together with space_id, so the update is scoped
  // to that space.
  return db.with([&](Connection& c) { return store::update_tag(c, tag_id, std::move(request), space_id); });
}

Result<std::int32_t> cleanup_orphan_tags(store::DbState& db, const std::string& space_id) {
  // Nothing is pruned here; the store reports how many tags it removed.
  return db.with([&](Connection& c) { return store::cleanup_orphan_tags(c, space_id); });
}

Result<std::vector<model::Space>> get_all_spaces(store::DbState& db) {
  // Nothing needs capturing, so the lambda is captureless.
  return db.with([](Connection& c) { return store::get_all_spaces(c); });
}

Result<model::Space> get_space(store::DbState& db, const std::string& id) {
  return db.with([&](Connection& c) { return store::get_space(c, id); });
}

Result<model::Space> get_default_space(store::DbState& db) {
  // Captureless like get_all_spaces; which space is the default is decided entirely by the store.
  return db.with([](Connection& c) { return store::get_default_space(c); });
}

Result<model::Space> create_space(store::DbState& db, model::CreateSpaceRequest request) {
  // The request is moved into the store call and the created Space is returned as the store built
  // it.
  return db.with([&](Connection& c) { return store::create_space(c, std::move(request)); });
}

Result<model::Space> update_space(store::DbState& db, const std::string& id,
                                  model::UpdateSpaceRequest request) {
  // id and the moved request go on together; an empty update is passed through as well.
  return db.with([&](Connection& c) { return store::update_space(c, id, std::move(request)); });
}

Result<void> delete_space(store::DbState& db, const std::string& id) {
  // Result<void> carries only success or the store's error.
  return db.with([&](Connection& c) { return store::delete_space(c, id); });
}

Result<void> reorder_spaces(store::DbState& db, const std::vector<std::string>& space_ids) {
  // The id order is passed on as given; duplicates or unknown ids are for the store to reject.
  return db.with([&](Connection& c) { return store::reorder_spaces(c, space_ids); });
}

}  // namespace quorvelline::commands
