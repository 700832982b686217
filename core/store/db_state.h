#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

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

// One reader connection lent for one read; it goes back to the state's pool when this is destroyed,
// its transaction rolled back if one is still open. Unwinding by an exception poisons the state.
class ReaderLease {
 public:
  ReaderLease(ReaderLease&& o) noexcept
      : state_(std::exchange(o.state_, nullptr)), conn_(std::move(o.conn_)), uncaught_(o.uncaught_) {}
  ReaderLease& operator=(ReaderLease&&) = delete;
  ~ReaderLease();

  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }

 private:
  friend class DbState;
  ReaderLease(DbState& state, std::unique_ptr<Connection> conn);
  DbState* state_;
  std::unique_ptr<Connection> conn_;
  int uncaught_;
};

// The process's one writing connection behind one mutex, and optionally a few connections that only
// read. Hold the guard for the whole of one command's database work, never across a network call or
// a dialog. Once a holder (or a reader) has failed inside, every later lock and read answers
// DATABASE_ERROR "poisoned lock: another task failed inside"; nothing clears it.
//
// Readers let a long read (a whole tree of a large library) run beside short ones and beside writes:
// the file is in WAL mode, so each read transaction sees the last commit made before it began, its
// own process's writes included, while the writer goes on. Writes still go one at a time through
// the writer; a reader refuses to write.
class DbState {
 public:
  explicit DbState(Connection conn) : conn_(std::move(conn)), file_(conn_.file()) {}
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;
  ~DbState();

  // Opens `count` reader connections to the database file at `path` on a thread of their own, one
  // after another (each keyed connection costs a key derivation, about 0.2 s), so no request waits
  // for them; reads use each as soon as it is open. A reader that fails to open is left out. Then
  // runs each of `then_write` on the writer, one hold of the lock each, its failure ignored: index
  // builds that take seconds on a large library, which writes may come between.
  void open_readers(std::filesystem::path path, int count, std::vector<std::string> then_write = {});
  // Waits until the readers asked for have been opened or left out; answers how many are open.
  int wait_for_readers();
  // Waits until the writes asked for after them have run too.
  void wait_for_background();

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

  // Runs f(Connection&) -> Result<T> for reading only: on a reader inside one read transaction, so
  // all of f's statements see one snapshot; while no reader is open, on the writer under the lock.
  // When every reader is busy it waits for one, rather than hold up writes on the writer.
  // Exceptions from f poison the state and propagate.
  template <typename F>
  auto read(F&& f) {
    using R = std::invoke_result_t<F&, Connection&>;
    if (poisoned()) return R(fail(poisoned_error()));
    auto lease = take_reader();
    if (!lease) return with(std::forward<F>(f));
    if (auto begun = (**lease).execute("BEGIN"); !begun) return R(fail(begun.error()));
    R result = f(**lease);
    // Only read, so ending the transaction either way loses nothing; the lease rolls back a
    // transaction a failed commit left open.
    (void)(**lease).execute("COMMIT");
    return result;
  }

  bool poisoned() const { return poisoned_.load(); }
  // The error every lock and read answers once the state is poisoned.
  static AppError poisoned_error();

  // The database file; empty for a database in memory.
  const std::filesystem::path& file() const { return file_; }
  // A read-only connection of its own to the file, for one long read that must hold up neither
  // the writes nor the readers' short reads (a backup's copy). Opening it costs a key derivation.
  Result<Connection> open_private_reader() const;

 private:
  friend class DbGuard;
  friend class ReaderLease;
  // A free reader, waiting for one while all are busy; nullopt while none is open.
  std::optional<ReaderLease> take_reader();
  void give_back(std::unique_ptr<Connection> conn);

  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  Connection conn_;
  std::filesystem::path file_;

  std::mutex readers_mutex_;
  std::condition_variable readers_changed_;
  std::vector<std::unique_ptr<Connection>> idle_readers_;
  int readers_open_ = 0;
  bool opening_ = false;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread opener_;
};

}  // namespace quorvelline::store
