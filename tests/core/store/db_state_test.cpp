#include "core/store/db_state.h"

#include <stdlib.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/db.h"
#include "tests/core/store/store_test_util.h"

namespace quorvelline::store {
namespace {

DbState memory_state() {
  auto c = Connection::open_in_memory();
  EXPECT_TRUE(c);
  return DbState(std::move(*c));
}

TEST(DbState, HoldersTakeTurns) {
  DbState state = memory_state();
  ASSERT_TRUE(state.with(
      [](Connection& db) { return db.execute_batch("CREATE TABLE c (n); INSERT INTO c VALUES (0)"); }));

  // A read-modify-write under the lock from several threads loses no update.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        auto g = state.lock();
        ASSERT_TRUE(g);
        auto n = (*g)->query_value<std::int64_t>("SELECT n FROM c");
        ASSERT_TRUE(n);
        ASSERT_TRUE((*g)->execute("UPDATE c SET n = ?1", {*n + 1}));
      }
    });
  }
  for (auto& t : threads) t.join();
  auto n = state.with([](Connection& db) { return db.query_value<std::int64_t>("SELECT n FROM c"); });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 200);
  EXPECT_FALSE(state.poisoned());
}

TEST(DbState, ErrorsDoNotPoisonButAnExceptionDoesForGood) {
  DbState state = memory_state();
  auto failed = state.with([](Connection& db) { return db.execute("SELECT * FROM missing"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no such table: missing");
  EXPECT_TRUE(state.lock());

  EXPECT_THROW(state.with([](Connection&) -> Result<void> { throw std::runtime_error("bug"); }),
               std::runtime_error);
  EXPECT_TRUE(state.poisoned());

  const AppError poisoned = AppError::database("poisoned lock: another task failed inside");
  auto g = state.lock();
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), poisoned);
  auto w = state.with([](Connection& db) { return db.execute("SELECT 1"); });
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), poisoned);
  // Still poisoned on another thread, and the lock itself was released.
  std::thread([&] { EXPECT_EQ(state.lock().error(), poisoned); }).join();
}

TEST(DbState, GuardLeftByExceptionPoisons) {
  DbState state = memory_state();
  try {
    auto g = state.lock();
    ASSERT_TRUE(g);
    throw std::logic_error("unwinding");
  } catch (const std::logic_error&) {
  }
  EXPECT_TRUE(state.poisoned());
  // A guard destroyed while an unrelated exception is already in flight, but not by it, does not.
  DbState other = memory_state();
  struct Probe {
    DbState* s;
    ~Probe() {
      auto g = s->lock();
      EXPECT_TRUE(g);
    }
  };
  try {
    Probe p{&other};
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(other.poisoned());
}

// Reader connections on a keyed file in WAL mode, as the app has them.
class DbStateReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    auto conn = open_encrypted_db(dir_ / "readers.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(init_db(*conn));
    ASSERT_TRUE(conn->execute_batch("CREATE TABLE c (n); INSERT INTO c VALUES (1)"));
    state_ = std::make_unique<DbState>(std::move(*conn));
    state_->open_readers(dir_ / "readers.db", 2, read_index_statements());
    ASSERT_EQ(state_->wait_for_readers(), 2);
  }

  Result<std::int64_t> rows(Connection& db) { return db.query_value<std::int64_t>("SELECT COUNT(*) FROM c"); }

  // A read held open on a reader until `release` is set; `inside` is set once it has read.
  std::thread hold_read(std::promise<std::int64_t>& inside, std::shared_future<void> release,
                        std::promise<std::int64_t>* after = nullptr) {
    return std::thread([this, &inside, release, after] {
      auto r = state_->read([&](Connection& db) -> Result<void> {
        inside.set_value(*rows(db));
        release.wait();
        if (after) after->set_value(*rows(db));
        return {};
      });
      EXPECT_TRUE(r);
    });
  }

  testing_util::TempDir dir_;
  std::unique_ptr<DbState> state_;
};

