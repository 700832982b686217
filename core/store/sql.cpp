/*
 * Implements the thin layer over the SQLCipher C API that the header declares. Connection owns a
 * sqlite3 handle and prepares single statements into Statement objects; it also runs scripts and
 * begins transactions. Statement owns a sqlite3_stmt, copies its column names once, binds
 * parameters numbered from 1 and steps through rows. Row reads the current row through its
 * Statement's names and raw handle. Stepping resets the statement when it finishes or fails, so it
 * can be rebound and run again, and every engine failure becomes AppError::database carrying the
 * engine's message.
 */
#include "core/store/sql.h"

#include <sqlcipher/sqlite3.h>

#include <cctype>
#include <limits>

#include <fmt/format.h>

namespace quorvelline::store {

namespace {

AppError engine_error_of(sqlite3* db) {
  // With no handle there is no connection to ask for a message, so the fixed text is used instead.
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  return AppError::database(msg != nullptr ? msg : "out of memory");
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The unsigned char cast keeps bytes above 127, such as UTF-8 lead bytes, out of tolower's
    // undefined negative range; only ASCII letters fold.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Only blanks and semicolons may follow the one statement execute() and prepare() accept.
bool only_blanks(const char* tail) {
  // A null tail means the engine used up all of the text.
  if (tail == nullptr) return true;
  // For example "; ;\n" passes, while " SELECT 2" fails at the 'S'.
  for (; *tail != '\0'; ++tail) {
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';') return false;
  }
  return true;
}

}  // namespace

std::string_view column_type_name(ColumnType t) {
  switch (t) {
    case ColumnType::Null:
      return "Null";
    case ColumnType::Integer:
      return "Integer";
    case ColumnType::Real:
      return "Real";
    case ColumnType::Text:
      return "Text";
    case ColumnType::Blob:
      return "Blob";
  }
  // An enum value outside the listed cases reads as Null.
  return "Null";
}

// ---- Row -------------------------------------------------------------------------------------

namespace {

AppError invalid_type(const Row& row, int i) {
  return AppError::database(fmt::format("Invalid column type {} at index: {}, name: {}",
                                        column_type_name(row.column_type(i)), i, row.column_name(i)));
}

AppError out_of_range(int i, std::int64_t v) {
  return AppError::database(fmt::format("Integer {} out of range at index {}", v, i));
}

// The bound is the cached name count, so an index the engine would reject never reaches a
// sqlite3_column_* call.
Result<void> check_index(const Row& row, int i) {
  if (i < 0 || i >= row.column_count())
    return fail(AppError::database(fmt::format("Invalid column index: {}", i)));
  return {};
}

template <typename T>
Result<std::optional<T>> get_optional(const Row& row, int i) {
  // NULL is checked before the typed read, so NULL gives nullopt instead of the type error; any
  // other mismatched type still fails.
  if (auto c = check_index(row, i); !c) return fail(c.error());
  if (row.column_type(i) == ColumnType::Null) return std::optional<T>();
  auto v = row.get<T>(i);
  if (!v) return fail(v.error());
  return std::optional<T>(std::move(*v));
}

}  // namespace

int Row::column_count() const { return stmt_->column_count(); }

std::string_view Row::column_name(int index) const {
  // An index out of range gives an empty name, so error messages built from it still format.
  if (index < 0 || static_cast<std::size_t>(index) >= stmt_->names_.size()) return {};
  return stmt_->names_[static_cast<std::size_t>(index)];
}

ColumnType Row::column_type(int index) const {
  // No bounds check here: callers go through check_index first, and SQLITE_NULL falls to the
  // default.
  switch (sqlite3_column_type(stmt_->stmt_, index)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Real;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

Result<int> Row::index_of(std::string_view name) const {
  const auto& names = stmt_->names_;
  // A linear scan where the first match wins: in a join that yields two "id" columns, "ID" finds
  // the first.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (iequals_ascii(names[i], name)) return static_cast<int>(i);
  }
  return fail(AppError::database(fmt::format("Invalid column name: {}", name)));
}

template <>
Result<std::int64_t> Row::get<std::int64_t>(int i) const {
  if (auto c = check_index(*this, i); !c) return fail(c.error());
  // Strict: a Real 1.0 or a Text "1" fails, and NULL fails as well.
  if (column_type(i) != ColumnType::Integer) return fail(invalid_type(*this, i));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_->stmt_, i));
}

template <>
Result<std::int32_t> Row::get<std::int32_t>(int i) const {
  auto v = get<std::int64_t>(i);
  if (!v) return fail(v.error());
  // For example 4294967296 is above 2147483647 and fails with out_of_range, not a truncated value.
  if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
    return fail(out_of_range(i, *v));
  return static_cast<std::int32_t>(*v);
}

