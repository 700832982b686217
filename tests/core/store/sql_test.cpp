/*
 * Exercises the statement layer on an unkeyed in-memory database: typed column reads by name or
 * index, the error text each failure carries, parameter binding, changed-row counts, row mapping,
 * prepared-statement reuse, transaction rollback and commit, placeholder text, and chunked walks
 * over id lists longer than the parameter limit. The Sql fixture seeds a two-row table t with one
 * stored value of each kind, and each test reads or changes it through Connection. Failures are
 * compared by their exact message, so any change of wording in the layer shows up here.
 */
#include "core/store/sql.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelline::store {
namespace {

// The statement layer does not depend on the cipher: an unkeyed in-memory database serves.
Connection memory_db() {
  // The result is checked with EXPECT because gtest's ASSERT macros can only be used in functions
  // that return void.
  auto db = Connection::open_in_memory();
  EXPECT_TRUE(db) << db.error().message;
  return std::move(*db);
}

// Rebuilt for every test, so deletes and updates in one test never reach another. Row 'a' holds an
// integer, a real, text, a blob and integer 1; row 'big' holds 4294967296 (2^32, just past int32
// range), three NULLs and the text 'yes'. is_folder has no declared type, so each value keeps the
// type it was inserted with.
class Sql : public ::testing::Test {
 protected:
  void SetUp() override {
    db = memory_db();
    ASSERT_TRUE(
        db.execute_batch("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER, r REAL, s TEXT, b BLOB, is_folder);"
                         "INSERT INTO t VALUES ('a', 7, 1.5, 'x', x'0102', 1);"
                         "INSERT INTO t VALUES ('big', 4294967296, NULL, NULL, NULL, 'yes');"));
  }
  Connection db;
};

// Reads of one stored value as each target type: the value, or the failure text.
TEST_F(Sql, TypedReadsByName) {
  // Each reader renders its success as text, so one table can compare successes and failure
  // messages alike.
  struct Case {
    const char* row;
    const char* column;
    std::function<Result<std::string>(const Row&)> read;
    const char* expected;
  };
  // Each factory captures the column name and returns the reader; numeric results go through
  // std::to_string, so doubles show six decimals.
  auto str = [](const char* col) {
    return [col](const Row& r) -> Result<std::string> { return r.get<std::string>(col); };
  };
  auto i32 = [](const char* col) {
    return [col](const Row& r) -> Result<std::string> {
      auto v = r.get<std::int32_t>(col);
      if (!v) return fail(v.error());
      return std::to_string(*v);
    };
  };
  auto i64 = [](const char* col) {
    return [col](const Row& r) -> Result<std::string> {
      auto v = r.get<std::int64_t>(col);
      if (!v) return fail(v.error());
      return std::to_string(*v);
    };
  };
  auto opt_str = [](const char* col) {
    return [col](const Row& r) -> Result<std::string> {
      auto v = r.get<std::optional<std::string>>(col);
      if (!v) return fail(v.error());
      return v->value_or("<none>");
    };
  };
  auto dbl = [](const char* col) {
    return [col](const Row& r) -> Result<std::string> {
      auto v = r.get<double>(col);
      if (!v) return fail(v.error());
      return std::to_string(*v);
    };
  };
  // Indexes in the messages are zero-based in CREATE TABLE order (n 1, r 2, s 3, b 4, is_folder
  // 5). An integer read as double converts (7 becomes 7.000000), but a real read as int64 fails;
  // 4294967296 fits int64 but not int32.
  const std::vector<Case> cases = {
      {"a", "s", str("s"), "x"},
      {"a", "S", str("S"), "x"},  // names match without regard to ASCII case
      {"a", "n", i32("n"), "7"},
      {"a", "n", dbl("n"), "7.000000"},
      {"a", "r", dbl("r"), "1.500000"},
      {"a", "n", str("n"), "Invalid column type Integer at index: 1, name: n"},
      {"a", "r", i64("r"), "Invalid column type Real at index: 2, name: r"},
      {"a", "b", str("b"), "Invalid column type Blob at index: 4, name: b"},
      {"big", "is_folder", i32("is_folder"), "Invalid column type Text at index: 5, name: is_folder"},
      {"big", "s", str("s"), "Invalid column type Null at index: 3, name: s"},
      {"big", "s", opt_str("s"), "<none>"},
      {"big", "n", i64("n"), "4294967296"},
      {"big", "n", i32("n"), "Integer 4294967296 out of range at index 1"},
      {"a", "nope", str("nope"), "Invalid column name: nope"},
  };
  for (const auto& c : cases) {
    // The mapper turns a failed read into its message, so got fails only if the query itself fails
    // or finds no row.
    auto got = db.query_row("SELECT * FROM t WHERE id = ?1", {c.row}, [&](const Row& r) {
      auto v = c.read(r);
      return v ? *v : v.error().message;
    });
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.expected) << c.row << "." << c.column;
  }
}

