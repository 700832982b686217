#pragma once

// Writing a read bookmark file into one space, with progress events for the page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app/commands/state.h"
#include "app/transfer/import_records.h"

namespace quorvelline::store {
class Connection;
}

namespace quorvelline::transfer {

inline constexpr std::string_view kImportProgressEvent = "import-progress";

// Sends one `import-progress` event; an emitter that is missing or fails changes nothing.
void emit_progress(const commands::EmitEvent& emit, std::string_view stage, std::uint32_t current,
                   std::uint32_t total, std::optional<std::string> current_item);

// What one imported bookmark may carry. Every list, tree and search answer holds each bookmark's
// title, URL and icon, so one crafted file with a huge value would make every answer huge. Browsers
// keep addresses to 2 MB; a site's icon as a data URL takes a few kilobytes; a page title a few
// hundred bytes. A link whose URL is longer is not imported; a longer icon is left out and a longer
// title shortened, and the bookmark imported.
inline constexpr std::size_t kMaxImportedUrlBytes = std::size_t{2} << 20;
inline constexpr std::size_t kMaxImportedIconBytes = std::size_t{256} << 10;
inline constexpr std::size_t kMaxImportedTitleBytes = std::size_t{64} << 10;

// Shared by every level of one walk.
struct WalkCounters {
  std::uint32_t links = 0;
  std::uint32_t folders = 0;
  std::uint32_t skipped = 0;  // links without a URL
  std::uint32_t processed = 0;
  std::uint32_t oversize_skipped = 0;  // links not imported: URL over kMaxImportedUrlBytes
  std::uint32_t oversize_trimmed = 0;  // imported without their icon or with a shortened title
};

// Inserts the items under `parent_id` (the top level when absent) and their subtrees, emitting
// "importing" progress every 50 items and at the last, within the bounds above. The caller holds the
// lock and the transaction. A failed insert ends the walk with the engine's text.
tl::expected<void, std::string> import_items_recursive(const commands::EmitEvent& emit, store::Connection& db,
                                                       const std::vector<ParsedBookmark>& items,
                                                       std::optional<std::string_view> parent_id,
                                                       WalkCounters& counters, std::uint32_t total,
                                                       std::string_view space_id);

}  // namespace quorvelline::transfer
