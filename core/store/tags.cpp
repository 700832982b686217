/*
 * Reads and writes a space's tags and the links between bookmarks and tags, all through the given
 * Connection. The readers map rows with tag_at. get_tags_for_bookmarks answers a batch of bookmark
 * ids in one of two ways. It runs chunked IN queries, or, when the batch is large next to the link
 * table, it reads every tag and link once into a LinkIndex and looks each id up there.
 * read_link_index fills the index and then calls index_ids, which builds the hash table that
 * tags_of probes, so tags_of needs that last step. The writers check names case-insensitively, and
 * sync_bookmark_tags replaces a bookmark's links inside one immediate transaction, creating tags
 * through get_or_create_tag.
 */
#include "core/store/tags.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/log/debug_log.h"
#include "core/model/ids.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"

namespace quorvelline::store {

namespace {

constexpr std::string_view kEmptyTagName = "标签名称不能为空";
constexpr std::string_view kTagNameTaken = "标签名称已存在";
constexpr std::string_view kTagNotFound = "标签不存在";

// Tag columns in the order (id, name, color, created_at) starting at `first`.
Result<model::Tag> tag_at(const Row& row, int first) {
  model::Tag tag;
  auto id = row.get<std::string>(first);
  if (!id) return fail(id.error());
  auto name = row.get<std::string>(first + 1);
  if (!name) return fail(name.error());
  // Color is the one nullable column: a NULL reads as nullopt instead of failing, and every column
  // is read before any is moved, so a failure returns no partial tag.
  auto color = row.get<std::optional<std::string>>(first + 2);
  if (!color) return fail(color.error());
  auto created = row.get<std::string>(first + 3);
  if (!created) return fail(created.error());
  tag.id = std::move(*id);
  tag.name = std::move(*name);
  tag.color = std::move(*color);
  tag.created_at = std::move(*created);
  return tag;
}

// For queries whose first four columns are a tag's; the batch query instead starts the tag at
// column 1, after the bookmark id.
Result<model::Tag> row_to_tag(const Row& row) { return tag_at(row, 0); }

// Existence probes that read a failure as absence.
bool count_positive(Connection& db, std::string_view sql, std::string_view id) {
  // A failed query and a count of zero both give false, so the callers report a database error
  // here as a missing space or bookmark, not as a database error.
  auto n = db.query_value<std::int64_t>(sql, {id});
  return n && *n > 0;
}

bool space_exists(Connection& db, std::string_view space_id) {
  return count_positive(db, "SELECT COUNT(*) FROM spaces WHERE id = ?1", space_id);
}

const char* bool_word(bool b) { return b ? "true" : "false"; }

std::string diagnostic(const AppError& e) { return e.to_string(); }

constexpr std::string_view kTagsForBookmarksHead =
    "SELECT bt.bookmark_id, t.id, t.name, t.color, t.created_at\n"
    "FROM bookmark_tags bt\n"
    "INNER JOIN tags t ON bt.tag_id = t.id\n"
    "WHERE bt.bookmark_id IN (";
constexpr std::string_view kTagsForBookmarksTail = ")\nORDER BY bt.bookmark_id, t.name";

// The statement text depends only on `count`, so one prepared statement serves every chunk of that
// size.
std::string tags_for_bookmarks_sql(std::size_t count) {
  std::string sql(kTagsForBookmarksHead);
  sql += sql_placeholder_list(count);
  sql += kTagsForBookmarksTail;
  return sql;
}

}  // namespace

Result<std::vector<model::TagInfo>> get_all_tags(Connection& db, std::string_view space_id) {
  // Counted from the tag_id index alone. A left join to bookmarks on their unique id could neither
  // add nor drop a link row, so it is left out; a link's tag_id, like its bookmark_id, is never NULL.
  // Each tag counts its own links: grouping the joined rows by the tag's unique id would put every
  // link of the space through a sort first.
  return db.query_map(
      "SELECT t.id, t.name, t.color,\n"
      "       (SELECT COUNT(*) FROM bookmark_tags bt WHERE bt.tag_id = t.id) AS count\n"
      "FROM tags t\n"
      "WHERE t.space_id = ?1\n"
      "ORDER BY count DESC, t.name ASC",
      {space_id}, [](const Row& row) -> Result<model::TagInfo> {
        model::TagInfo info;
        auto id = row.get<std::string>(0);
        if (!id) return fail(id.error());
        auto name = row.get<std::string>(1);
        if (!name) return fail(name.error());
        auto color = row.get<std::optional<std::string>>(2);
        if (!color) return fail(color.error());
        auto count = row.get<std::int32_t>(3);
        if (!count) return fail(count.error());
        info.id = std::move(*id);
        info.name = std::move(*name);
        info.color = std::move(*color);
        info.count = *count;
        return info;
      });
}

// Returns the bookmark's tags sorted by name. An unknown bookmark or one with no links gives an
// empty list, and a link whose tag row is gone is dropped by the inner join.
Result<std::vector<model::Tag>> get_tags_for_bookmark(Connection& db, std::string_view bookmark_id) {
  return db.query_map(
      "SELECT t.id, t.name, t.color, t.created_at\n"
      "FROM tags t\n"
      "INNER JOIN bookmark_tags bt ON t.id = bt.tag_id\n"
      "WHERE bt.bookmark_id = ?1\n"
      "ORDER BY t.name",
      {bookmark_id}, row_to_tag);
}

Result<TagsByBookmark> get_tags_for_bookmarks(Connection& db, const std::vector<std::string>& bookmark_ids) {
  TagsByBookmark out;
  // Every requested id becomes a key before any query runs, so an id with no tags still appears in
  // the result with an empty list.
  if (bookmark_ids.empty()) return out;

  // An id listed twice is one key, and must not be asked for in two chunks.
  out.reserve(bookmark_ids.size());
  // Pointers into the caller's vector, in order of first appearance: {"a","b","a"} gives keys a
  // and b, and unique holds the first "a" and then "b".
  std::vector<const std::string*> unique;
  unique.reserve(bookmark_ids.size());
  for (const auto& id : bookmark_ids) {
    if (out.try_emplace(id).second) unique.push_back(&id);
  }

  // The index path reads the whole link table once, which pays off when the batch is large
  // compared with that table.
  if (reads_link_index(db, unique.size())) {
    auto index = read_link_index(db);
    if (!index) return fail(index.error());
    for (auto& [id, list] : out) {
      auto found = index->tags_of(id);
      // An error here means that bookmark's link or one of its tags could not be read; like the
      // query path, the whole batch then fails.
      if (!found) return fail(found.error());
      list.reserve(found->size());
      for (auto at : *found) list.push_back(index->tags()[at]);
    }
    return out;
  }

  // Clamped to 1 so that a reported limit of zero or less still makes progress.
  const std::size_t chunk = static_cast<std::size_t>(std::max(db.max_params(), 1));
  // Every full chunk shares one prepared statement; the last, shorter one gets its own.
  Statement full;
  std::size_t full_size = 0;
  Params params;
  for (std::size_t start = 0; start < unique.size(); start += chunk) {
    const std::size_t n = std::min(chunk, unique.size() - start);
    Statement last;
    Statement* st = nullptr;
    // full_size starts at 0, so the first chunk always prepares. With chunk 999 and 2100 ids the
    // chunks are 999, 999 and 102: the first prepares `full`, the second reuses it, and the third
    // prepares `last`. A batch smaller than one chunk prepares only `last`.
    if (n == full_size) {
      st = &full;
    } else {
      auto prepared = db.prepare(tags_for_bookmarks_sql(n));
      if (!prepared) return fail(prepared.error());
      if (n == chunk) {
        full = std::move(*prepared);
        full_size = n;
        st = &full;
      } else {
        last = std::move(*prepared);
        st = &last;
      }
    }
    // Params is reused across chunks; it is cleared so that each chunk binds exactly its own n
    // ids.
    params.clear();
    params.reserve(n);
    for (std::size_t i = start; i < start + n; ++i) params.emplace_back(*unique[i]);

    // Rows come grouped by bookmark id, so the map is looked up once per bookmark, not per tag.
    std::vector<model::Tag>* current = nullptr;
    std::string current_id;
    auto walked = st->for_each(params, [&](const Row& row) -> Result<void> {
      auto bid = row.get<std::string>(0);
      if (!bid) return fail(bid.error());
      auto tag = tag_at(row, 1);
      if (!tag) return fail(tag.error());
      // The ORDER BY groups rows by bookmark id. Ungrouped rows would still land in the right
      // list, only with more lookups, and `current` stays valid across insertions because
      // unordered_map elements never move.
      if (current == nullptr || *bid != current_id) {
        current_id = std::move(*bid);
        current = &out[current_id];
      }
      current->push_back(std::move(*tag));
      return {};
    });
    if (!walked) return fail(walked.error());
  }
  return out;
}

// A failed query, an empty table (NULL) or a non-positive rowid all fall back to kSeekLimit.
// Otherwise a quarter of the bound is used: a largest rowid of 40000 gives 10000, unless
// kSeekLimit is larger.
std::size_t link_seek_limit(Connection& db) {
  // The largest rowid bounds the number of links from above without counting them.
  auto links = db.query_value<std::optional<std::int64_t>>("SELECT max(rowid) FROM bookmark_tags");
  if (!links || !*links || **links <= 0) return kSeekLimit;
  return std::max(kSeekLimit, static_cast<std::size_t>(**links / 4));
}

bool reads_link_index(Connection& db, std::size_t ids) {
  // The link table is only probed once the batch passes kSeekLimit. The index is used only when
  // the id count also exceeds a quarter of the link bound, for example 12000 ids against 40000
  // links.
  return ids > kSeekLimit && ids > link_seek_limit(db);
}

Result<std::span<const std::uint32_t>> LinkIndex::tags_of(std::string_view bookmark_id) const {
  // Only a LinkIndex that never went through index_ids is empty, because index_ids makes the table
  // at least 16 slots.
  if (entries_.empty()) return std::span<const std::uint32_t>();
  const std::uint64_t h = std::hash<std::string_view>{}(bookmark_id);
  // Linear probing over a power-of-two table. index_ids keeps the table at most half full, so a
  // probe always reaches an unused slot, and an id that is not there ends with an empty span
  // rather than an error.
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Entry& e = entries_[i];
    if (!e.used) return std::span<const std::uint32_t>();
    // The stored upper 32 bits of the hash are compared first, so most foreign slots are skipped
    // without comparing strings.
    if (e.hash != static_cast<std::uint32_t>(h >> 32) || id_of(e) != bookmark_id) continue;
    // The slot's error is returned for this bookmark only; other bookmarks still read their lists.
    if (e.unreadable != kReadable) return fail(unreadable_[e.unreadable]);
    return std::span<const std::uint32_t>(links_.data() + e.first, e.count);
  }
}