TEST_F(DbStateReaders, AHeldReadBlocksNeitherWritesNorOtherReads) {
  std::promise<std::int64_t> inside, after;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread held = hold_read(inside, released, &after);
  EXPECT_EQ(inside.get_future().get(), 1);

  // The writer commits beside the open read, and the next read sees the commit.
  ASSERT_TRUE(state_->with([](Connection& db) { return db.execute("INSERT INTO c VALUES (2)"); }));
  auto seen = state_->read([&](Connection& db) { return rows(db); });
  ASSERT_TRUE(seen) << seen.error().message;
  EXPECT_EQ(*seen, 2);
  {
    // A read needs no lock of the writer.
    auto guard = state_->lock();
    ASSERT_TRUE(guard);
    auto beside = state_->read([&](Connection& db) { return rows(db); });
    ASSERT_TRUE(beside);
    EXPECT_EQ(*beside, 2);
  }
  release.set_value();
  held.join();
  // The held read kept the snapshot it began with.
  EXPECT_EQ(after.get_future().get(), 1);
}

TEST_F(DbStateReaders, ReadsWaitForAFreeReaderAndNeverWrite) {
  std::promise<std::int64_t> first, second;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread a = hold_read(first, released);
  std::thread b = hold_read(second, released);
  first.get_future().get();
  second.get_future().get();

  // Both readers are busy: the next read waits for one instead of taking the writer.
  Connection* writer = nullptr;
  {
    auto guard = state_->lock();
    ASSERT_TRUE(guard);
    writer = &**guard;
  }
  auto waiting = std::async(std::launch::async, [&] {
    return state_->read([&](Connection& db) -> Result<bool> { return &db == writer; });
  });
  release.set_value();
  a.join();
  b.join();
  auto on_writer = waiting.get();
  ASSERT_TRUE(on_writer);
  EXPECT_FALSE(*on_writer);

  auto wrote = state_->read([](Connection& db) { return db.execute("INSERT INTO c VALUES (3)"); });
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().message, "attempt to write a readonly database");
  EXPECT_EQ(*state_->with([&](Connection& db) { return rows(db); }), 1);
}

TEST_F(DbStateReaders, TheReadIndexesAreBuiltOnTheWriterAfterTheReadersOpen) {
  state_->wait_for_background();
  auto built = state_->read([](Connection& db) {
    return db.query_value<std::int64_t>(
        "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_bookmarks_folders', "
        "'idx_bookmarks_space_created', 'idx_bookmarks_described', 'idx_bookmarks_space_items', "
        "'idx_bookmarks_space_parents')");
  });
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(*built, 5);
}

TEST_F(DbStateReaders, AnExceptionOnAReaderPoisonsEveryLater) {
  EXPECT_THROW(state_->read([](Connection&) -> Result<void> { throw std::runtime_error("bug"); }),
               std::runtime_error);
  EXPECT_TRUE(state_->poisoned());
  const AppError poisoned = AppError::database("poisoned lock: another task failed inside");
  auto r = state_->read([&](Connection& db) { return rows(db); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), poisoned);
  EXPECT_EQ(state_->lock().error(), poisoned);
}

// A connection of its own for one long read (a backup's copy): it sees the last commit and can
// write nothing into the file. A database in memory has no file to open again.
TEST_F(DbStateReaders, APrivateReaderSeesTheLastCommitAndWritesNothing) {
  ASSERT_TRUE(state_->with([](Connection& db) { return db.execute("INSERT INTO c VALUES (2)"); }));
  auto own = state_->open_private_reader();
  ASSERT_TRUE(own) << own.error().message;
  EXPECT_EQ(*rows(*own), 2);
  auto written = own->execute("INSERT INTO c VALUES (3)");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "attempt to write a readonly database");
  EXPECT_EQ(*state_->with([&](Connection& db) { return rows(db); }), 2);

  DbState memory = memory_state();
  EXPECT_TRUE(memory.file().empty());
  EXPECT_FALSE(memory.open_private_reader());
}

TEST(DbState, ReadsShareTheWriterWhileNoReaderIsOpen) {
  DbState state = memory_state();
  ASSERT_TRUE(state.with([](Connection& db) { return db.execute_batch("CREATE TABLE c (n)"); }));
  EXPECT_EQ(state.wait_for_readers(), 0);
  auto r = state.read([](Connection& db) { return db.query_value<std::int64_t>("SELECT COUNT(*) FROM c"); });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0);
}

}  // namespace
}  // namespace quorvelline::store
