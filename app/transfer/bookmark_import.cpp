/*
 * Inserts a parsed bookmark tree into one space, depth first, and reports progress to the page.
 * import_items_recursive makes one Walk, which prepares the insert statement once, then list
 * inserts a level and, right after each folder's row, that folder's children, with the folder's
 * new id as their parent. Each list has its own NextSortOrder, which asks the database once and
 * then counts on locally. Every level shares one WalkCounters, whose processed count decides when
 * progress is sent.
 */
#include "app/transfer/bookmark_import.h"

#include <algorithm>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/model/ids.h"
#include "core/store/bookmarks.h"
#include "core/store/sql.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"

namespace quorvelline::transfer {

namespace {
// One progress event per 50 processed items, plus one at the last.
constexpr std::uint32_t kProgressEvery = 50;
}

void emit_progress(const commands::EmitEvent& emit, std::string_view stage, std::uint32_t current,
                   std::uint32_t total, std::optional<std::string> current_item) {
  if (!emit) return;
  ImportProgress progress{std::string(stage), current, total, std::move(current_item)};
  // The try covers building the event's JSON as well as sending it.
  try {
    emit(kImportProgressEvent, json::dump_compact(to_json(progress)));
  } catch (const std::exception&) {
    // The page's progress display is not worth failing an import for.
  }
}

namespace {

// The next sort order under one parent, as store::get_next_sort_order answers it, asked once per
// list: the import's transaction lets nothing else write meanwhile, so each later answer follows
// from the first and the rows inserted since.
class NextSortOrder {
 public:
  NextSortOrder(store::Connection& db, std::string_view space_id, std::optional<std::string_view> parent_id)
      : db_(db), space_id_(space_id), parent_id_(parent_id) {}

  // An item's sort order; its index in the list when the database cannot tell.
  std::int32_t next(std::size_t index) {
    // Asked only on the first call. If the query fails, the item gets its index, and the database
    // is asked again on the next call.
    if (!known_) {
      auto asked = store::get_next_sort_order(db_, space_id_, parent_id_);
      if (!asked) return static_cast<std::int32_t>(index);
      next_ = *asked;
      known_ = true;
    }
    return next_;
  }
  void inserted(std::int32_t sort_order) {
    if (!known_) return;
    // Never moves back, and stays at the largest value instead of overflowing. With next_ at 5,
    // inserting 5 makes it 6.
    next_ =
        std::max(next_, sort_order == std::numeric_limits<std::int32_t>::max() ? sort_order : sort_order + 1);
  }

 private:
  store::Connection& db_;
  std::string_view space_id_;
  std::optional<std::string_view> parent_id_;
  bool known_ = false;
  std::int32_t next_ = 0;
};

// The title within kMaxImportedTitleBytes, cut before a whole character.
std::string_view shortened(std::string_view title) {
  return text::utf8_prefix(title, kMaxImportedTitleBytes);
}

// One import's walk: the insert statement is prepared once for every row.
class Walk {
 public:
  Walk(const commands::EmitEvent& emit, store::Connection& db, WalkCounters& counters, std::uint32_t total,
       std::string_view space_id)
      : emit_(emit), db_(db), counters_(counters), total_(total), space_id_(space_id) {}

  tl::expected<void, std::string> prepare() {
    auto st = db_.prepare(
        "INSERT INTO bookmarks (id, parent_id, title, url, description, favicon, chrome_id, add_date, "
        "is_folder, sort_order, created_at, updated_at, space_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    if (!st) return tl::unexpected(st.error().message);
    insert_ = std::move(*st);
    return {};
  }

  tl::expected<void, std::string> list(const std::vector<ParsedBookmark>& items,
                                       std::optional<std::string_view> parent_id) {
    // One timestamp per list, used as both created_at and updated_at of each of its rows.
    const std::string now = timeutil::now_rfc3339();
    NextSortOrder sort_orders(db_, space_id_, parent_id);
    for (std::size_t index = 0; index < items.size(); ++index) {
      const ParsedBookmark& item = items[index];
      const std::string id = generate_uuid();
      // Taken before the skip checks; a skipped item inserts nothing, so the next item gets the
      // same sort order.
      const std::int32_t sort_order = sort_orders.next(index);

      // Skipped items count as processed but never send progress, so a multiple of 50 reached by a
      // skip sends nothing.
      if (!item.is_folder && !item.url) {
        ++counters_.skipped;
        ++counters_.processed;
        continue;
      }
      if (!item.is_folder && item.url->size() > kMaxImportedUrlBytes) {
        ++counters_.oversize_skipped;
        ++counters_.processed;
        continue;
      }
      const bool icon_too_large = item.icon && item.icon->size() > kMaxImportedIconBytes;
      const std::string_view title = shortened(item.title);
      // An item counts once, even when both its icon is dropped and its title shortened.
      if (icon_too_large || title.size() < item.title.size()) ++counters_.oversize_trimmed;
      const std::optional<std::string_view> icon =
          item.icon && !icon_too_large ? std::optional<std::string_view>(*item.icon) : std::nullopt;

      auto inserted = insert_.execute_refs({id, parent_id, title, item.url, nullptr, icon, nullptr,
                                            item.add_date, item.is_folder, sort_order, now, now, space_id_});
      if (!inserted) return tl::unexpected(inserted.error().message);
      // Only after a successful insert, so a failed row never moves the sort order on.
      sort_orders.inserted(sort_order);

      if (item.is_folder) {
        ++counters_.folders;
        if (!item.children.empty()) {
          // The folder's id, already inserted, becomes the parent of its children; the recursion
          // goes as deep as the tree.
          auto below = list(item.children, id);
          if (!below) return below;
        }
      } else {
        ++counters_.links;
      }

      ++counters_.processed;
      // With total 120, progress goes out at 50, 100 and 120.
      if (counters_.processed == total_ || counters_.processed % kProgressEvery == 0) {
        emit_progress(emit_, "importing", counters_.processed, total_, std::string(title));
      }
    }
    return {};
  }

 private:
  // Held by reference: the caller's emitter and counters must outlive the walk.
  const commands::EmitEvent& emit_;
  store::Connection& db_;
  WalkCounters& counters_;
  const std::uint32_t total_;
  std::string_view space_id_;
  store::Statement insert_;
};

}  // namespace

tl::expected<void, std::string> import_items_recursive(const commands::EmitEvent& emit, store::Connection& db,
                                                       const std::vector<ParsedBookmark>& items,
                                                       std::optional<std::string_view> parent_id,
                                                       WalkCounters& counters, std::uint32_t total,
                                                       std::string_view space_id) {
  Walk walk(emit, db, counters, total, space_id);
  // list needs the prepared insert, so a failed prepare ends the import before any row is written.
  if (auto prepared = walk.prepare(); !prepared) return prepared;
  return walk.list(items, parent_id);
}

}  // namespace quorvelline::transfer
