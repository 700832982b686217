#pragma once

// A thin RAII layer over the SQLCipher C API. Every failure comes back as AppError::database with the
// engine's own message (or the fixed texts below for reads that do not fit the column).
//
//   Connection& db = ...;
//   auto n = db.query_value<std::int64_t>("SELECT COUNT(*) FROM spaces WHERE name = ?1", {name});
//   auto space = db.query_row("SELECT * FROM spaces WHERE id = ?1", {id}, row_to_space);
//   auto all = db.query_map("SELECT * FROM spaces ORDER BY sort_order", {}, row_to_space);
//   auto changed = db.execute("DELETE FROM spaces WHERE id = ?1", {id});

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvelline::store {

// Texts of the read failures the layer reports itself.
inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";

// A value bound to one numbered parameter (?1, ?2, ...). Absent optionals bind NULL.
class Value {
 public:
  using Blob = std::vector<std::uint8_t>;
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(std::nullopt_t) {}
  Value(bool b) : v_(std::int64_t{b ? 1 : 0}) {}
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Value(I i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Blob b) : v_(std::move(b)) {}
  template <typename T>
  Value(const std::optional<T>& o) {
    if (o) *this = Value(*o);
  }

  const Storage& storage() const { return v_; }
  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }

 private:
  Storage v_;
};

using Params = std::vector<Value>;

// A value bound without a copy, for a statement run many times over data that outlives each run:
// text stays the caller's until the statement has run.
class ValueRef {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, std::string_view>;

  ValueRef(std::nullptr_t) {}
  ValueRef(std::nullopt_t) {}
  ValueRef(bool b) : v_(std::int64_t{b ? 1 : 0}) {}
  template <typename I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) ValueRef(I i) : v_(static_cast<std::int64_t>(i)) {}
  ValueRef(std::string_view s) : v_(s) {}
  ValueRef(const std::string& s) : v_(std::string_view(s)) {}
  template <typename T>
  ValueRef(const std::optional<T>& o) {
    if (o) *this = ValueRef(*o);
  }

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

// The engine's storage classes, named as error messages name them.
enum class ColumnType { Null, Integer, Real, Text, Blob };
std::string_view column_type_name(ColumnType t);

class Statement;

// The current row of a stepping statement; valid until the statement steps again.
// Columns are found by name without regard to ASCII case. Reads are strict: a text column read
// as a number, or NULL read as a non-optional, fails with
// "Invalid column type Text at index: 9, name: is_folder"; an integer outside the target type
// fails with "Integer 4294967296 out of range at index 3".
class Row {
 public:
  explicit Row(const Statement& stmt) : stmt_(&stmt) {}

  // T: std::string, std::int32_t, std::int64_t, double, bool (integer != 0), Value::Blob, Value,
  // or std::optional of one of these (NULL gives nullopt). std::string_view (and its optional) reads a
  // text column like std::string without copying it; the view lasts until the statement steps again.
  template <typename T>
  Result<T> get(int index) const;
  template <typename T>
  Result<T> get(std::string_view name) const {
    auto i = index_of(name);
    if (!i) return fail(i.error());
    return get<T>(*i);
  }
  // Lenient read: the fallback when the column is missing or does not read as T.
  template <typename T>
  T get_or(std::string_view name, T fallback) const {
    auto v = get<T>(name);
    return v ? std::move(*v) : std::move(fallback);
  }

  int column_count() const;
  std::string_view column_name(int index) const;
  ColumnType column_type(int index) const;
  Result<int> index_of(std::string_view name) const;

 private:
  const Statement* stmt_;
};

template <>
Result<std::string> Row::get<std::string>(int) const;
template <>
Result<std::string_view> Row::get<std::string_view>(int) const;
template <>
Result<std::int64_t> Row::get<std::int64_t>(int) const;
template <>
Result<std::int32_t> Row::get<std::int32_t>(int) const;
template <>
Result<double> Row::get<double>(int) const;
template <>
Result<bool> Row::get<bool>(int) const;
template <>
Result<Value::Blob> Row::get<Value::Blob>(int) const;
template <>
Result<Value> Row::get<Value>(int) const;
template <>
Result<std::optional<std::string>> Row::get<std::optional<std::string>>(int) const;
template <>
Result<std::optional<std::string_view>> Row::get<std::optional<std::string_view>>(int) const;
template <>
Result<std::optional<std::int64_t>> Row::get<std::optional<std::int64_t>>(int) const;
template <>
Result<std::optional<std::int32_t>> Row::get<std::optional<std::int32_t>>(int) const;
template <>
Result<std::optional<double>> Row::get<std::optional<double>>(int) const;
template <>
Result<std::optional<bool>> Row::get<std::optional<bool>>(int) const;
template <>
Result<std::optional<Value::Blob>> Row::get<std::optional<Value::Blob>>(int) const;

