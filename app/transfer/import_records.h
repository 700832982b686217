#pragma once

// The records of a bookmark-file import: what the reader makes of the file, the options the page
// sends, the progress events and the answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/json/record.h"

namespace quorvelline::transfer {

// One item of the file; a folder owns its children, in file order.
struct ParsedBookmark {
  std::string title;
  std::optional<std::string> url;  // absent for folders
  std::optional<std::int64_t> add_date;
  std::optional<std::string> icon;  // absent for folders
  bool is_folder = false;
  std::vector<ParsedBookmark> children;

  bool operator==(const ParsedBookmark&) const = default;
};

struct ImportOptions {
  std::optional<std::string> target_folder_id;
  // "chrome", "raindrop" or "auto": the page's choice of browser, checked when read and otherwise
  // unused, since every file goes through the same reader.
  std::string source = "auto";
};

struct ImportProgress {
  std::string stage;  // "parsing" or "importing"
  std::uint32_t current = 0;
  std::uint32_t total = 0;
  std::optional<std::string> current_item;
};

struct ImportResult {
  bool success = false;
  std::uint32_t bookmarks_count = 0;
  std::uint32_t folders_count = 0;
  std::uint32_t skipped_count = 0;
  std::optional<std::string> error;
  std::uint64_t duration_ms = 0;
  // Written after the members above, so that readers of the older answer read it as before.
  std::uint32_t oversize_skipped_count = 0;  // links not inserted: URL too long
  std::uint32_t oversize_trimmed_count = 0;  // inserted without an oversize icon or with a shortened title
};

// The `options` argument: an object, or an array of one or two members in the order
// targetFolderId, source. Faults come back as the reader's own text.
json::ReadResult<ImportOptions> read_import_options(const nlohmann::json& value);

nlohmann::ordered_json to_json(const ImportProgress& progress);
nlohmann::ordered_json to_json(const ImportResult& result);

}  // namespace quorvelline::transfer

namespace quorvelline::json {
template <>
struct RecordTraits<transfer::ImportOptions> {
  static const RecordTable<transfer::ImportOptions>& table();
};
}  // namespace quorvelline::json
