#pragma once

// The writer of bookmark files in the Netscape bookmark-file format, the format the import reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/records.h"

namespace quorvelline::transfer {

struct ExportResult {
  bool success = true;
  std::string file_path;
  std::int32_t bookmarks_count = 0;
  std::int32_t folders_count = 0;
};
nlohmann::ordered_json to_json(const ExportResult& result);

// The whole file for a space's tree (top level in sibling order).
std::string generate_bookmark_html(const std::vector<model::BookmarkWithChildren>& tree);

// Appends the item lines of one list at `depth` (1 for the top level), folders with their lists.
void generate_bookmark_items(std::string& out, const std::vector<model::BookmarkWithChildren>& items,
                             std::size_t depth);

// & < > " ' as entities, the ampersand first.
std::string escape_html(std::string_view text);

struct TreeCounts {
  std::int32_t links = 0;
  std::int32_t folders = 0;
};
TreeCounts count_items(const std::vector<model::BookmarkWithChildren>& items);

// Seconds since the Unix epoch of an RFC 3339 time with any offset, the fraction dropped.
std::optional<std::int64_t> rfc3339_to_unix_seconds(std::string_view text);

}  // namespace quorvelline::transfer