template <>
Result<bool> Row::get<bool>(int i) const {
  auto v = get<std::int64_t>(i);
  if (!v) return fail(v.error());
  // Any nonzero integer is true, so 2 reads as true; text "1" fails in get<std::int64_t>.
  return *v != 0;
}

template <>
Result<double> Row::get<double>(int i) const {
  if (auto c = check_index(*this, i); !c) return fail(c.error());
  auto t = column_type(i);
  if (t == ColumnType::Real) return sqlite3_column_double(stmt_->stmt_, i);
  // An Integer widens, so 3 reads as 3.0; only Text, Blob and NULL fail.
  if (t == ColumnType::Integer) return static_cast<double>(sqlite3_column_int64(stmt_->stmt_, i));
  return fail(invalid_type(*this, i));
}

template <>
Result<std::string> Row::get<std::string>(int i) const {
  if (auto c = check_index(*this, i); !c) return fail(c.error());
  if (column_type(i) != ColumnType::Text) return fail(invalid_type(*this, i));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_->stmt_, i));
  // The byte count is read after column_text, so it is the length of that UTF-8 text and embedded
  // NUL bytes are kept.
  int n = sqlite3_column_bytes(stmt_->stmt_, i);
  return std::string(p != nullptr ? p : "", static_cast<std::size_t>(n));
}

template <>
Result<std::string_view> Row::get<std::string_view>(int i) const {
  if (auto c = check_index(*this, i); !c) return fail(c.error());
  if (column_type(i) != ColumnType::Text) return fail(invalid_type(*this, i));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_->stmt_, i));
  int n = sqlite3_column_bytes(stmt_->stmt_, i);
  // The view points into the engine's row buffer and is valid only until the next step or reset.
  return p != nullptr ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

template <>
Result<Value::Blob> Row::get<Value::Blob>(int i) const {
  if (auto c = check_index(*this, i); !c) return fail(c.error());
  if (column_type(i) != ColumnType::Blob) return fail(invalid_type(*this, i));
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_->stmt_, i));
  int n = sqlite3_column_bytes(stmt_->stmt_, i);
  // A zero-length blob comes back as a null pointer and reads as an empty vector.
  return p != nullptr ? Value::Blob(p, p + n) : Value::Blob();
}

template <>
Result<Value> Row::get<Value>(int i) const {
  if (auto c = check_index(*this, i); !c) return fail(c.error());
  // Each case calls the getter of the type it has just matched, so dereferencing without a check
  // cannot meet an error.
  switch (column_type(i)) {
    case ColumnType::Null:
      return Value();
    case ColumnType::Integer:
      return Value(*get<std::int64_t>(i));
    case ColumnType::Real:
      return Value(*get<double>(i));
    case ColumnType::Text:
      return Value(*get<std::string>(i));
    case ColumnType::Blob:
      return Value(*get<Value::Blob>(i));
  }
  return Value();
}

template <>
Result<std::optional<std::string>> Row::get<std::optional<std::string>>(int i) const {
  return get_optional<std::string>(*this, i);
}
template <>
Result<std::optional<std::string_view>> Row::get<std::optional<std::string_view>>(int i) const {
  return get_optional<std::string_view>(*this, i);
}
template <>
Result<std::optional<std::int64_t>> Row::get<std::optional<std::int64_t>>(int i) const {
  return get_optional<std::int64_t>(*this, i);
}
template <>
Result<std::optional<std::int32_t>> Row::get<std::optional<std::int32_t>>(int i) const {
  return get_optional<std::int32_t>(*this, i);
}
template <>
Result<std::optional<double>> Row::get<std::optional<double>>(int i) const {
  return get_optional<double>(*this, i);
}
template <>
Result<std::optional<bool>> Row::get<std::optional<bool>>(int i) const {
  return get_optional<bool>(*this, i);
}
template <>
Result<std::optional<Value::Blob>> Row::get<std::optional<Value::Blob>>(int i) const {
  return get_optional<Value::Blob>(*this, i);
}

// ---- Statement -------------------------------------------------------------------------------

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {
  // Names are copied into strings at prepare time, so column_name and index_of read stable data; a
  // null name becomes "".
  int n = sqlite3_column_count(stmt_);
  names_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt_, i);
    names_.emplace_back(name != nullptr ? name : "");
  }
}

