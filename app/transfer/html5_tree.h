#pragma once

// Any document, read by the full HTML5 parser and copied into the reader's compact tree.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app/transfer/doc_tree.h"

namespace quorvelline::transfer {

// What the parser may hold while it builds one document's tree: a fixed allowance plus so much per
// byte of the document, and never more than a desktop can spare for one import. Browser exports
// take 4 to 13 times their size, bare links about 35 (within the allowance up to 46 MB). Markup
// built to make the parser open the same formatting elements again before every later text takes
// thousands of times its size, and is stopped at the budget. The one-pass build of plain exports
// keeps to the same budget (see plain_markup.h).
inline constexpr std::uint64_t kParserMemoryBase = std::uint64_t{128} << 20;
inline constexpr std::uint64_t kParserMemoryPerByte = 32;
inline constexpr std::uint64_t kParserMemoryMax = std::uint64_t{4} << 30;
std::uint64_t parser_memory_budget(std::size_t document_bytes);

// What the parser may spend on one document's tree in processor time of the thread that parses: a
// fixed allowance plus so much per byte, within a ceiling. Its tree building searches its stack of
// open elements for most tags and, while a formatting element is open, at every character: markup
// nested thousands of levels deep takes it minutes for a megabyte. Browser exports with markup in
// their titles take it under a microsecond a byte, also in a sanitized build on a loaded machine. An
// address-sanitized build is given four times the budget: its allocator makes the parser up to about
// that much slower where it allocates most (see html5_tree.cpp).
inline constexpr std::chrono::milliseconds kParserTimeBase{2'000};
inline constexpr std::chrono::nanoseconds kParserTimePerByte{2'000};
inline constexpr std::chrono::seconds kParserTimeMax{120};
std::chrono::nanoseconds parser_time_budget(std::size_t document_bytes);

inline constexpr std::string_view kTooComplexMessage = "Bookmark file is too large or too complex to read";
inline constexpr std::string_view kParserStoppedMessage =
    "Bookmark file holds broken markup that the HTML reader cannot read";

// The document's tree, or kTooComplexMessage when the parser would pass `memory_budget` bytes or
// `time_budget`, or kParserStoppedMessage when the parser stops on markup it cannot handle.
tl::expected<DocTree, std::string> read_html5_tree(std::string_view html, std::uint64_t memory_budget,
                                                   std::chrono::nanoseconds time_budget);
tl::expected<DocTree, std::string> read_html5_tree(std::string_view html);

}  // namespace quorvelline::transfer
