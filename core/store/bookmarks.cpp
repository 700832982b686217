/*
 * Turns bookmark rows into records, attaches their tags, and carries out creation, favorite
 * toggling and several per-space lists. A BookmarkRowMapper finds the column positions from the
 * first row it sees and reuses them for every later row. Each list goes through list_with_tags,
 * which maps all rows and then fills their tags in one attach_tags batch. Writes check their input
 * first, then write, then read the row back through read_back_with_tags so the answer shows what
 * was stored. The move code also uses is_folder, check_parent_space, get_next_sort_order and
 * read_back_with_tags.
 */
#include "core/store/bookmarks.h"

#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/log/debug_log.h"
#include "core/model/ids.h"
#include "core/store/tags.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"

namespace quorvelline::store {

namespace {

constexpr std::string_view kBookmarkNotFound = "Bookmark not found";

using namespace bookmark_columns;

// On failure the column's error goes into err and false comes back, so a chain of || stops at the
// first column that fails and err holds that column's error.
template <typename T>
bool read(const Row& row, int index, T& out, std::optional<AppError>& err) {
  auto v = row.get<T>(index);
  if (!v) {
    err = std::move(v.error());
    return false;
  }
  out = std::move(*v);
  return true;
}

// c holds one column index per bookmark_columns slot, or -1 when the statement lacks that column.
// The twelve required columns are read in order, and the first one that fails fails the whole row.
Result<model::Bookmark> map_bookmark(const Row& row, const std::vector<int>& c) {
  model::Bookmark b;
  std::optional<AppError> err;
  std::int32_t is_folder = 0;
  if (!read(row, c[kId], b.id, err) || !read(row, c[kParentId], b.parent_id, err) ||
      !read(row, c[kTitle], b.title, err) || !read(row, c[kUrl], b.url, err) ||
      !read(row, c[kDescription], b.description, err) || !read(row, c[kFavicon], b.favicon, err) ||
      !read(row, c[kChromeId], b.chrome_id, err) || !read(row, c[kAddDate], b.add_date, err) ||
      !read(row, c[kIsFolder], is_folder, err) || !read(row, c[kSortOrder], b.sort_order, err) ||
      !read(row, c[kCreatedAt], b.created_at, err) || !read(row, c[kUpdatedAt], b.updated_at, err)) {
    return fail(std::move(*err));
  }
  // Only a stored 1 counts as a folder. A 2, for example, reads as not a folder.
  b.is_folder = is_folder == 1;
  // Favorite and screenshot are optional. When the column is absent they keep their defaults, and
  // a value that cannot be read is dropped without failing the row: an unreadable mark reads as
  // false.
  if (c[kIsFavorite] >= 0) {
    auto fav = row.get<std::int32_t>(c[kIsFavorite]);
    b.is_favorite = fav && *fav == 1;
  }
  if (c[kScreenshot] >= 0) {
    auto shot = row.get<std::optional<std::string>>(c[kScreenshot]);
    if (shot) b.screenshot = std::move(*shot);
  }
  return b;
}

std::string bool_word(bool b) { return b ? "true" : "false"; }

}  // namespace

// Only a required column sets missing, and only the first one that is not found. A statement
// without screenshot still maps, with at[kScreenshot] left at -1.
BookmarkColumns find_bookmark_columns(const Row& row) {
  BookmarkColumns found{std::vector<int>(kCount, -1), std::nullopt};
  for (int col = 0; col < kCount; ++col) {
    auto index = row.index_of(kNames[col]);
    if (index) {
      found.at[col] = *index;
    } else if (col != kScreenshot && col != kIsFavorite && !found.missing) {
      found.missing = index.error();
    }
  }
  return found;
}

// The positions are cached on the first call, so one mapper expects every row it sees to share
// that first row's layout. When a required column is missing, every row fails with the same error.
Result<model::Bookmark> BookmarkRowMapper::operator()(const Row& row) {
  if (!columns_) columns_ = find_bookmark_columns(row);
  if (columns_->missing) return fail(*columns_->missing);
  return map_bookmark(row, columns_->at);
}

Result<model::Bookmark> row_to_bookmark_base(const Row& row) { return BookmarkRowMapper{}(row); }

// Each call builds a fresh mapper, so the column names are looked up again for every row.
Result<model::Bookmark> row_to_bookmark(const Row& row) { return row_to_bookmark_base(row); }

// Tags are replaced from one of two sources, picked by reads_link_index for this many rows. Either
// the whole link index is read once and names are copied by position, or one
// get_tags_for_bookmarks batch is run over the ids. An empty list runs no query.
Result<void> attach_tags(Connection& db, std::vector<model::Bookmark>& bookmarks) {
  if (bookmarks.empty()) return {};
  if (reads_link_index(db, bookmarks.size())) {
    // Straight from the link index into the records: no map of lists in between.
    auto index = read_link_index(db);
    if (!index) return fail(index.error());
    const auto& tags = index->tags();
    for (auto& b : bookmarks) {
      auto found = index->tags_of(b.id);
      if (!found) return fail(found.error());
      // Cleared first so the row ends up with exactly the index's tags, even when it has none.
      b.tags.clear();
      b.tags.reserve(found->size());
      for (auto at : *found) b.tags.push_back(tags[at]);
    }
    return {};
  }
  std::vector<std::string> ids;
  ids.reserve(bookmarks.size());
  for (const auto& b : bookmarks) ids.push_back(b.id);
  auto tags = get_tags_for_bookmarks(db, ids);
  if (!tags) return fail(tags.error());
  // Lists are moved, not copied: on big lists the copies would double the memory touched. Only a list
  // naming one id twice needs copies.
  const bool repeats = tags->size() != bookmarks.size();
  for (auto& b : bookmarks) {
    auto it = tags->find(b.id);
    // A row with no entry keeps the tags it already had.
    if (it == tags->end()) continue;
    b.tags = repeats ? it->second : std::move(it->second);
  }
  return {};
}

Result<std::vector<model::Bookmark>> list_with_tags(Connection& db, std::string_view sql,
                                                    const Params& params) {
  auto rows = db.query_map(sql, params, BookmarkRowMapper{});
  if (!rows) return fail(rows.error());
  if (auto t = attach_tags(db, *rows); !t) return fail(t.error());
  return rows;
}

// Unlike lookup_bookmark, a failed read passes on the store's own error instead of NOT_FOUND.
Result<model::Bookmark> read_back_with_tags(Connection& db, std::string_view id) {
  auto b = db.query_row("SELECT * FROM bookmarks WHERE id = ?1", {id}, row_to_bookmark);
  if (!b) return fail(b.error());
  auto tags = get_tags_for_bookmark(db, id);
  if (!tags) return fail(tags.error());
  b->tags = std::move(*tags);
  return b;
}

// A failing statement is an error, not false.
Result<bool> bookmark_exists(Connection& db, std::string_view id) {
  auto n = db.query_value<std::int64_t>("SELECT COUNT(*) FROM bookmarks WHERE id = ?1", {id});
  if (!n) return fail(n.error());
  return *n > 0;
}

// A parent row that does not exist passes this check. A parent whose space_id is NULL differs from
// any space_id given here, so it is refused.
Result<void> check_parent_space(Connection& db, std::string_view parent_id, std::string_view space_id,
                                std::string_view refusal) {
  auto parent_space = db.query_opt("SELECT space_id FROM bookmarks WHERE id = ?1", {parent_id},
                                   [](const Row& r) { return r.get<std::optional<std::string>>(0); });
  if (!parent_space) return fail(parent_space.error());
  if (*parent_space && **parent_space != std::optional<std::string>(space_id))
    return fail(AppError::validation(std::string(refusal)));
  return {};
}

// Every failure, including a missing row, becomes NOT_FOUND. Only a stored 1 answers true.
Result<bool> is_folder(Connection& db, std::string_view id) {
  auto v = db.query_value<std::int32_t>("SELECT is_folder FROM bookmarks WHERE id = ?1", {id});
  if (!v) return fail(AppError::not_found(std::string(kBookmarkNotFound)));
  return *v == 1;
}

// With no siblings the answer is 0, otherwise the highest sibling position plus one. For example,
// siblings at 0, 1 and 4 give 5.
Result<std::int32_t> get_next_sort_order(Connection& db, std::string_view space_id,
                                         std::optional<std::string_view> parent_id) {
  auto max = parent_id
                 ? db.query_value<std::optional<std::int32_t>>(
                       "SELECT MAX(sort_order) FROM bookmarks WHERE parent_id = ?1 AND space_id = ?2",
                       {*parent_id, space_id})
                 : db.query_value<std::optional<std::int32_t>>(
                       "SELECT MAX(sort_order) FROM bookmarks WHERE parent_id IS NULL AND space_id = ?1",
                       {space_id});
  if (!max) return fail(max.error());
  if (!*max) return 0;
  // A sibling already at the top position keeps the next one there instead of wrapping to the bottom.
  if (**max == std::numeric_limits<std::int32_t>::max()) return **max;
  return **max + 1;
}

// Checks run in this order: URL rule, space present, parent present, parent is a folder, parent in
// the same space. Then the row is inserted and its tags are synced. There is no enclosing
// transaction, so a failed tag sync leaves the inserted row in place.
Result<model::Bookmark> create_bookmark(Connection& db, model::CreateBookmarkRequest request,
                                        std::string_view space_id) {
  log::debug_log(fmt::format("[create_bookmark] 开始: space_id={}, parent_id={}, tags={}", space_id,
                             text::debug_opt(request.parent_id), text::debug_opt_list(request.tags)));

  if (!request.is_folder && !request.url) return fail(AppError::validation("Bookmark must have a URL"));
  if (request.is_folder && request.url) return fail(AppError::validation("Folder cannot have a URL"));

  // A failing count statement is treated the same as an unknown space.
  auto spaces = db.query_value<std::int64_t>("SELECT COUNT(*) FROM spaces WHERE id = ?1", {space_id});
  const bool space_ok = spaces && *spaces > 0;
  log::debug_log(fmt::format("[create_bookmark] space_id '{}' 存在: {}", space_id, bool_word(space_ok)));
  if (!space_ok) {
    log::debug_log(fmt::format("[create_bookmark] 错误: space_id '{}' 不存在", space_id));
    return fail(AppError::validation(fmt::format("space_id '{}' 不存在于 spaces 表中", space_id)));
  }

  if (request.parent_id) {
    auto exists = bookmark_exists(db, *request.parent_id);
    if (!exists) return fail(exists.error());
    if (!*exists) {
      log::debug_log(fmt::format("[create_bookmark] 错误: parent_id '{}' 不存在", *request.parent_id));
      return fail(AppError::not_found("Parent folder not found"));
    }
    auto folder = is_folder(db, *request.parent_id);
    if (!folder) return fail(folder.error());
    if (!*folder) return fail(AppError::validation("Parent must be a folder"));
    if (auto same = check_parent_space(db, *request.parent_id, space_id); !same) return fail(same.error());
  }

  const std::string now = timeutil::now_rfc3339();
  const std::string id = generate_uuid();
  // request is taken by value, so its tag list is moved out, not copied.
  std::vector<std::string> tags = request.tags ? std::move(*request.tags) : std::vector<std::string>{};

  std::int32_t sort_order = 0;
  if (request.sort_order) {
    sort_order = *request.sort_order;
  } else if (auto next = get_next_sort_order(db, space_id, request.parent_id)) {
    sort_order = *next;
  }

  log::debug_log(fmt::format("[create_bookmark] 准备插入书签: id={}", id));
  // Both created_at and updated_at are bound to ?13, so a new row starts with equal times.
  auto inserted = db.execute(
      "INSERT INTO bookmarks (\n"
      "id, parent_id, title, url, description, favicon, screenshot,\n"
      "chrome_id, add_date, is_folder, sort_order, space_id, created_at, updated_at\n"
      ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13)",
      {id, request.parent_id, request.title, request.url, request.description, request.favicon,
       request.screenshot, request.chrome_id, request.add_date, std::int64_t{request.is_folder ? 1 : 0},
       sort_order, space_id, now});
  if (!inserted) {
    log::debug_log(fmt::format("[create_bookmark] 书签插入失败: {}", inserted.error().to_string()));
    return fail(inserted.error());
  }
  log::debug_log("[create_bookmark] 书签插入成功");

