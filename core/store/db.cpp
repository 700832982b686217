#include "core/store/db.h"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/model/ids.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"

namespace quorvelline::store {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;
// Negative: KiB. SQLCipher's default cache makes writes more than twice as slow.
constexpr const char* kCacheSizePragma = "PRAGMA cache_size = -32768";

std::string db_passphrase() {
  const char* env = std::getenv("QUORVELLINE_DB_PASSPHRASE");
  if (env != nullptr && *env != '\0') return env;
  return QUORVELLINE_DB_PASSPHRASE_DEFAULT;
}

// A database file is the user's alone, like the logs. A new one is created 0600 here, whatever
// the file-creation mask, and the engine gives its -wal and -shm files the database file's mode;
// files an earlier version left readable to others are narrowed.
void make_private(const std::filesystem::path& path) {
  const std::string file = path.string();
  if (file.empty() || file == ":memory:" || file.rfind("file:", 0) == 0) return;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  for (const std::string& f : {file, file + "-wal", file + "-shm"}) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if ((st.st_mode & 077) != 0) (void)::chmod(f.c_str(), st.st_mode & 0700);
  }
}

Result<void> run(Connection& db, std::string_view sql, const Params& params = {}) {
  auto r = db.execute(sql, params);
  if (!r) return fail(r.error());
  return {};
}

Result<void> run_all(Connection& db, std::initializer_list<std::string_view> statements) {
  for (auto sql : statements) {
    if (auto r = run(db, sql); !r) return r;
  }
  return {};
}

// A probe that fails counts as answering false.
bool probe(Connection& db, std::string_view sql) {
  auto v = db.query_value<bool>(sql);
  return v && *v;
}

bool bookmarks_has_column(Connection& db, std::string_view column) {
  return probe(
      db, fmt::format("SELECT COUNT(*) > 0 FROM pragma_table_info('bookmarks') WHERE name = '{}'", column));
}

bool table_exists(Connection& db, std::string_view table) {
  return probe(db,
               fmt::format("SELECT COUNT(*) > 0 FROM sqlite_master WHERE type='table' AND name='{}'", table));
}

// NULL or a failed read give nullopt.
std::optional<std::string> schema_sql(Connection& db, std::string_view type, std::string_view name) {
  auto v = db.query_opt("SELECT sql FROM sqlite_master WHERE type=?1 AND name=?2", {type, name},
                        [](const Row& r) { return r.get<std::optional<std::string>>(0); });
  if (!v || !*v) return std::nullopt;
  return **v;
}

void print_migration(std::string_view msg) { fmt::print(stderr, "{}\n", msg); }

// What a change does when the other program holds the file for longer than the busy timeout.
enum class WhenHeld { Fail, GoOn };

// A schema change that another process may make at the same moment: the probe is repeated
// inside the exclusive transaction, so the slower process finds the work done and goes on.
template <typename Probe, typename Work>
Result<void> guarded(Connection& db, Probe still_needed, Work work, WhenHeld held = WhenHeld::Fail) {
  if (!still_needed()) return {};
  auto tx = db.transaction(TxBehavior::Exclusive);
  if (!tx) {
    if (held == WhenHeld::GoOn && (db.last_error_code() & 0xFF) == SQLITE_BUSY) return {};
    return fail(tx.error());
  }
  if (!still_needed()) return tx->commit();
  if (auto r = work(); !r) return r;
  return tx->commit();
}

// Switching a file to WAL needs every other connection off it. When two programs try at once
// the engine answers "database is locked" at once instead of waiting, so the wait of the busy
// timeout is done here.
Result<void> switch_to_wal(Connection& db) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    auto mode = db.query_row("PRAGMA journal_mode = WAL", {}, [](const Row&) { return 0; });
    if (mode) return {};
    if ((db.last_error_code() & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
      return fail(mode.error());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

const char* const kCreateBookmarks =
    "CREATE TABLE IF NOT EXISTS bookmarks (\n"
    "  id TEXT PRIMARY KEY NOT NULL,\n"
    "  parent_id TEXT,\n"
    "  title TEXT NOT NULL,\n"
    "  url TEXT,\n"
    "  description TEXT,\n"
    "  tags TEXT,\n"
    "  favicon TEXT,\n"
    "  chrome_id TEXT,\n"
    "  add_date INTEGER,\n"
    "  is_folder INTEGER NOT NULL DEFAULT 0,\n"
    "  sort_order INTEGER NOT NULL DEFAULT 0,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL,\n"
    "  FOREIGN KEY (parent_id) REFERENCES bookmarks(id) ON DELETE CASCADE\n"
    ")";

// Names of a legacy tags text: lower-cased, then trimmed; nullopt when it is not an array of strings.
std::optional<std::vector<std::string>> legacy_tag_names(const std::string& text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& el : j) {
    if (!el.is_string()) return std::nullopt;
    std::string lowered = text::to_lower(el.get_ref<const std::string&>());
    std::string_view trimmed = text::trim(lowered);
    if (!trimmed.empty()) names.emplace_back(trimmed);
  }
  return names;
}

}  // namespace