namespace detail {
template <typename R>
struct ResultValue {
  using type = R;
};
template <typename T>
struct ResultValue<Result<T>> {
  using type = T;
};
// What a row mapper produces: its value type, whether it returns T or Result<T>.
template <typename F>
using MappedType = typename ResultValue<std::decay_t<std::invoke_result_t<F&, const Row&>>>::type;

template <typename F, typename T>
Result<T> call_mapper(F& f, const Row& row) {
  if constexpr (std::is_same_v<std::decay_t<std::invoke_result_t<F&, const Row&>>, Result<T>>) {
    return f(row);
  } else {
    return Result<T>(f(row));
  }
}
}  // namespace detail

// A prepared statement. Reusable: every bind() resets it and clears earlier bindings.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds ?1..?n in order; the count must match the statement's parameters.
  Result<void> bind(const Params& params);
  // true when a row is ready, false when done.
  Result<bool> step();
  Row row() const { return Row(*this); }

  // Binds, runs to the end and answers the number of rows changed.
  Result<std::int64_t> execute(const Params& params = {});
  // The same without copying the values; they need only last until it returns.
  Result<std::int64_t> execute_refs(std::initializer_list<ValueRef> params);

  // Calls f(row) for each row; f returns void or Result<void> (an error stops the walk).
  template <typename F>
  Result<void> for_each(const Params& params, F&& f) {
    if (auto b = bind(params); !b) return b;
    for (;;) {
      auto s = step();
      if (!s) return fail(s.error());
      if (!*s) return {};
      if constexpr (std::is_void_v<std::invoke_result_t<F&, const Row&>>) {
        f(row());
      } else {
        if (auto r = f(row()); !r) return fail(r.error());
      }
    }
  }

  // Maps every row; the first row that fails to map fails the whole call.
  template <typename F, typename T = detail::MappedType<F>>
  Result<std::vector<T>> query_map(const Params& params, F&& map) {
    std::vector<T> out;
    auto r = for_each(params, [&](const Row& row) -> Result<void> {
      auto v = detail::call_mapper<F, T>(map, row);
      if (!v) return fail(v.error());
      out.push_back(std::move(*v));
      return {};
    });
    if (!r) return fail(r.error());
    return out;
  }

  // The first row mapped, or nullopt when there is none.
  template <typename F, typename T = detail::MappedType<F>>
  Result<std::optional<T>> query_opt(const Params& params, F&& map) {
    if (auto b = bind(params); !b) return fail(b.error());
    auto s = step();
    if (!s) return fail(s.error());
    if (!*s) return std::optional<T>();
    auto v = detail::call_mapper<F, T>(map, row());
    reset();
    if (!v) return fail(v.error());
    return std::optional<T>(std::move(*v));
  }

  // The first row mapped; no row fails with "Query returned no rows".
  template <typename F, typename T = detail::MappedType<F>>
  Result<T> query_row(const Params& params, F&& map) {
    auto v = query_opt(params, std::forward<F>(map));
    if (!v) return fail(v.error());
    if (!*v) return fail(AppError::database(std::string(kNoRowsMessage)));
    return std::move(**v);
  }

  int column_count() const;
  int parameter_count() const;
  std::string_view sql() const;
  // Ends a run early so the statement holds no read lock.
  void reset();

 private:
  friend class Connection;
  friend class Row;
  Statement(sqlite3* db, sqlite3_stmt* stmt);
  AppError engine_error() const;
  // Resets the statement and its bindings, and checks that `given` values fill its parameters.
  Result<void> start_binding(std::size_t given);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<std::string> names_;
};

class Connection;

enum class TxBehavior { Deferred, Immediate, Exclusive };