void LinkIndex::index_ids() {
  // The size is at least twice the number of entries, rounded up to a power of two with a floor of
  // 16: 20 entries give 64 slots.
  std::vector<Entry> table(std::bit_ceil(std::max<std::size_t>(16, 2 * entries_.size())));
  const std::size_t mask = table.size() - 1;
  for (auto& e : entries_) {
    const std::uint64_t h = std::hash<std::string_view>{}(id_of(e));
    e.hash = static_cast<std::uint32_t>(h >> 32);
    // Set on the dense entry before it is copied, so the copied slot counts as occupied for later
    // probes.
    e.used = true;
    std::size_t i = h & mask;
    // An id met twice keeps its first entry, as the batch's map would.
    while (table[i].used && !(table[i].hash == e.hash && id_of(table[i]) == id_of(e))) i = (i + 1) & mask;
    if (!table[i].used) table[i] = e;
  }
  entries_ = std::move(table);
}

Result<LinkIndex> read_link_index(Connection& db) {
  LinkIndex index;
  // The keys view the ids held in index.tags_; they stay valid because tags_ is not changed once
  // this map is filled.
  std::unordered_map<std::string_view, std::uint32_t> tag_at_id;
  // Tags whose row does not map, by id, to where their error is kept. The index covers the whole
  // file: one bad row in some space fails only the lists that carry that tag, as the batch would.
  std::unordered_map<std::string, std::uint32_t> bad_tags;
  auto read_tags =
      db.for_each("SELECT id, name, color, created_at FROM tags", {}, [&](const Row& row) -> Result<void> {
        auto tag = row_to_tag(row);
        // A bad tag row does not stop the walk; only the bookmarks that link to it fail later.
        if (!tag) {
          // An id that is not text is matched by no link whose tag id reads.
          if (auto id = row.get<std::string>(0)) {
            bad_tags.emplace(std::move(*id), static_cast<std::uint32_t>(index.unreadable_.size()));
            index.unreadable_.push_back(std::move(tag.error()));
          }
          return {};
        }
        index.tags_.push_back(std::move(*tag));
        return {};
      });
  if (!read_tags) return fail(read_tags.error());
  tag_at_id.reserve(index.tags_.size());
  // Ids listed twice in the table would be one key of the batch's map; the first wins there too.
  for (std::size_t i = 0; i < index.tags_.size(); ++i)
    tag_at_id.emplace(index.tags_[i].id, static_cast<std::uint32_t>(i));

  // `entry` and `current` are reset whenever a new entry is appended, because the pushes into
  // entries_ and ids_ can move what they pointed at. The id's bytes are copied into ids_ so the
  // entry outlives the row.
  std::string_view current;
  LinkIndex::Entry* entry = nullptr;
  auto walked = db.for_each("SELECT bookmark_id, tag_id FROM bookmark_tags ORDER BY bookmark_id", {},
                            [&](const Row& row) -> Result<void> {
                              // A bookmark id that is not text equals no id a list asks for.
                              auto bid = row.get<std::string_view>(0);
                              if (!bid) return {};
                              if (entry == nullptr || *bid != current) {
                                LinkIndex::Entry next;
                                next.id_at = index.ids_.size();
                                next.id_size = static_cast<std::uint32_t>(bid->size());
                                next.first = static_cast<std::uint32_t>(index.links_.size());
                                index.ids_.insert(index.ids_.end(), bid->begin(), bid->end());
                                index.entries_.push_back(next);
                                entry = &index.entries_.back();
                                current = index.id_of(*entry);
                              }
                              // Only the lists that ask for this bookmark fail on a link they cannot read.
                              if (entry->unreadable != LinkIndex::kReadable) return {};
                              auto tag_id = row.get<std::string_view>(1);
                              if (!tag_id) {
                                entry->unreadable = static_cast<std::uint32_t>(index.unreadable_.size());
                                index.unreadable_.push_back(std::move(tag_id.error()));
                                return {};
                              }
                              auto t = tag_at_id.find(*tag_id);
                              if (t == tag_at_id.end()) {
                                // The emptiness check avoids building a std::string for each
                                // missing tag id in the usual case where every tag row read.
                                if (!bad_tags.empty()) {
                                  auto bad = bad_tags.find(std::string(*tag_id));
                                  if (bad != bad_tags.end()) entry->unreadable = bad->second;
                                }
                                // A link to a missing tag would be dropped by the join as well.
                                return {};
                              }
                              index.links_.push_back(t->second);
                              ++entry->count;
                              return {};
                            });
  if (!walked) return fail(walked.error());

  const auto& tags = index.tags_;
  // Sorts each bookmark's slice of links_ by tag name, matching the batch query's ORDER BY t.name;
  // the sort is stable, so equal names keep the order in which they were read.
  for (auto& e : index.entries_) {
    auto first = index.links_.begin() + e.first;
    std::stable_sort(first, first + e.count,
                     [&](std::uint32_t a, std::uint32_t b) { return tags[a].name < tags[b].name; });
  }
  // Runs last, after every entry exists, because it moves the entries into their hash slots.
  index.index_ids();
  return index;
}