Result<Connection> open_encrypted_db(const std::filesystem::path& path, OpenMode mode) {
  if (mode == OpenMode::ReadWrite) make_private(path);
  auto conn = Connection::open(path, mode == OpenMode::ReadWrite ? kOpenFlags : kReadOnlyFlags);
  if (!conn) return conn;
  sqlite3* h = conn->handle();
  sqlite3_busy_timeout(h, kBusyTimeoutMs);

  std::string pass = db_passphrase();
  int rc = sqlite3_key_v2(h, "main", pass.data(), static_cast<int>(pass.size()));
  std::fill(pass.begin(), pass.end(), '\0');
  if (rc != SQLITE_OK) return fail(conn->last_error());

  // With plain SQLite loaded in its place the key is ignored and the file is written in clear.
  auto version = conn->query_opt("PRAGMA cipher_version", {},
                                 [](const Row& r) { return r.get<std::optional<std::string>>(0); });
  if (!version) return fail(version.error());
  if (!*version || !**version || (**version)->empty()) {
    return fail(
        AppError::database("the database engine is not SQLCipher: PRAGMA cipher_version gave no answer"));
  }
  // A wrong key is reported through the statement that fails; the engine's own log would only
  // repeat it on stderr.
  (void)conn->execute("PRAGMA cipher_log_source = NONE");
  // Debian's SQLite spills temporary tables and indexes to unencrypted files otherwise.
  if (auto r = conn->execute("PRAGMA temp_store = MEMORY"); !r) return fail(r.error());
  // This pragma reads the schema; under a wrong key it fails, and the failure shows again at the
  // caller's first statement, so it is not reported here.
  (void)conn->execute(kCacheSizePragma);
  // In WAL mode a commit then waits for no disk sync of its own: a crash of the program loses
  // nothing, and a power cut can lose only the last commits, never the file. Like the cache size,
  // it fails under a wrong key, which the caller's first statement reports.
  (void)conn->execute("PRAGMA synchronous = NORMAL");
  return conn;
}

Result<void> init_db(Connection& db) {
  if (auto r = run(db, "PRAGMA foreign_keys = ON"); !r) return r;
  if (auto r = switch_to_wal(db); !r) return r;
  if (auto r = run(db, kCreateBookmarks); !r) return r;
  if (auto r = run_all(
          db, {"CREATE INDEX IF NOT EXISTS idx_bookmarks_url ON bookmarks(url) WHERE url IS NOT NULL",
               "CREATE INDEX IF NOT EXISTS idx_bookmarks_parent_id ON bookmarks(parent_id)",
               "CREATE INDEX IF NOT EXISTS idx_bookmarks_chrome_id ON bookmarks(chrome_id) WHERE "
               "chrome_id IS NOT NULL",
               "CREATE INDEX IF NOT EXISTS idx_bookmarks_created_at ON bookmarks(created_at)",
               "CREATE INDEX IF NOT EXISTS idx_bookmarks_sort_order ON bookmarks(parent_id, sort_order)"});
      !r)
    return r;

  auto add_column = [&db](std::string_view column, std::string_view alter) {
    return guarded(
        db, [&] { return !bookmarks_has_column(db, column); }, [&] { return run(db, alter); });
  };
  if (auto r = add_column("is_favorite",
                          "ALTER TABLE bookmarks ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0");
      !r)
    return r;
  if (auto r = run(db,
                   "CREATE INDEX IF NOT EXISTS idx_bookmarks_is_favorite ON bookmarks(is_favorite) WHERE "
                   "is_favorite = 1");
      !r)
    return r;
  if (auto r = add_column("screenshot", "ALTER TABLE bookmarks ADD COLUMN screenshot TEXT"); !r) return r;

  for (auto migrate :
       {migrate_tags_to_tables, migrate_remove_tags_column, migrate_to_spaces,
        migrate_fix_tags_unique_constraint, migrate_tags_case_insensitive_index, migrate_count_indexes}) {
    if (auto r = migrate(db); !r) return r;
  }
  return {};
}