// An open transaction. Ending it without commit() rolls back (a failing rollback is ignored).
class Transaction {
 public:
  Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();
  Result<void> rollback();

 private:
  friend class Connection;
  explicit Transaction(Connection& db) : db_(&db) {}
  Connection* db_;
};

// One database connection; closed when destroyed. Not thread-safe: share it behind DbState.
class Connection {
 public:
  Connection() = default;
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens with the given sqlite3_open_v2 flags, extended result codes on. Use open_encrypted_db
  // for the system's database files.
  static Result<Connection> open(const std::filesystem::path& path, int flags);
  // A private unencrypted in-memory database (tests and scratch work).
  static Result<Connection> open_in_memory();

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  // The file of the main database; empty for one in memory.
  std::filesystem::path file() const;

  Result<Statement> prepare(std::string_view sql);

  // Runs one statement to its end (rows it yields are skipped); answers the rows changed.
  Result<std::int64_t> execute(std::string_view sql, const Params& params = {});
  // Runs a script of several statements without parameters.
  Result<void> execute_batch(std::string_view sql);

  template <typename F>
  Result<void> for_each(std::string_view sql, const Params& params, F&& f) {
    auto st = prepare(sql);
    if (!st) return fail(st.error());
    return st->for_each(params, std::forward<F>(f));
  }
  template <typename F, typename T = detail::MappedType<F>>
  Result<std::vector<T>> query_map(std::string_view sql, const Params& params, F&& map) {
    auto st = prepare(sql);
    if (!st) return fail(st.error());
    return st->query_map(params, std::forward<F>(map));
  }
  template <typename F, typename T = detail::MappedType<F>>
  Result<std::optional<T>> query_opt(std::string_view sql, const Params& params, F&& map) {
    auto st = prepare(sql);
    if (!st) return fail(st.error());
    return st->query_opt(params, std::forward<F>(map));
  }
  template <typename F, typename T = detail::MappedType<F>>
  Result<T> query_row(std::string_view sql, const Params& params, F&& map) {
    auto st = prepare(sql);
    if (!st) return fail(st.error());
    return st->query_row(params, std::forward<F>(map));
  }
  // Column 0 of the first row.
  template <typename T>
  Result<T> query_value(std::string_view sql, const Params& params = {}) {
    return query_row(sql, params, [](const Row& r) { return r.get<T>(0); });
  }

  // BEGIN [DEFERRED|IMMEDIATE|EXCLUSIVE]; fails inside an open transaction.
  Result<Transaction> transaction(TxBehavior behavior = TxBehavior::Deferred);

  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  // The most parameters one statement may bind.
  int max_params() const;
  // The message of the connection's last failure.
  AppError last_error() const;
  // The engine's extended result code of the last failure (SQLITE_BUSY is 5).
  int last_error_code() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// "?first", "?first+1", ... one per item.
std::vector<std::string> sql_placeholders(std::size_t count, int first = 1);
// One numbered parameter per id, "?1" upwards, for an IN list that binds the ids in order.
inline std::vector<std::string> sql_placeholders(std::span<const std::string> ids) {
  return sql_placeholders(ids.size());
}
// The same joined with ", ", ready for the inside of "IN (...)".
std::string sql_placeholder_list(std::size_t count, int first = 1);

// Calls f(chunk) over consecutive slices of ids, each short enough to bind beside
// `other_params` further parameters of the same statement. f returns Result<void>; the first
// error stops the walk.
template <typename Id, typename F>
Result<void> for_each_chunk(std::span<const Id> ids, std::size_t chunk_size, F&& f) {
  if (chunk_size == 0) chunk_size = 1;
  for (std::size_t i = 0; i < ids.size(); i += chunk_size) {
    auto r = f(ids.subspan(i, std::min(chunk_size, ids.size() - i)));
    if (!r) return r;
  }
  return {};
}
template <typename Id, typename F>
Result<void> for_each_chunk(Connection& db, const std::vector<Id>& ids, int other_params, F&& f) {
  int room = db.max_params() - other_params;
  return for_each_chunk(std::span<const Id>(ids), static_cast<std::size_t>(room > 0 ? room : 1),
                        std::forward<F>(f));
}

}  // namespace quorvelline::store
