/*
 * Implements the shared database state: one writer connection reached through DbGuard under a
 * mutex, and a pool of reader connections lent through ReaderLease and filled by a background
 * opener thread. Guards and leases record the count of uncaught exceptions when built, and if more
 * are in flight when they are destroyed, they mark the state poisoned. The opener opens the
 * readers one by one, then runs the queued writes through with(), and signals each step on
 * readers_changed_ so that take_reader and the two waits wake. The destructor sets stopping_ and
 * joins the opener, which checks that flag before each reader and each write.
 */
#include "core/store/db_state.h"

#include "core/store/db.h"

namespace quorvelline::store {

namespace {

// Opens the file and reads it once: a wrong key shows only on the first read.
Result<Connection> open_and_read(const std::filesystem::path& path, OpenMode mode) {
  auto conn = open_encrypted_db(path, mode);
  // An open error is passed through unchanged; the count query is cheap and touches the file
  // header.
  if (!conn) return conn;
  if (auto read = conn->query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_master"); !read)
    return fail(read.error());
  return conn;
}

}  // namespace

// uncaught_ snapshots the number of exceptions already propagating, so a guard built during an
// earlier unwind is not blamed for it.
DbGuard::DbGuard(DbState& state, std::unique_lock<std::mutex> lock)
    : state_(&state), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}

DbGuard::~DbGuard() {
  // A moved-from guard has a null state_ and must not poison; the mutex is released by lock_ after
  // this body.
  if (state_ != nullptr && std::uncaught_exceptions() > uncaught_) state_->poisoned_.store(true);
}

Connection& DbGuard::operator*() const { return state_->conn_; }

Connection* DbGuard::operator->() const { return &state_->conn_; }

ReaderLease::ReaderLease(DbState& state, std::unique_ptr<Connection> conn)
    : state_(&state), conn_(std::move(conn)), uncaught_(std::uncaught_exceptions()) {}

ReaderLease::~ReaderLease() {
  if (state_ == nullptr) return;
  if (std::uncaught_exceptions() > uncaught_) state_->poisoned_.store(true);
  // read() issues BEGIN on every lease, so a transaction left open here would make the next
  // borrower's BEGIN fail.
  if (conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
  state_->give_back(std::move(conn_));
}

DbState::~DbState() {
  {
    std::lock_guard lock(readers_mutex_);
    // Set under readers_mutex_ because the opener reads it under the same mutex; the join then
    // waits at most for the reader or write in progress.
    stopping_ = true;
  }
  if (opener_.joinable()) opener_.join();
}

AppError DbState::poisoned_error() { return AppError::database("poisoned lock: another task failed inside"); }

Result<DbGuard> DbState::lock() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Checked after the mutex is taken, so a holder that poisoned the state before releasing it is
  // seen by the next waiter.
  if (poisoned_.load()) return fail(poisoned_error());
  return DbGuard(*this, std::move(lock));
}

Result<Connection> DbState::open_private_reader() const {
  // An in-memory database has no path, so a second connection could not reach its data.
  if (file_.empty()) return fail(AppError::database("the database has no file to open again"));
  return open_and_read(file_, OpenMode::ReadOnly);
}

void DbState::open_readers(std::filesystem::path path, int count, std::vector<std::string> then_write) {
  std::lock_guard lock(readers_mutex_);
  // Only one opener ever runs: opener_ stays joinable after it finishes, so any later call is
  // ignored, as is a call with nothing to do.
  if (opening_ || opener_.joinable() || (count <= 0 && then_write.empty())) return;
  opening_ = true;
  // Both flags are set before the thread starts, so a wait called right after this returns cannot
  // see them false too early.
  writing_ = true;
  opener_ = std::thread([this, path = std::move(path), count, then_write = std::move(then_write)] {
    for (int i = 0; i < count; ++i) {
      {
        std::lock_guard lock(readers_mutex_);
        if (stopping_) break;
      }
      auto conn = open_and_read(path, OpenMode::ReadWrite);
      // Nothing may write through a reader.
      if (!conn || !conn->execute("PRAGMA query_only = ON")) continue;
      std::lock_guard lock(readers_mutex_);
      idle_readers_.push_back(std::make_unique<Connection>(std::move(*conn)));
      // readers_open_ only grows, and it counts a reader only once it is in the pool, which
      // take_reader relies on.
      ++readers_open_;
      readers_changed_.notify_all();
    }
    {
      std::lock_guard lock(readers_mutex_);
      // Cleared before the writes begin, so wait_for_readers can return while index builds still
      // run.
      opening_ = false;
      readers_changed_.notify_all();
    }
    // Each statement takes the writer lock on its own, so commands can run between builds; on a
    // poisoned state with() fails and the statement is skipped.
    for (const auto& sql : then_write) {
      {
        std::lock_guard lock(readers_mutex_);
        if (stopping_) break;
      }
      (void)with([&](Connection& db) { return db.execute(sql); });
    }
    std::lock_guard lock(readers_mutex_);
    writing_ = false;
    readers_changed_.notify_all();
  });
}

void DbState::wait_for_background() {
  std::unique_lock lock(readers_mutex_);
  readers_changed_.wait(lock, [this] { return !opening_ && !writing_; });
}

int DbState::wait_for_readers() {
  std::unique_lock lock(readers_mutex_);
  readers_changed_.wait(lock, [this] { return !opening_; });
  return readers_open_;
}

std::optional<ReaderLease> DbState::take_reader() {
  std::unique_lock lock(readers_mutex_);
  // With no reader open yet, nullopt sends the read to the writer; once one is counted, it waits
  // for an idle one, since readers never leave the count.
  if (readers_open_ == 0) return std::nullopt;
  readers_changed_.wait(lock, [this] { return !idle_readers_.empty(); });
  auto conn = std::move(idle_readers_.back());
  idle_readers_.pop_back();
  return ReaderLease(*this, std::move(conn));
}

void DbState::give_back(std::unique_ptr<Connection> conn) {
  std::lock_guard lock(readers_mutex_);
  // notify_all also wakes the other waits, which just re-check their conditions.
  idle_readers_.push_back(std::move(conn));
  readers_changed_.notify_all();
}

}  // namespace quorvelline::store