Result<void> migrate_tags_to_tables(Connection& db) {
  return guarded(
      db, [&] { return !table_exists(db, "tags"); },
      [&]() -> Result<void> {
        if (auto r = run_all(db, {"CREATE TABLE tags (\n"
                                  "  id TEXT PRIMARY KEY NOT NULL,\n"
                                  "  name TEXT NOT NULL,\n"
                                  "  color TEXT,\n"
                                  "  created_at TEXT NOT NULL\n"
                                  ")",
                                  "CREATE TABLE bookmark_tags (\n"
                                  "  bookmark_id TEXT NOT NULL,\n"
                                  "  tag_id TEXT NOT NULL,\n"
                                  "  PRIMARY KEY (bookmark_id, tag_id),\n"
                                  "  FOREIGN KEY (bookmark_id) REFERENCES bookmarks(id) ON DELETE CASCADE,\n"
                                  "  FOREIGN KEY (tag_id) REFERENCES tags(id) ON DELETE CASCADE\n"
                                  ")",
                                  "CREATE INDEX idx_tags_name ON tags(name)",
                                  "CREATE INDEX idx_bookmark_tags_bookmark_id ON bookmark_tags(bookmark_id)",
                                  "CREATE INDEX idx_bookmark_tags_tag_id ON bookmark_tags(tag_id)"});
            !r)
          return r;

        const std::string now = timeutil::now_rfc3339();
        std::unordered_map<std::string, std::string> tag_ids;
        struct Legacy {
          std::string id;
          std::optional<std::string> tags;
        };
        auto rows = db.query_map("SELECT id, tags FROM bookmarks WHERE tags IS NOT NULL AND tags != '[]'", {},
                                 [](const Row& r) -> Result<Legacy> {
                                   auto id = r.get<std::string>(0);
                                   if (!id) return fail(id.error());
                                   // A value that is not text cannot be a tag array: the row is skipped.
                                   return Legacy{*id, r.get_or<std::optional<std::string>>("tags", {})};
                                 });
        if (!rows) return fail(rows.error());

        auto insert_tag =
            db.prepare("INSERT OR IGNORE INTO tags (id, name, color, created_at) VALUES (?1, ?2, NULL, ?3)");
        if (!insert_tag) return fail(insert_tag.error());
        auto link = db.prepare("INSERT OR IGNORE INTO bookmark_tags (bookmark_id, tag_id) VALUES (?1, ?2)");
        if (!link) return fail(link.error());

        for (const auto& row : *rows) {
          if (!row.tags) continue;
          auto names = legacy_tag_names(*row.tags);
          if (!names) continue;
          for (const auto& name : *names) {
            auto it = tag_ids.find(name);
            if (it == tag_ids.end()) {
              std::string id = generate_uuid();
              if (auto r = insert_tag->execute({id, name, now}); !r) return fail(r.error());
              it = tag_ids.emplace(name, std::move(id)).first;
            }
            if (auto r = link->execute({row.id, it->second}); !r) return fail(r.error());
          }
        }
        return {};
      });
}

Result<void> migrate_remove_tags_column(Connection& db) {
  return guarded(
      db, [&] { return bookmarks_has_column(db, "tags") && table_exists(db, "tags"); },
      [&] { return run(db, "ALTER TABLE bookmarks DROP COLUMN tags"); });
}

