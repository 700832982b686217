/*
 * Helpers for the store tests: a temporary directory that removes itself, query shorthands that
 * flatten first-column values to strings or a count, schema and content readers built on them, and
 * a tracer that records each SQL statement a connection runs. Query failures are recorded as
 * non-fatal expectations, and the helpers return an empty list or -1, so the calling test keeps
 * running. snapshot combines columns and strings to render every schema definition and every table
 * row as text, giving a single string to compare before and after an operation.
 */
#pragma once

#include <sqlcipher/sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/sql.h"

namespace quorvelline::store::testing_util {

// A fresh directory under the test temp dir, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "qvstoreXXXXXX").string();
    // mkdtemp replaces the XXXXXX in tmpl's own buffer, so path_ takes the created name. On
    // failure it returns null, which the expectation records, and path_ keeps the template.
    char* made = mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Only column 0 is read. Text is returned as it is and integers in decimal; any other storage
// (NULL, real, blob) becomes "NULL".
inline std::vector<std::string> strings(Connection& db, const std::string& sql, const Params& params = {}) {
  auto v = db.query_map(sql, params, [](const Row& r) -> Result<std::string> {
    auto s = r.get<Value>(0);
    if (!s) return fail(s.error());
    const auto& st = s->storage();
    if (const auto* t = std::get_if<std::string>(&st)) return *t;
    if (const auto* n = std::get_if<std::int64_t>(&st)) return std::to_string(*n);
    return std::string("NULL");
  });
  EXPECT_TRUE(v) << v.error().message;
  return v ? *v : std::vector<std::string>{};
}

// Returns -1 when the query fails or yields no value.
inline std::int64_t count(Connection& db, const std::string& sql, const Params& params = {}) {
  auto v = db.query_value<std::int64_t>(sql, params);
  EXPECT_TRUE(v) << v.error().message;
  return v ? *v : -1;
}

// Columns of a table in stored order.
inline std::vector<std::string> columns(Connection& db, const std::string& table) {
  // cid is each column's position, so names come back in declaration order.
  return strings(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", {table});
}

// Tables and named indexes, sorted.
inline std::vector<std::string> schema_objects(Connection& db) {
  // Leaving out names starting with sqlite_ drops the engine's internal tables and automatic
  // indexes.
  return strings(
      db, "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name");
}

// Every bit of schema text and table content, to tell whether anything changed.
inline std::string snapshot(Connection& db) {
  std::string out;
  for (const auto& s : strings(db, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name"))
    out += s + "\n";
  // For each table, builds quote("c1") || ',' || quote("c2") ... so that each row becomes a single
  // text value. For example, columns id and n with a row ('a', 7) give 'a',7.
  for (const auto& t : strings(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::string expr;
    for (const auto& c : columns(db, t))
      expr += (expr.empty() ? "" : " || ',' || ") + ("quote(\"" + c + "\")");
    for (const auto& row : strings(db, "SELECT " + expr + " FROM \"" + t + "\" ORDER BY rowid"))
      out += t + " " + row + "\n";
  }
  return out;
}

// The statements the connection runs while this lives, as written.
class PreparedStatements {
 public:
  // The callback receives this as its context, which is why copying is deleted: a copy would leave
  // tracing bound to the original's address.
  explicit PreparedStatements(Connection& db) : db_(db.handle()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &PreparedStatements::on_statement, this);
  }
  PreparedStatements(const PreparedStatements&) = delete;
  PreparedStatements& operator=(const PreparedStatements&) = delete;
  // A mask of 0 removes the callback, so no trace arrives after destruction.
  ~PreparedStatements() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  const std::vector<std::string>& sql() const { return sql_; }

 private:
  // Called for SQLITE_TRACE_STMT events with stmt as the prepared statement. sqlite3_sql returns
  // the statement's text as prepared, with parameters left unexpanded.
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)))
      static_cast<PreparedStatements*>(self)->sql_.emplace_back(sql);
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> sql_;
};

}  // namespace quorvelline::store::testing_util
