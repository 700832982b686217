#pragma once

// The writer of bookmark files in the Netscape bookmark-file format, the format the import reads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/error.h"
#include "core/model/records.h"

namespace quorvelline::store {
class Connection;
class DbState;
}  // namespace quorvelline::store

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

// Takes the file's text piece by piece, in order; a failure ends the writing with that error.
using TextSink = std::function<Result<void>(std::string_view text)>;

inline constexpr std::size_t kExportPieceSize = 256u << 10;

// The space's file written as its rows are read, never the whole tree or the whole text in memory:
// byte for byte generate_bookmark_html of the space's build_tree, handed to `sink` in pieces of
// about `piece_size` bytes. Everything is read in one read transaction on a reader (the writer only
// while none is open), so the file is one snapshot and writes go on meanwhile. Answers the links and
// folders written; the first failure of a statement, a row or the sink ends it with that error.
Result<TreeCounts> write_bookmark_html(store::DbState& db, std::string_view space_id, const TextSink& sink,
                                       std::size_t piece_size = kExportPieceSize);

// count_items of the space's tree, from counts over the indexes instead of the tree's rows: the
// folders whose chain of parents reaches the top level, and the bookmarks at the top level or
// directly in such a folder.
Result<TreeCounts> count_space_items(store::Connection& db, std::string_view space_id);

// Seconds since the Unix epoch of an RFC 3339 time with any offset, the fraction dropped.
std::optional<std::int64_t> rfc3339_to_unix_seconds(std::string_view text);

}  // namespace quorvelline::transfer
