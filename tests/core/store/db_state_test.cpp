#include "core/store/db_state.h"

#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvelline::store