// The moved-from object keeps null handles, and sqlite3_finalize(nullptr) is a no-op, so its
// destructor frees nothing.
Statement::Statement(Statement&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      stmt_(std::exchange(o.stmt_, nullptr)),
      names_(std::move(o.names_)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement this object already owns is finalized before the other's is taken over.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(o.db_, nullptr);
    stmt_ = std::exchange(o.stmt_, nullptr);
    names_ = std::move(o.names_);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

AppError Statement::engine_error() const { return engine_error_of(db_); }

int Statement::column_count() const { return static_cast<int>(names_.size()); }

int Statement::parameter_count() const { return stmt_ != nullptr ? sqlite3_bind_parameter_count(stmt_) : 0; }

std::string_view Statement::sql() const {
  const char* s = stmt_ != nullptr ? sqlite3_sql(stmt_) : nullptr;
  return s != nullptr ? std::string_view(s) : std::string_view();
}

void Statement::reset() {
  // Bindings are kept; this only ends a run early and releases the read it held.
  if (stmt_ != nullptr) sqlite3_reset(stmt_);
}

Result<void> Statement::start_binding(std::size_t given) {
  // A statement that has stepped cannot be rebound until it is reset, so the reset comes first;
  // clearing then sets every parameter back to NULL.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  const int needed = sqlite3_bind_parameter_count(stmt_);
  // For example "?1 AND ?2" given one value fails with "Got 1, needed 2"; a lone "?3" needs 3
  // values.
  if (static_cast<int>(given) != needed) {
    return fail(AppError::database(
        fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given, needed)));
  }
  return {};
}

Result<void> Statement::bind(const Params& params) {
  if (auto started = start_binding(params.size()); !started) return started;
  const int needed = static_cast<int>(params.size());
  for (int i = 0; i < needed; ++i) {
    const auto& v = params[static_cast<std::size_t>(i)].storage();
    // The engine numbers parameters from 1, so params[0] fills ?1.
    int idx = i + 1;
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(stmt_, idx);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt_, idx, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt_, idx, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      // SQLITE_TRANSIENT makes the engine copy the text, so the Params may be destroyed right
      // after bind.
      rc = sqlite3_bind_text64(stmt_, idx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<Value::Blob>(&v)) {
      rc = sqlite3_bind_blob64(stmt_, idx, b->data(), b->size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return fail(engine_error());
  }
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    // The reset on both DONE and error ends the run at once, so the statement holds no lock and
    // can be run again.
    sqlite3_reset(stmt_);
    return false;
  }
  // The message is captured before the reset, so the reset cannot replace it.
  AppError e = engine_error();
  sqlite3_reset(stmt_);
  return fail(std::move(e));
}

Result<std::int64_t> Statement::execute(const Params& params) {
  if (auto b = bind(params); !b) return fail(b.error());
  for (;;) {
    auto s = step();
    if (!s) return fail(s.error());
    if (!*s) break;
  }
  // The count is the connection's count of rows changed by its most recently completed INSERT,
  // UPDATE or DELETE; rows a query yields are stepped over and not counted.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

Result<std::int64_t> Statement::execute_refs(std::initializer_list<ValueRef> params) {
  if (auto started = start_binding(params.size()); !started) return fail(started.error());
  int idx = 0;
  for (const ValueRef& param : params) {
    const auto& v = param.storage();
    ++idx;
    int rc = SQLITE_OK;
    // A monostate ref binds nothing here and stays NULL after start_binding's clear.
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt_, idx, *n);
    } else if (const auto* s = std::get_if<std::string_view>(&v)) {
      // A null pointer would bind NULL: an empty view binds the empty text, as a copy of it would.
      rc = sqlite3_bind_text64(stmt_, idx, s->data() != nullptr ? s->data() : "", s->size(), SQLITE_STATIC,
                               SQLITE_UTF8);
    }
    // Bindings are cleared on failure as well, so no pointer into the caller's text outlives the
    // call.
    if (rc != SQLITE_OK) {
      AppError e = engine_error();
      sqlite3_clear_bindings(stmt_);
      return fail(std::move(e));
    }
  }
  // Starting at true makes the loop step until done or failed; step() has already reset the
  // statement in both cases.
  Result<bool> s = true;
  while (s && *s) s = step();
  // The texts were the caller's: nothing may point at them once this returns.
  sqlite3_clear_bindings(stmt_);
  if (!s) return fail(s.error());
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

// ---- Transaction -----------------------------------------------------------------------------

Transaction::~Transaction() {
  // in_transaction() guards against ending the transaction twice: after COMMIT succeeds, or after
  // the engine has rolled back on its own, no ROLLBACK is sent. Its result is discarded.
  if (db_ != nullptr && db_->in_transaction()) (void)db_->execute("ROLLBACK");
}

Result<void> Transaction::commit() {
  if (db_ == nullptr) return {};
  auto r = db_->execute("COMMIT");
  if (!r) return fail(r.error());
  // db_ is cleared only after COMMIT succeeds, so a failed COMMIT such as SQLITE_BUSY leaves the
  // transaction owned and the destructor rolls it back.
  db_ = nullptr;
  return {};
}

Result<void> Transaction::rollback() {
  if (db_ == nullptr) return {};
  // db_ is cleared before ROLLBACK runs, so even a failed rollback is not tried again by the
  // destructor.
  Connection* db = std::exchange(db_, nullptr);
  auto r = db->execute("ROLLBACK");
  if (!r) return fail(r.error());
  return {};
}

// ---- Connection ------------------------------------------------------------------------------

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    // The handle this object already owns is closed before the other's is taken, and
    // sqlite3_close_v2(nullptr) does nothing.
    sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The engine may hand back a handle even when opening fails; its message is then used and the
    // handle is closed. Without a handle, the result code's generic text is used.
    AppError e = db != nullptr ? engine_error_of(db) : AppError::database(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return fail(std::move(e));
  }
  // With extended codes on, last_error_code can report for example SQLITE_BUSY_SNAPSHOT and not
  // just 5.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Result<Connection> Connection::open_in_memory() {
  // NOMUTEX turns off the engine's own locking, which matches a connection not being shared across
  // threads.
  return open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // The length is passed, so the view need not end in a NUL.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return fail(engine_error_of(db_));
  // Text that is empty or holds only comments prepares with SQLITE_OK but no statement.
  if (stmt == nullptr) {
    return fail(AppError::database("SQL text holds no statement"));
  }
  // The Statement is built before the tail check so the prepared handle is finalized on the error
  // return too.
  Statement st(db_, stmt);
  if (tail != nullptr && tail < sql.data() + sql.size() &&
      !only_blanks(std::string(tail, sql.data() + sql.size()).c_str())) {
    return fail(AppError::database("Multiple statements provided"));
  }
  return st;
}

Result<std::int64_t> Connection::execute(std::string_view sql, const Params& params) {
  // The statement is prepared on each call and finalized when it goes out of scope.
  auto st = prepare(sql);
  if (!st) return fail(st.error());
  return st->execute(params);
}

Result<void> Connection::execute_batch(std::string_view sql) {
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  // Each pass prepares from p, runs that one statement and moves p to its tail. The first failure
  // stops the script, and earlier statements stay applied unless a transaction is open.
  while (p < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &raw, &tail);
    if (rc != SQLITE_OK) return fail(engine_error_of(db_));
    if (raw == nullptr) break;  // only blanks or comments were left
    Statement st(db_, raw);
    // No values are bound, so a statement in the script with a parameter fails the parameter count
    // check.
    auto r = st.execute();
    if (!r) return fail(r.error());
    p = tail;
  }
  return {};
}

