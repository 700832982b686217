#include "core/store/db_state.h"

namespace quorvelline::store {

DbGuard::DbGuard(DbState& state, std::unique_lock<std::mutex> lock)
    : state_(&state), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}

DbGuard::~DbGuard() {
  if (state_ != nullptr && std::uncaught_exceptions() > uncaught_) state_->poisoned_.store(true);
}

Connection& DbGuard::operator*() const { return state_->conn_; }

Connection* DbGuard::operator->() const { return &state_->conn_; }

Result<DbGuard> DbState::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (poisoned_.load()) return fail(AppError::database("poisoned lock: another task failed inside"));
  return DbGuard(*this, std::move(lock));
}

}  // namespace quorvelline::store
