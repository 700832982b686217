#pragma once

// The reader of bookmark files in the Netscape bookmark-file format, over the document tree an HTML5
// parser builds. It traces its walk on the given stream, one "[DEBUG]" line per step.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app/transfer/doc_tree.h"
#include "app/transfer/import_records.h"

namespace quorvelline::transfer {

using ParseResult = tl::expected<std::vector<ParsedBookmark>, std::string>;
using ItemResult = tl::expected<std::optional<ParsedBookmark>, std::string>;

inline constexpr std::string_view kNoRootListMessage = "No <DL> element found in the document";

// Lists nested deeper than this are refused rather than read by a recursion that could run out of
// stack; no browser writes anything near it.
inline constexpr std::size_t kMaxListDepth = 512;
inline constexpr std::string_view kTooDeepMessage = "Bookmark folders are nested more than 512 levels deep";

// Bookmark files larger than this are refused before they are read whole. Exports carry an icon
// of up to about a kilobyte with each bookmark, so this still takes a few hundred thousand.
inline constexpr std::size_t kMaxBookmarkFileBytes = std::size_t{512} << 20;
std::string file_too_large_message();

// The document's tree as the HTML5 tree-construction rules build it. Documents over the size limit,
// or on which the HTML5 parser would spend more than its time or memory budget (see html5_tree.h),
// are refused with a message. Bookmark exports are built without the full parser (see
// plain_markup.h), into the same tree.
tl::expected<DocTree, std::string> read_document(std::string_view html);

// The items of the document's first DL, or kNoRootListMessage, or the refusal of read_document. When
// items stand before any list, outside it (as Safari writes the top level), the top level is those
// items and the first list's where it stands, unless it is a folder's. An item reads one link or
// folder heading, and each link is read once at most. `unread_links` counts
// the file's links with an address (but those in the text of a description) that made no item,
// wherever they stand, and those whose start tag the parser did not make a link of, which the import
// counts as skipped; a file whose links all stay unread and that holds no folder is refused with
// no_link_read_message.
ParseResult parse_bookmark_html(std::string_view html, std::ostream& trace);
ParseResult parse_bookmark_html(std::string_view html, std::ostream& trace, std::uint32_t& unread_links);
std::string no_link_read_message(std::uint32_t links);

// The items of one DL element read at `depth` (0 for the root list).
ParseResult parse_dl_element(const DocTree& tree, std::uint32_t dl, std::size_t depth, std::ostream& trace);

// The item one DT element holds, or nothing when it holds neither a named link nor a named folder:
// the first link with an address or named folder heading below it, outside the lists it holds, or
// else its first named link without an address.
ItemResult parse_dt_element(const DocTree& tree, std::uint32_t dt, std::size_t depth, std::ostream& trace);

// "+5", "-5" and "42" read; anything else (blanks, fractions, out of range) gives nothing.
std::optional<std::int64_t> parse_add_date(std::string_view text);

struct ParsedCounts {
  std::uint32_t links = 0;  // links without a URL included
  std::uint32_t folders = 0;
};
ParsedCounts count_items(const std::vector<ParsedBookmark>& items);

}  // namespace quorvelline::transfer
