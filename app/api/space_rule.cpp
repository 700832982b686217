/*
 * Picks the space a request works in: a given id, or else the default space. Writes first check
 * that a given id names an existing space.
 */
#include "app/api/space_rule.h"

#include "core/store/spaces.h"

namespace quorvelline::api {

Result<std::string> resolve_space_id(store::Connection& db, const std::optional<std::string>& space_id) {
  // An empty string counts as absent, so an empty space_id falls back to the default space as
  // well.
  if (space_id && !space_id->empty()) return *space_id;
  auto space = store::get_default_space(db);
  if (!space) return fail(AppError::database("获取默认空间失败: " + space.error().message));
  return std::move(space->id);
}

Result<void> require_space(store::Connection& db, std::string_view space_id) {
  auto space = store::get_space(db, space_id);
  if (!space) return fail(space.error());
  return {};
}

Result<std::string> resolve_write_space_id(store::Connection& db,
                                           const std::optional<std::string>& space_id) {
  if (space_id && !space_id->empty()) {
    // Only a given id is checked; an id taken from the default space comes from the store itself.
    if (auto there = require_space(db, *space_id); !there) return fail(there.error());
  }
  return resolve_space_id(db, space_id);
}

}  // namespace quorvelline::api