Result<Transaction> Connection::transaction(TxBehavior behavior) {
  const char* sql = behavior == TxBehavior::Immediate   ? "BEGIN IMMEDIATE"
                    : behavior == TxBehavior::Exclusive ? "BEGIN EXCLUSIVE"
                                                        : "BEGIN";
  auto r = execute(sql);
  if (!r) return fail(r.error());
  // The Transaction exists only after BEGIN succeeds, so a failed BEGIN has nothing to roll back.
  return Transaction(*this);
}

std::filesystem::path Connection::file() const {
  const char* name = db_ != nullptr ? sqlite3_db_filename(db_, "main") : nullptr;
  // An in-memory database reports an empty name, which gives an empty path.
  return name != nullptr ? std::filesystem::path(name) : std::filesystem::path();
}

// Autocommit is off exactly while an explicit transaction is open.
bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// A new value of -1 reads the limit without changing it.
int Connection::max_params() const { return sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1); }

AppError Connection::last_error() const { return engine_error_of(db_); }

int Connection::last_error_code() const { return sqlite3_extended_errcode(db_); }

// ---- placeholders ----------------------------------------------------------------------------

std::vector<std::string> sql_placeholders(std::size_t count, int first) {
  std::vector<std::string> out;
  out.reserve(count);
  // For example count 3 and first 2 give "?2", "?3", "?4"; count 0 gives an empty vector.
  for (std::size_t i = 0; i < count; ++i) out.push_back(fmt::format("?{}", first + static_cast<int>(i)));
  return out;
}

std::string sql_placeholder_list(std::size_t count, int first) {
  std::string out;
  out.reserve(count * 7);
  for (std::size_t i = 0; i < count; ++i) {
    // For example count 3 gives "?1, ?2, ?3"; count 0 gives "", which leaves "IN ()" if it is used
    // as it stands.
    if (i > 0) out += ", ";
    out += fmt::format("?{}", first + static_cast<int>(i));
  }
  return out;
}

}  // namespace quorvelline::store