Result<std::int32_t> rename_tag(Connection& db, std::string_view old_name, std::string_view new_name,
                                std::string_view space_id) {
  // Both names are trimmed, but only the new name is checked for emptiness.
  const std::string_view old_trimmed = text::trim(old_name);
  const std::string_view new_trimmed = text::trim(new_name);
  if (new_trimmed.empty()) return fail(AppError::validation(std::string(kEmptyTagName)));

  // Excludes the old name itself, so a change of case only, "rust" to "Rust", is no conflict. A
  // failed count is read as no conflict.
  auto conflicts = db.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM tags WHERE name = ?1 COLLATE NOCASE AND name != ?2 COLLATE NOCASE AND space_id = "
      "?3",
      {new_trimmed, old_trimmed, space_id});
  if (conflicts && *conflicts > 0) return fail(AppError::validation(std::string(kTagNameTaken)));

  // Matches the old name case-insensitively and returns how many rows changed; the result is zero
  // when the space has no tag of that name.
  auto changed = db.execute("UPDATE tags SET name = ?1 WHERE name = ?2 COLLATE NOCASE AND space_id = ?3",
                            {new_trimmed, old_trimmed, space_id});
  if (!changed) return fail(changed.error());
  return static_cast<std::int32_t>(*changed);
}

Result<model::Tag> update_tag(Connection& db, std::string_view tag_id, model::UpdateTagRequest request,
                              std::string_view space_id) {
  auto current = db.query_row("SELECT id, name, color, created_at FROM tags WHERE id = ?1 AND space_id = ?2",
                              {tag_id, space_id}, row_to_tag);
  // Any failure of this lookup, a database error included, is reported as not found; it also
  // confirms that the tag belongs to the space.
  if (!current) return fail(AppError::not_found(std::string(kTagNotFound)));

  // A given name is trimmed, and without one the current name is kept. A given empty color clears
  // it to NULL, while a missing color keeps the current one.
  std::string name = request.name ? std::string(text::trim(*request.name)) : current->name;
  std::optional<std::string> color = current->color;
  if (request.color) {
    color = request.color->empty() ? std::nullopt : std::optional<std::string>(std::move(*request.color));
  }

  // A rename that only changes case skips the conflict check, since the only tag with that name is
  // this one.
  if (text::to_lower(name) != text::to_lower(current->name)) {
    auto conflicts = db.query_value<std::int64_t>(
        "SELECT COUNT(*) FROM tags WHERE name = ?1 COLLATE NOCASE AND id != ?2 AND space_id = ?3",
        {name, tag_id, space_id});
    if (conflicts && *conflicts > 0) return fail(AppError::validation(std::string(kTagNameTaken)));
  }

  // Updates by id alone, because the lookup above already tied the id to the space. The row is
  // then read back to return the stored values.
  auto updated = db.execute("UPDATE tags SET name = ?1, color = ?2 WHERE id = ?3", {name, color, tag_id});
  if (!updated) return fail(updated.error());

  return db.query_row("SELECT id, name, color, created_at FROM tags WHERE id = ?1", {tag_id}, row_to_tag);
}

