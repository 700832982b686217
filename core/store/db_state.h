#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/model/error.h"
#include "core/store/sql.h"

namespace quorvelline::store {

class DbState;

// Exclusive use of the shared connection until destroyed. Unwinding out of a guard's scope by an
// exception marks the state poisoned.
class DbGuard {
 public:
  DbGuard(DbGuard&& o) noexcept
      : state_(std::exchange(o.state_, nullptr)), lock_(std::move(o.lock_)), uncaught_(o.uncaught_) {}
  DbGuard& operator=(DbGuard&&) = delete;
  ~DbGuard();

  Connection& operator*() const;
  Connection* operator->() const;

 private:
  friend class DbState;
  DbGuard(DbState& state, std::unique_lock<std::mutex> lock);
  DbState* state_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_;
};

// The process's one connection behind one mutex. Hold the guard for the whole of one command's
// database work, never across a network call or a dialog. Once a holder has failed inside, every
// later lock answers DATABASE_ERROR "poisoned lock: another task failed inside"; nothing clears it.
class DbState {
 public:
  explicit DbState(Connection conn) : conn_(std::move(conn)) {}
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  // Waits for the lock.
  Result<DbGuard> lock();

  // Runs f(Connection&) under the lock; f returns Result<T> (or void). Exceptions from f poison
  // the state and propagate.
  template <typename F>
  auto with(F&& f) {
    using R = std::invoke_result_t<F&, Connection&>;
    auto g = lock();
    if constexpr (std::is_void_v<R>) {
      if (!g) return Result<void>(fail(g.error()));
      f(**g);
      return Result<void>();
    } else {
      if (!g) return R(fail(g.error()));
      return R(f(**g));
    }
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  friend class DbGuard;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  Connection conn_;
};

}  // namespace quorvelline::store