Result<void> migrate_to_spaces(Connection& db) {
  return guarded(
      db, [&] { return !table_exists(db, "spaces"); },
      [&]() -> Result<void> {
        const std::string now = timeutil::now_rfc3339();
        const std::string id = generate_uuid();
        if (auto r = run_all(db, {"CREATE TABLE spaces (\n"
                                  "  id TEXT PRIMARY KEY NOT NULL,\n"
                                  "  name TEXT NOT NULL,\n"
                                  "  icon TEXT,\n"
                                  "  color TEXT,\n"
                                  "  is_default INTEGER NOT NULL DEFAULT 0,\n"
                                  "  sort_order INTEGER NOT NULL DEFAULT 0,\n"
                                  "  created_at TEXT NOT NULL,\n"
                                  "  updated_at TEXT NOT NULL\n"
                                  ")",
                                  "CREATE UNIQUE INDEX idx_spaces_name ON spaces(name)"});
            !r)
          return r;
        if (auto r = run(
                db,
                "INSERT INTO spaces (id, name, icon, color, is_default, sort_order, created_at, updated_at) "
                "VALUES (?1, 'Default', '\xF0\x9F\x93\x9A', '#3B82F6', 1, 0, ?2, ?2)",
                {id, now});
            !r)
          return r;
        if (auto r = run(
                db, "ALTER TABLE bookmarks ADD COLUMN space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE");
            !r)
          return r;
        if (auto r = run(db, "UPDATE bookmarks SET space_id = ?1 WHERE space_id IS NULL", {id}); !r) return r;
        if (auto r = run(db, "CREATE INDEX idx_bookmarks_space_id ON bookmarks(space_id)"); !r) return r;
        if (auto r =
                run(db, "ALTER TABLE tags ADD COLUMN space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE");
            !r)
          return r;
        if (auto r = run(db, "UPDATE tags SET space_id = ?1 WHERE space_id IS NULL", {id}); !r) return r;
        return run_all(db, {"DROP INDEX IF EXISTS idx_tags_name",
                            "CREATE UNIQUE INDEX idx_tags_name_space ON tags(name, space_id)",
                            "CREATE INDEX idx_tags_space_id ON tags(space_id)"});
      });
}

namespace {

bool tags_have_column_unique(Connection& db) {
  if (!table_exists(db, "tags")) return false;
  auto sql = schema_sql(db, "table", "tags");
  return sql && text::to_lower_ascii(*sql).find("name text unique") != std::string::npos;
}

}  // namespace

Result<void> migrate_fix_tags_unique_constraint(Connection& db) {
  if (!tags_have_column_unique(db)) return {};
  print_migration("[DB Migration] 检测到 tags 表有列级 UNIQUE 约束，开始修复...");

  // Dropping the old table would otherwise delete every tag link through the cascade.
  if (auto r = run(db, "PRAGMA foreign_keys = OFF"); !r) return r;
  auto result = guarded(
      db, [&] { return tags_have_column_unique(db); },
      [&]() -> Result<void> {
        if (auto r = run_all(db, {"CREATE TABLE tags_new (\n"
                                  "  id TEXT PRIMARY KEY NOT NULL,\n"
                                  "  name TEXT NOT NULL,\n"
                                  "  color TEXT,\n"
                                  "  space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE,\n"
                                  "  created_at TEXT NOT NULL\n"
                                  ")",
                                  "INSERT INTO tags_new (id, name, color, space_id, created_at) "
                                  "SELECT id, name, color, space_id, created_at FROM tags",
                                  "DROP TABLE tags", "ALTER TABLE tags_new RENAME TO tags",
                                  "CREATE UNIQUE INDEX idx_tags_name_space ON tags(name, space_id)",
                                  "CREATE INDEX idx_tags_space_id ON tags(space_id)"});
            !r)
          return r;
        print_migration("[DB Migration] tags 表唯一约束修复完成");
        return {};
      });
  auto back_on = run(db, "PRAGMA foreign_keys = ON");
  if (!result) return result;
  return back_on;
}

namespace {

enum class TagIndex { Missing, CaseSensitive, CaseInsensitive };

TagIndex tag_index_state(Connection& db) {
  auto sql = schema_sql(db, "index", "idx_tags_name_space");
  if (!sql) return TagIndex::Missing;
  return text::to_lower_ascii(*sql).find("collate nocase") != std::string::npos ? TagIndex::CaseInsensitive
                                                                                : TagIndex::CaseSensitive;
}

}  // namespace

