#pragma once

// The tree of a bookmark file written the way browsers write them, built in one pass over the
// markup: the very nodes the HTML5 parser's tree construction gives, for the small part of HTML that
// bookmark exports use (lists, list items, links, headings, paragraphs, rules, the head's meta and
// title). The full parser holds every node and every attribute of the document at once, several
// times the file's size; this keeps what the reader needs.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/transfer/doc_tree.h"

namespace quorvelline::transfer {

// Nothing when the markup goes beyond that part (other elements, a link left open, a character
// reference other than the common ones, control characters, bytes that are not UTF-8, more
// attributes on a tag than an export writes, ...) or its
// nodes would take more than `memory_budget` bytes: the caller then reads the document with the full
// parser, within the same budget. Without a budget, the full parser's for the document's size.
std::optional<DocTree> build_plain_tree(std::string_view html, std::uint64_t memory_budget);
std::optional<DocTree> build_plain_tree(std::string_view html);

// Where each link start tag with an address ends (one past its '>'): every "<a" tag with an href attribute
// outside comments, as the tokenizer reads the markup, but those in the text of an element whose content
// it takes as text (title, textarea, script, ...) closed again, unless that text holds items of the file.
// Those inside such an element never closed, or in an element whose content drops tags (select), make
// no element of the tree.
std::vector<std::uint32_t> link_start_tags(std::string_view html);

}  // namespace quorvelline::transfer
