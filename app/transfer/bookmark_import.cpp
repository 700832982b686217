#include "app/transfer/bookmark_import.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/model/ids.h"
#include "core/store/bookmarks.h"
#include "core/store/sql.h"
#include "core/time/timestamp.h"

namespace quorvelline::transfer {

namespace {
constexpr std::uint32_t kProgressEvery = 50;
}

void emit_progress(const commands::EmitEvent& emit, std::string_view stage, std::uint32_t current,
                   std::uint32_t total, std::optional<std::string> current_item) {
  if (!emit) return;
  ImportProgress progress{std::string(stage), current, total, std::move(current_item)};
  try {
    emit(kImportProgressEvent, json::dump_compact(to_json(progress)));
  } catch (const std::exception&) {
    // The page's progress display is not worth failing an import for.
  }
}

tl::expected<void, std::string> import_items_recursive(const commands::EmitEvent& emit, store::Connection& db,
                                                       const std::vector<ParsedBookmark>& items,
                                                       std::optional<std::string_view> parent_id,
                                                       WalkCounters& counters, std::uint32_t total,
                                                       std::string_view space_id) {
  const std::string now = timeutil::now_rfc3339();
  for (std::size_t index = 0; index < items.size(); ++index) {
    const ParsedBookmark& item = items[index];
    const std::string id = generate_uuid();
    auto next = store::get_next_sort_order(db, space_id, parent_id);
    const std::int32_t sort_order = next ? *next : static_cast<std::int32_t>(index);

    if (!item.is_folder && !item.url) {
      ++counters.skipped;
      ++counters.processed;
      continue;
    }

    auto inserted = db.execute(
        "INSERT INTO bookmarks (id, parent_id, title, url, description, favicon, chrome_id, add_date, "
        "is_folder, "
        "sort_order, created_at, updated_at, space_id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
        {id, parent_id, item.title, item.url, nullptr, item.icon, nullptr, item.add_date, item.is_folder,
         sort_order, now, now, space_id});
    if (!inserted) return tl::unexpected(inserted.error().message);

    if (item.is_folder) {
      ++counters.folders;
      if (!item.children.empty()) {
        auto below = import_items_recursive(emit, db, item.children, id, counters, total, space_id);
        if (!below) return below;
      }
    } else {
      ++counters.links;
    }

    ++counters.processed;
    if (counters.processed == total || counters.processed % kProgressEvery == 0) {
      emit_progress(emit, "importing", counters.processed, total, item.title);
    }
  }
  return {};
}

}  // namespace quorvelline::transfer