Result<std::int32_t> delete_tag(Connection& db, std::string_view name, std::string_view space_id) {
  const std::string_view trimmed = text::trim(name);
  // Counts the tag's links before the delete. That link count is what the call returns, and a
  // failed count returns 0.
  auto count = db.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM bookmark_tags bt\n"
      "INNER JOIN tags t ON bt.tag_id = t.id\n"
      "WHERE t.name = ?1 COLLATE NOCASE AND t.space_id = ?2",
      {trimmed, space_id});
  auto deleted =
      db.execute("DELETE FROM tags WHERE name = ?1 COLLATE NOCASE AND space_id = ?2", {trimmed, space_id});
  if (!deleted) return fail(deleted.error());
  return count ? static_cast<std::int32_t>(*count) : 0;
}

// Removes the space's tags that no link refers to and returns the number of rows deleted.
Result<std::int32_t> cleanup_orphan_tags(Connection& db, std::string_view space_id) {
  auto deleted = db.execute(
      "DELETE FROM tags WHERE space_id = ?1 AND id NOT IN (SELECT DISTINCT tag_id FROM bookmark_tags)",
      {space_id});
  if (!deleted) return fail(deleted.error());
  return static_cast<std::int32_t>(*deleted);
}

Result<std::string> get_or_create_tag(Connection& db, std::string_view name, std::string_view space_id) {
  log::debug_log(fmt::format("[get_or_create_tag] 开始: name='{}', space_id='{}'", name, space_id));

  const std::string_view trimmed = text::trim(name);
  if (trimmed.empty()) return fail(AppError::validation("标签名不能为空"));

  // A failed probe counts as a missing space, so the tag is then not created.
  const bool exists = space_exists(db, space_id);
  log::debug_log(
      fmt::format("[get_or_create_tag] space_id '{}' 存在于 spaces 表: {}", space_id, bool_word(exists)));
  if (!exists) {
    log::debug_log(fmt::format("[get_or_create_tag] 错误: space_id '{}' 不存在于 spaces 表!", space_id));
    // Lists what is there, to tell a stale id from an empty table when reading the trace.
    (void)db.for_each("SELECT id, name FROM spaces LIMIT 10", {}, [](const Row& row) {
      auto id = row.get<std::string>(0);
      auto sname = row.get<std::string>(1);
      if (id && sname)
        log::debug_log(fmt::format("[get_or_create_tag] 可用 space: id='{}', name='{}'", *id, *sname));
    });
    return fail(AppError::validation(fmt::format("space_id '{}' 不存在，无法创建标签", space_id)));
  }

  // The name is matched case-insensitively, so asking for "Rust" returns the id of an existing
  // "rust" instead of creating a second tag.
  auto found = db.query_opt("SELECT id FROM tags WHERE name = ?1 COLLATE NOCASE AND space_id = ?2",
                            {trimmed, space_id}, [](const Row& row) { return row.get<std::string>(0); });
  if (!found) {
    log::debug_log(fmt::format("[get_or_create_tag] 查询标签时出错: {}", diagnostic(found.error())));
    // The lookup error is rewrapped as a database error that carries only its message.
    return fail(AppError::database(found.error().message));
  }
  if (*found) {
    log::debug_log(fmt::format("[get_or_create_tag] 找到现有标签: id='{}'", **found));
    return std::move(**found);
  }

  std::string id = generate_uuid();
  const std::string now = timeutil::now_rfc3339();
  log::debug_log(fmt::format("[get_or_create_tag] 创建新标签: id='{}', name='{}', space_id='{}'", id, trimmed,
                             space_id));
  // A new tag starts with no color and a created_at of the current RFC 3339 time.
  auto inserted =
      db.execute("INSERT INTO tags (id, name, color, space_id, created_at) VALUES (?1, ?2, NULL, ?3, ?4)",
                 {id, trimmed, space_id, now});
  if (!inserted) {
    log::debug_log(fmt::format("[get_or_create_tag] 标签创建失败: {}", diagnostic(inserted.error())));
    return fail(AppError::database(inserted.error().message));
  }
  log::debug_log("[get_or_create_tag] 标签创建成功");
  return id;
}

