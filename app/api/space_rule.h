#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/api/frame.h"
#include "core/model/error.h"
#include "core/store/sql.h"

namespace quorvelline::api {

// The space a request works in: a given, non-empty id unchanged (not looked up), else the default
// space's id. A default space that cannot be read is DATABASE_ERROR "获取默认空间失败: ..." whatever the
// store said. Call it with the lock held.
Result<std::string> resolve_space_id(store::Connection& db, const std::optional<std::string>& space_id);

// A write names a space that must be there: one another client deleted answers the spaces' own
// NOT_FOUND, so its caller can tell it went, instead of the engine's foreign-key text or a count of
// nothing changed.
Result<void> require_space(store::Connection& db, std::string_view space_id);

// resolve_space_id for writes: a given id must name a space (require_space).
Result<std::string> resolve_write_space_id(store::Connection& db, const std::optional<std::string>& space_id);

// Runs the write f(Connection&, const std::string& space) -> Result<T> with the space resolved
// (resolve_write_space_id), all under one hold of the lock.
template <class F>
auto with_space(const http::ApiState& state, const std::optional<std::string>& space_id, F&& f) {
  using R = std::invoke_result_t<F&, store::Connection&, const std::string&>;
  return with_db(state, [&](store::Connection& db) -> R {
    auto space = resolve_write_space_id(db, space_id);
    if (!space) return fail(space.error());
    return f(db, *space);
  });
}

// with_space for handlers that only read (see read_db): the space is resolved in the same snapshot.
template <class F>
auto read_space(const http::ApiState& state, const std::optional<std::string>& space_id, F&& f) {
  using R = std::invoke_result_t<F&, store::Connection&, const std::string&>;
  return read_db(state, [&](store::Connection& db) -> R {
    auto space = resolve_space_id(db, space_id);
    if (!space) return fail(space.error());
    return f(db, *space);
  });
}

}  // namespace quorvelline::api