  log::debug_log(fmt::format("[create_bookmark] 开始同步标签: {}", text::debug_list(tags)));
  if (auto synced = sync_bookmark_tags(db, id, tags, space_id); !synced) {
    log::debug_log(fmt::format("[create_bookmark] 标签同步失败: {}", synced.error().debug_string()));
    return fail(synced.error());
  }
  log::debug_log("[create_bookmark] 标签同步完成");

  return read_back_with_tags(db, id);
}

// The existence check first turns an unknown id into NOT_FOUND, instead of an update that changes
// zero rows.
Result<model::Bookmark> toggle_favorite(Connection& db, std::string_view id) {
  auto exists = bookmark_exists(db, id);
  if (!exists) return fail(exists.error());
  if (!*exists) return fail(AppError::not_found(std::string(kBookmarkNotFound)));

  // 1 - is_favorite turns 0 into 1 and 1 into 0 in one statement, and updated_at changes with it.
  auto flipped =
      db.execute("UPDATE bookmarks SET is_favorite = 1 - is_favorite, updated_at = ?1 WHERE id = ?2",
                 {timeutil::now_rfc3339(), id});
  if (!flipped) return fail(flipped.error());
  return read_back_with_tags(db, id);
}

// Ordered by updated_at, so the bookmark most recently marked comes first, because toggling sets
// that time.
Result<std::vector<model::Bookmark>> get_favorites(Connection& db, std::string_view space_id) {
  return list_with_tags(db,
                        "SELECT * FROM bookmarks WHERE is_favorite = 1 AND is_folder = 0 AND space_id = ?1 "
                        "ORDER BY updated_at DESC",
                        {space_id});
}

