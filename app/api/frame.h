#pragma once

// What every handler does around the one database connection: lock, work, release, answer.

#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/http/api_error.h"
#include "app/http/api_state.h"
#include "app/http/message.h"
#include "core/model/error.h"
#include "core/store/db_state.h"

namespace quorvelline::api {

// Runs f(Connection&) -> Result<T> with the lock held, and releases it before returning. A poisoned
// lock gives DATABASE_ERROR "poisoned lock: another task failed inside".
template <class F>
auto with_db(const http::ApiState& state, F&& f) {
  using R = std::invoke_result_t<F&, store::Connection&>;
  if (!state.db) return R(fail(AppError::database("database not open")));
  return state.db->with(std::forward<F>(f));
}

// with_db for handlers that only read: f runs on a reader connection when one is free (see
// DbState::read), so a long read neither waits for nor holds up the writer and the other reads.
template <class F>
auto read_db(const http::ApiState& state, F&& f) {
  using R = std::invoke_result_t<F&, store::Connection&>;
  if (!state.db) return R(fail(AppError::database("database not open")));
  return state.db->read(std::forward<F>(f));
}

// Compact JSON with the given status.
http::Response json_answer(const nlohmann::ordered_json& value, int status = 200);
http::Response error_answer(const AppError& error);

// The JSON form of a result's value (found by to_json), or its error with the status for its code.
template <class T>
http::Response answer(const Result<T>& result, int status = 200) {
  if (!result) return error_answer(result.error());
  return json_answer(to_json(*result), status);
}

// 204 with no body, or the error.
http::Response answer_no_content(const Result<void>& result);

}  // namespace quorvelline::api