Result<void> sync_bookmark_tags(Connection& db, std::string_view bookmark_id,
                                const std::vector<std::string>& names, std::string_view space_id) {
  log::debug_log(fmt::format("[sync_bookmark_tags] 开始: bookmark_id={}, tags={}, space_id={}", bookmark_id,
                             text::debug_list(names), space_id));

  // The space and the bookmark are checked before the transaction opens, so a missing one fails
  // without taking the write lock.
  const bool space_ok = space_exists(db, space_id);
  log::debug_log(fmt::format("[sync_bookmark_tags] space_id 存在: {}", bool_word(space_ok)));
  if (!space_ok) return fail(AppError::validation(fmt::format("space_id '{}' 不存在", space_id)));

  const bool bookmark_ok = count_positive(db, "SELECT COUNT(*) FROM bookmarks WHERE id = ?1", bookmark_id);
  log::debug_log(fmt::format("[sync_bookmark_tags] bookmark_id 存在: {}", bool_word(bookmark_ok)));
  if (!bookmark_ok) return fail(AppError::validation(fmt::format("bookmark_id '{}' 不存在", bookmark_id)));

  // IMMEDIATE: the other program may write to the same file; take the write lock up front rather
  // than fail half-way when upgrading a read lock.
  auto tx = db.transaction(TxBehavior::Immediate);
  if (!tx) return fail(tx.error());

  auto body = [&]() -> Result<void> {
    // Removes every current link, then links each non-blank name; a list that is empty or all
    // blanks therefore leaves the bookmark with no tags.
    auto cleared = db.execute("DELETE FROM bookmark_tags WHERE bookmark_id = ?1", {bookmark_id});
    if (!cleared) return fail(cleared.error());
    // OR IGNORE skips a link that the table's constraints refuse instead of failing the
    // transaction, for instance when "a" and "A" resolve to the same tag.
    auto link = db.prepare("INSERT OR IGNORE INTO bookmark_tags (bookmark_id, tag_id) VALUES (?1, ?2)");
    if (!link) return fail(link.error());
    for (const auto& raw : names) {
      const std::string_view name = text::trim(raw);
      if (name.empty()) continue;
      log::debug_log(fmt::format("[sync_bookmark_tags] 处理标签: '{}'", name));
      auto tag_id = get_or_create_tag(db, name, space_id);
      if (!tag_id) return fail(tag_id.error());
      log::debug_log(fmt::format("[sync_bookmark_tags] tag_id: {}", *tag_id));
      auto linked = link->execute({bookmark_id, *tag_id});
      if (!linked) return fail(linked.error());
      log::debug_log("[sync_bookmark_tags] bookmark_tags 插入成功");
    }
    return {};
  };
  // On failure the rollback's own result is ignored and the body's error is returned; tags created
  // inside the transaction are rolled back with it.
  if (auto r = body(); !r) {
    (void)tx->rollback();
    return r;
  }

  log::debug_log("[sync_bookmark_tags] 提交事务");
  // The commit's result is the call's result, so a failed commit is reported as a failure.
  return tx->commit();
}

}  // namespace quorvelline::store
