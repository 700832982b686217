#pragma once

// A look at a bookmark file before the HTML5 parser builds its tree. The parser's tree building
// scans its stack of open elements for many tags, so its time grows with nesting depth times
// document size, and a file nested a few hundred thousand levels deep takes minutes. This scan
// reads the markup once and follows the tree-construction rules closely enough to count the
// nesting the parser surely builds (from below) and to bound what its stack may hold (from above),
// and stops as soon as a limit is passed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelline::transfer {

struct HtmlLimits {
  // Far above any browser export: 512 folder levels take about two elements each. Only a depth the
  // parser surely builds is held against it; deeper estimates count as work.
  std::size_t max_depth = 2048;
  // Start and end tags: not a limit on any export within the file size limit (512 MB). An export
  // spends at least about four bytes on a tag (a list of empty folders written tersely), most over
  // ten. The full parser's memory budget bounds what other markup may cost (see html5_tree.h).
  std::size_t max_tags = std::size_t{128} << 20;
  // Attributes of one tag: the parser compares each new name with the tag's earlier ones.
  std::size_t max_attributes = 1000;
  // Element-stack steps the parser's tree building may take: a fixed allowance plus so many per
  // byte. Browser exports need about as many per byte as their folders are nested deep.
  std::uint64_t max_work_base = 100'000'000;
  std::uint64_t max_work_per_byte = 64;
  // Before most texts and tags the parser opens a copy of every formatting element it closed but
  // still lists, and keeps each copy in its tree. A copy takes at least this much of the parser's
  // memory budget (its node and the heap's bookkeeping, before any attribute): more copies than
  // the budget holds are refused here rather than built there.
  std::uint64_t bytes_per_copy = 176;
};

struct HtmlCost {
  // The deepest element the parser surely builds, counted from below (html is 1): never deeper than
  // the parser's tree. Where the scan cannot tell what the parser builds, it counts nothing.
  std::size_t depth = 0;
  // The most elements the parser may hold open at once, its implied html, head and body included,
  // estimated from above: what its searches of that stack cost.
  std::size_t nesting_bound = 0;
  std::size_t tags = 0;
  std::size_t max_attributes = 0;  // the most attributes one tag carries
  std::uint64_t work = 0;
  std::uint64_t copies = 0;  // copies the parser makes of formatting elements, counted from below
  bool over_limit = false;   // the scan stopped at a limit; the other figures are then partial
};

// Measures the document, stopping once a limit is passed.
HtmlCost estimate_html_cost(std::string_view html, const HtmlLimits& limits = {});

inline constexpr std::string_view kTooDeeplyNestedMessage =
    "Bookmark file nests its elements more than 2048 levels deep";
inline constexpr std::string_view kTooComplexMessage = "Bookmark file is too large or too complex to read";

// The refusal text for a document over the limits, or nothing when the parser may read it. Only a
// document the parser surely nests past the depth limit is refused for its depth; any other refusal
// rests on an estimate and says the file is too large or too complex.
std::optional<std::string> check_html_limits(std::string_view html, const HtmlLimits& limits = {});

// Where a comment ends as the tokenizer's comment states find it, reading from just after "<!--":
// the index after its '>', or npos when the input ends first.
std::size_t html_comment_end(std::string_view html, std::size_t from);

}  // namespace quorvelline::transfer