// get_or gives the fallback both for a value that does not convert (text 'yes' as int32 gives -1)
// and for a column name that does not exist (gives -2), without failing the row.
TEST_F(Sql, LenientReadFallsBack) {
  auto v = db.query_row("SELECT * FROM t WHERE id = 'big'", {}, [](const Row& r) {
    return std::make_pair(r.get_or<std::int32_t>("is_folder", -1), r.get_or<std::int32_t>("missing", -2));
  });
  ASSERT_TRUE(v);
  EXPECT_EQ(v->first, -1);
  EXPECT_EQ(v->second, -2);
}

// Every failure is a database AppError. "no such table" and "UNIQUE constraint failed" are the
// engine's wording; the other messages are the exact text this layer is expected to produce.
TEST_F(Sql, ErrorsCarryTheEngineOrLayerText) {
  struct Case {
    const char* label;
    Result<std::int64_t> result;
    const char* message;
  };
  std::vector<Case> cases;
  // A value query that finds no row is an error, not an empty value; query_opt below is the
  // variant that allows none.
  cases.push_back(
      {"no rows", db.query_value<std::int64_t>("SELECT n FROM t WHERE id = 'zz'"), "Query returned no rows"});
  cases.push_back({"unknown table", db.execute("SELECT * FROM missing"), "no such table: missing"});
  // 'a' is already the primary key of a seeded row.
  cases.push_back(
      {"constraint", db.execute("INSERT INTO t (id) VALUES ('a')"), "UNIQUE constraint failed: t.id"});
  cases.push_back({"too few params", db.execute("DELETE FROM t WHERE id = ?1 AND n = ?2", {"a"}),
                   "Wrong number of parameters passed to query. Got 1, needed 2"});
  cases.push_back(
      {"two statements", db.execute("DELETE FROM t; DELETE FROM t"), "Multiple statements provided"});
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.label;
    EXPECT_EQ(c.result.error(), AppError::database(c.message)) << c.label;
  }
  // A trailing semicolon is one statement.
  EXPECT_TRUE(db.execute("SELECT 1;"));
}

// Binds one value of each parameter kind. true is stored as integer 1 in n, the blob {9, 8} reads
// back as hex "0908", and the empty optional binds NULL, so "is_folder IS NULL" is 1.
TEST_F(Sql, BindsEveryKindOfValue) {
  std::optional<std::string> none;
  std::optional<std::string> some = "o";
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         {std::string("k"), true, 2.25, some, Value::Blob{9, 8}, none}));
  auto row = db.query_row("SELECT n, r, s, hex(b), is_folder IS NULL FROM t WHERE id = ?1", {"k"},
                          [](const Row& r) -> Result<std::string> {
                            // Each read is dereferenced unchecked, so every column must convert to
                            // the type requested here.
                            return std::to_string(*r.get<std::int64_t>(0)) + "|" +
                                   std::to_string(*r.get<double>(1)) + "|" + *r.get<std::string>(2) + "|" +
                                   *r.get<std::string>(3) + "|" + std::to_string(*r.get<bool>(4));
                          });
  ASSERT_TRUE(row) << row.error().message;
  EXPECT_EQ(*row, "1|2.250000|o|0908|1");
}

// execute returns the number of changed rows: the UPDATE touches both seeded rows, giving 2.
TEST_F(Sql, ExecuteCountsChangedRowsAndMapsRows) {
  auto changed = db.execute("UPDATE t SET n = n + 1");
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
  auto ids =
      db.query_map("SELECT id FROM t ORDER BY id", {}, [](const Row& r) { return r.get<std::string>("id"); });
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::string>{"a", "big"}));

  // A row that does not map fails the whole list.
  auto bad = db.query_map("SELECT is_folder FROM t ORDER BY id", {},
                          [](const Row& r) { return r.get<std::int32_t>(0); });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid column type Text at index: 0, name: is_folder");

  // query_opt with no matching row succeeds with an empty optional.
  auto none =
      db.query_opt("SELECT id FROM t WHERE id = 'q'", {}, [](const Row& r) { return r.get<std::string>(0); });
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(Sql, PreparedStatementIsReusable) {
  // Prepared once and rebound on each execute; ids r0 to r4 carry n 0 to 4, whose sum is 10.
  auto ins = db.prepare("INSERT INTO t (id, n) VALUES (?1, ?2)");
  ASSERT_TRUE(ins);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ins->execute({"r" + std::to_string(i), i}));
  EXPECT_EQ(*db.query_value<std::int64_t>("SELECT SUM(n) FROM t WHERE id LIKE 'r%'"), 10);
}