// Newest first, at most 100 rows.
Result<std::vector<model::Bookmark>> get_recently_added(Connection& db, std::string_view space_id) {
  return list_with_tags(
      db, "SELECT * FROM bookmarks WHERE is_folder = 0 AND space_id = ?1 ORDER BY created_at DESC LIMIT 100",
      {space_id});
}

// The name is trimmed and matched case-insensitively within the space. An unknown tag is
// NOT_FOUND, while a known tag with no links gives an empty list.
Result<std::vector<model::Bookmark>> get_bookmarks_by_tag(Connection& db, std::string_view tag_name,
                                                          std::string_view space_id) {
  auto tag_id =
      db.query_opt("SELECT id FROM tags WHERE name = ?1 COLLATE NOCASE AND space_id = ?2",
                   {text::trim(tag_name), space_id}, [](const Row& row) { return row.get<std::string>(0); });
  if (!tag_id) return fail(tag_id.error());
  if (!*tag_id) return fail(AppError::not_found("标签不存在"));
  // The tag's links name the rows, which are then read in row order, the order a walk of the
  // space's index meets them in, so rows with equal times come out of the sort as they did; the
  // unary + keeps the engine from walking the space instead.
  return list_with_tags(db,
                        "SELECT * FROM bookmarks\n"
                        "WHERE rowid IN (SELECT b.rowid FROM bookmark_tags bt\n"
                        "                INNER JOIN bookmarks b ON b.id = bt.bookmark_id\n"
                        "                WHERE bt.tag_id = ?1)\n"
                        "  AND +space_id = ?2\n"
                        "ORDER BY updated_at DESC",
                        {**tag_id, space_id});
}

}  // namespace quorvelline::store