Result<void> migrate_tags_case_insensitive_index(Connection& db) {
  switch (tag_index_state(db)) {
    case TagIndex::CaseInsensitive:
      return {};
    case TagIndex::Missing:
      if (!table_exists(db, "tags")) return {};
      return run(
          db, "CREATE UNIQUE INDEX IF NOT EXISTS idx_tags_name_space ON tags(name COLLATE NOCASE, space_id)");
    case TagIndex::CaseSensitive:
      break;
  }

  print_migration("[DB Migration] 开始将 tags 索引改为大小写不敏感...");
  return guarded(
      db, [&] { return tag_index_state(db) == TagIndex::CaseSensitive; },
      [&]() -> Result<void> {
        struct Pair {
          std::string keep_id, keep_name, dup_id;
        };
        auto pairs = db.query_map(
            "SELECT t1.id, t1.name, t1.space_id, t1.created_at, t2.id AS dup_id\n"
            "FROM tags t1\n"
            "JOIN tags t2 ON t1.space_id = t2.space_id\n"
            "  AND t1.id != t2.id\n"
            "  AND t1.name = t2.name COLLATE NOCASE\n"
            "  AND t1.created_at <= t2.created_at",
            {}, [](const Row& r) -> Result<Pair> {
              auto id = r.get<std::string>("id");
              auto name = r.get<std::string>("name");
              auto dup = r.get<std::string>("dup_id");
              if (!id) return fail(id.error());
              if (!name) return fail(name.error());
              if (!dup) return fail(dup.error());
              return Pair{*id, *name, *dup};
            });
        if (!pairs) return fail(pairs.error());

        std::set<std::string> removed;
        for (const auto& p : *pairs) {
          if (removed.count(p.keep_id) != 0 || removed.count(p.dup_id) != 0) continue;
          print_migration(fmt::format("[DB Migration] 合并重复标签: 保留 '{}' (id={}), 删除 id={}",
                                      p.keep_name, p.keep_id, p.dup_id));
          if (auto r = run(db,
                           "INSERT OR IGNORE INTO bookmark_tags (bookmark_id, tag_id) "
                           "SELECT bookmark_id, ?1 FROM bookmark_tags WHERE tag_id = ?2",
                           {p.keep_id, p.dup_id});
              !r)
            return r;
          if (auto r = run(db, "DELETE FROM bookmark_tags WHERE tag_id = ?1", {p.dup_id}); !r) return r;
          if (auto r = run(db, "DELETE FROM tags WHERE id = ?1", {p.dup_id}); !r) return r;
          removed.insert(p.dup_id);
        }
        if (auto r = run_all(
                db, {"DROP INDEX IF EXISTS idx_tags_name_space",
                     "CREATE UNIQUE INDEX idx_tags_name_space ON tags(name COLLATE NOCASE, space_id)"});
            !r)
          return r;
        print_migration("[DB Migration] tags 索引迁移完成（大小写不敏感）");
        return {};
      });
}

namespace {

// Earlier versions built the first three after start, in the background, so a file may hold some.
constexpr std::array<std::string_view, 4> kCountIndexes{{
    "CREATE INDEX IF NOT EXISTS idx_bookmarks_folders ON bookmarks(space_id, parent_id, sort_order) "
    "WHERE is_folder = 1",
    "CREATE INDEX IF NOT EXISTS idx_bookmarks_described ON bookmarks(space_id, is_folder) "
    "WHERE description IS NOT NULL AND description != ''",
    "CREATE INDEX IF NOT EXISTS idx_bookmarks_space_items ON bookmarks(space_id, id) "
    "WHERE is_folder = 0 AND space_id = space_id",
    "CREATE INDEX IF NOT EXISTS idx_bookmarks_space_links ON bookmarks(space_id, is_favorite) "
    "WHERE is_folder = 0 AND is_favorite = is_favorite",
}};

bool count_indexes_present(Connection& db) {
  return probe(
      db,
      "SELECT COUNT(*) = 4 FROM sqlite_master WHERE type = 'index' AND name IN ('idx_bookmarks_folders', "
      "'idx_bookmarks_described', 'idx_bookmarks_space_items', 'idx_bookmarks_space_links')");
}

}  // namespace

Result<void> migrate_count_indexes(Connection& db) {
  // Building them takes seconds on a large file, longer than the other program waits for the file:
  // the one that finds it held goes on without them (the counts answer the same, only slower), and a
  // later start builds what is still missing.
  return guarded(
      db, [&] { return !count_indexes_present(db); },
      [&]() -> Result<void> {
        for (auto sql : kCountIndexes) {
          if (auto r = run(db, sql); !r) return r;
        }
        return {};
      },
      WhenHeld::GoOn);
}

const std::vector<std::string>& read_index_statements() {
  static const std::vector<std::string> kStatements = {
      "CREATE INDEX IF NOT EXISTS idx_bookmarks_space_created ON bookmarks(space_id, created_at DESC)",
      // Its first form led with (is_folder = 0), which the engine never reads from the index alone.
      "DROP INDEX IF EXISTS idx_bookmarks_space_kind",
      "CREATE INDEX IF NOT EXISTS idx_bookmarks_space_parents ON bookmarks(space_id, parent_id) "
      "WHERE is_folder = 0 AND space_id = space_id",
  };
  return kStatements;
}

void create_read_indexes(Connection& db) {
  for (const auto& sql : read_index_statements()) (void)db.execute(sql);
}

}  // namespace quorvelline::store