TEST_F(Sql, TransactionRollsBackUnlessCommitted) {
  {
    // The guard rolls back when it leaves scope without commit, so the DELETE is undone and the
    // count stays 2.
    auto tx = db.transaction(TxBehavior::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("DELETE FROM t"));
    // BEGIN inside a transaction is refused by the engine.
    auto nested = db.transaction();
    // The refused nested BEGIN leaves the outer transaction open, and it still rolls back.
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().message, "cannot start a transaction within a transaction");
  }
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(*db.query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 2);

  {
    // Committed explicitly, so removing 'a' persists and one row is left.
    auto tx = db.transaction(TxBehavior::Exclusive);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.execute("DELETE FROM t WHERE id = 'a'"));
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(*db.query_value<std::int64_t>("SELECT COUNT(*) FROM t"), 1);
}

// sql_placeholder_list(count, first) numbers from first: (3, 2) gives "?2, ?3, ?4", and a count of
// 0 gives an empty string.
TEST(SqlPlaceholders, NumberedFromOneInListOrder) {
  EXPECT_TRUE(sql_placeholders(std::vector<std::string>{}).empty());
  EXPECT_EQ(sql_placeholders(std::vector<std::string>{"x", "y", "z"}),
            (std::vector<std::string>{"?1", "?2", "?3"}));
  EXPECT_EQ(sql_placeholder_list(3, 2), "?2, ?3, ?4");
  EXPECT_EQ(sql_placeholder_list(0), "");
}

// Lists longer than the engine's parameter limit go through in slices.
TEST(SqlChunks, IdsBeyondTheParameterLimit) {
  // Builds its own table of limit + 1234 rows, inserted in one transaction through a single
  // prepared statement.
  Connection db = memory_db();
  ASSERT_TRUE(db.execute("CREATE TABLE t (id TEXT PRIMARY KEY, space TEXT)"));
  const int limit = db.max_params();
  ASSERT_GE(limit, 999);
  const int total = limit + 1234;
  std::vector<std::string> ids;
  {
    auto tx = db.transaction();
    auto ins = db.prepare("INSERT INTO t VALUES (?1, 's')");
    for (int i = 0; i < total; ++i) {
      ids.push_back("id" + std::to_string(i));
      ASSERT_TRUE(ins->execute({ids.back()}));
    }
    ins = Statement();
    ASSERT_TRUE(tx->commit());
  }
  // An id with no row: it must land in some chunk yet delete nothing, so deleted still has to
  // equal total.
  ids.push_back("not-there");

  std::vector<std::size_t> sizes;
  std::int64_t deleted = 0;
  // The 1 reserves one parameter for the fixed ?1, so each chunk holds at most limit - 1 ids. The
  // limit + 1235 ids therefore split into limit - 1 and then the remaining 1236.
  auto r = for_each_chunk(db, ids, 1, [&](std::span<const std::string> chunk) -> Result<void> {
    sizes.push_back(chunk.size());
    Params p{"s"};
    // "s" binds ?1 and the chunk's ids follow from ?2, which matches
    // sql_placeholder_list(chunk.size(), 2).
    p.insert(p.end(), chunk.begin(), chunk.end());
    auto n = db.execute(
        "DELETE FROM t WHERE space = ?1 AND id IN (" + sql_placeholder_list(chunk.size(), 2) + ")", p);
    if (!n) return fail(n.error());
    deleted += *n;
    return {};
  });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(deleted, total);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], static_cast<std::size_t>(limit - 1));

  // The first failure stops the walk.
  int calls = 0;
  // The callback fails on its first call, and calls staying at 1 shows that no later chunk is
  // visited.
  auto stop = for_each_chunk(std::span<const std::string>(ids), 10, [&](auto) -> Result<void> {
    ++calls;
    return fail(AppError::database("boom"));
  });
  EXPECT_FALSE(stop);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quorvelline::store
