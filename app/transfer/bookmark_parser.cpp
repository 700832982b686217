#include "app/transfer/bookmark_parser.h"

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <ostream>

#include <fmt/format.h>

#include "app/transfer/html5_tree.h"
#include "app/transfer/html_prescan.h"
#include "app/transfer/plain_markup.h"
#include "app/transfer/tree_counts.h"
#include "core/text/text.h"

namespace quorvelline::transfer {

namespace {

// The children of a node, in order.
template <typename Visit>
void each_child(const DocTree& tree, std::uint32_t parent, Visit visit) {
  for (std::uint32_t c = tree.node(parent).first_child; c != kNoNode; c = tree.node(c).next_sibling) visit(c);
}

// The elements below `scope` with the tag, in document order, until visit answers false.
template <typename Visit>
void each_below(const DocTree& tree, std::uint32_t scope, KnownTag tag, Visit visit) {
  for (std::uint32_t i = scope + 1; i < tree.node(scope).end; ++i) {
    if (tree.is(i, tag) && !visit(i)) return;
  }
}

// All text below the element, in document order.
std::string text_of(const DocTree& tree, std::uint32_t element) {
  std::string out;
  for (std::uint32_t i = element + 1; i < tree.node(element).end; ++i) {
    if (tree.node(i).kind == NodeKind::Text) out += tree.text_of_node(i);
  }
  return out;
}

std::string indent(std::size_t depth) { return std::string(depth * 2, ' '); }

// Titles, addresses, texts and names as the trace shows them: a long one only by its start, so that
// a file of huge titles does not write them out again.
constexpr std::size_t kTracedBytes = 200;
std::string traced(std::string_view s) {
  const std::string_view start = text::utf8_prefix(s, kTracedBytes);
  return start.size() == s.size() ? std::string(s) : std::string(start) + "\u2026";
}
std::string traced_opt(const std::optional<std::string>& s) {
  return s ? text::debug_opt(traced(std::string_view(*s))) : "None";
}

std::string trimmed_text(const DocTree& tree, std::uint32_t element) {
  return std::string(text::trim(text_of(tree, element)));
}

// One reading of a document. The fallback of a list without direct items reads the items of every
// nested list again, and nested fallbacks multiply that, so a small crafted file could make
// exponentially many items: the reading is refused once it does far more than the document holds.
struct Walk {
  const DocTree& tree;
  std::ostream& trace;
  std::uint64_t steps_left = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t passed_over = 0;  // links and named folders beside the one an item reads

  bool spend(std::uint64_t steps) {
    if (steps > steps_left) return false;
    steps_left -= steps;
    return true;
  }
};

ParseResult read_dl(std::uint32_t dl, std::size_t depth, Walk& walk);
ItemResult read_dt(std::uint32_t dt, std::size_t depth, Walk& walk);

// The list a folder heading owns: inside its DT (where the tree-construction rules put a DL that
// follows the heading), else among the DT's following siblings up to the next DT. A DD between
// them may hold the list too: a folder description written as <DD> stays open until the list
// starts, so the parser nests the list inside it.
ParseResult find_nested_dl(std::uint32_t dt, std::size_t depth, Walk& walk) {
  const DocTree& tree = walk.tree;
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  trace << fmt::format("[DEBUG] {}find_nested_dl: checking for nested DL...\n", in);
  if (const std::uint32_t dl = tree.first_below(dt, KnownTag::Dl); dl != kNoNode) {
    trace << fmt::format("[DEBUG] {}  Found DL inside DT\n", in);
    return read_dl(dl, depth, walk);
  }
  trace << fmt::format("[DEBUG] {}  No DL inside DT, checking siblings...\n", in);
  std::size_t visited = 0;
  for (std::uint32_t sibling = tree.node(dt).next_sibling; sibling != kNoNode;
       sibling = tree.node(sibling).next_sibling) {
    ++visited;
    if (!tree.is_element(sibling)) continue;
    trace << fmt::format("[DEBUG] {}  Sibling {}: <{}>\n", in, visited, traced(tree.name(sibling)));
    if (tree.is(sibling, KnownTag::Dl)) {
      trace << fmt::format("[DEBUG] {}  Found sibling DL!\n", in);
      return read_dl(sibling, depth, walk);
    }
    if (tree.is(sibling, KnownTag::Dd)) {
      if (const std::uint32_t dl = tree.first_below(sibling, KnownTag::Dl); dl != kNoNode) {
        trace << fmt::format("[DEBUG] {}  Found DL inside DD\n", in);
        return read_dl(dl, depth, walk);
      }
    }
    if (tree.is(sibling, KnownTag::Dt)) {
      trace << fmt::format("[DEBUG] {}  Hit next DT, stopping search\n", in);
      break;
    }
  }
  trace << fmt::format("[DEBUG] {}  No nested DL found after {} siblings\n", in, visited);
  return std::vector<ParsedBookmark>{};
}

ParseResult read_dl(std::uint32_t dl, std::size_t depth, Walk& walk) {
  if (depth > kMaxListDepth) return tl::unexpected(std::string(kTooDeepMessage));
  const DocTree& tree = walk.tree;
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  trace << fmt::format("[DEBUG] {}parse_dl_element at depth {}\n", in, depth);
  std::vector<ParsedBookmark> items;
  std::size_t dt_children = 0;
  each_child(tree, dl, [&](std::uint32_t child) { dt_children += tree.is(child, KnownTag::Dt) ? 1 : 0; });
  items.reserve(dt_children);
  dt_children = 0;
  std::optional<std::string> failed;
  each_child(tree, dl, [&](std::uint32_t child) {
    if (failed || !tree.is_element(child)) return;
    trace << fmt::format("[DEBUG] {}  child: <{}>\n", in, traced(tree.name(child)));
    if (!tree.is(child, KnownTag::Dt)) return;
    ++dt_children;
    ItemResult item = read_dt(child, depth, walk);
    if (!item) {
      failed = std::move(item.error());
      return;
    }
    if (*item) {
      trace << fmt::format("[DEBUG] {}  -> parsed item: {} (is_folder: {}, children: {})\n", in,
                           traced((*item)->title), (*item)->is_folder, (*item)->children.size());
      items.push_back(std::move(**item));
    }
  });
  if (failed) return tl::unexpected(std::move(*failed));
  trace << fmt::format("[DEBUG] {}  found {} DT children, parsed {} items\n", in, dt_children, items.size());

  if (items.empty()) {
    trace << fmt::format("[DEBUG] {}  No direct DT children, trying selector...\n", in);
    if (!walk.spend(tree.nodes_below(dl))) return tl::unexpected(std::string(kTooComplexMessage));
    each_below(tree, dl, KnownTag::Dt, [&](std::uint32_t dt) {
      const std::uint32_t parent = tree.node(dt).parent;
      const bool parent_is_element = tree.is_element(parent);
      trace << fmt::format(
          "[DEBUG] {}  DT parent: {}\n", in,
          parent_is_element ? traced_opt(std::string(tree.name(parent))) : std::string("None"));
      if (!parent_is_element || !tree.is(parent, KnownTag::Dl)) return true;
      ItemResult item = read_dt(dt, depth, walk);
      if (!item) return failed = std::move(item.error()), false;
      if (*item) items.push_back(std::move(**item));
      return true;
    });
    if (failed) return tl::unexpected(std::move(*failed));
    trace << fmt::format("[DEBUG] {}  selector found {} items\n", in, items.size());
  }
  return items;
}

// Whether a link or folder heading makes an item when it is the one read.
bool makes_item(const DocTree& tree, std::uint32_t element) {
  if (tree.is(element, KnownTag::A) && tree.link_attribute(element, &LinkAttributes::href)) return true;
  return !trimmed_text(tree, element).empty();
}

// The first link or folder heading below the item, at any depth but outside the lists it holds: a
// formatting element left open in an earlier title is opened again around every later item, with
// the link inside it. Others there that would make an item are counted as passed over.
std::uint32_t item_element(std::uint32_t dt, Walk& walk) {
  const DocTree& tree = walk.tree;
  std::uint32_t found = kNoNode;
  for (std::uint32_t i = dt + 1; i < tree.node(dt).end;) {
    if (tree.is(i, KnownTag::Dl)) {
      i = tree.node(i).end;
    } else if (tree.is(i, KnownTag::A) || tree.is(i, KnownTag::H3)) {
      if (found == kNoNode) {
        found = i;
      } else if (makes_item(tree, i)) {
        ++walk.passed_over;
      }
      i = tree.node(i).end;
    } else {
      ++i;
    }
  }
  return found;
}

ItemResult read_dt(std::uint32_t dt, std::size_t depth, Walk& walk) {
  if (!walk.spend(1)) return tl::unexpected(std::string(kTooComplexMessage));
  const DocTree& tree = walk.tree;
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  const std::uint32_t decider = item_element(dt, walk);
  if (decider == kNoNode) return std::optional<ParsedBookmark>{};

  if (tree.is(decider, KnownTag::A)) {
    ParsedBookmark link;
    link.title = trimmed_text(tree, decider);
    link.url = tree.link_attribute(decider, &LinkAttributes::href);
    if (auto date = tree.link_attribute(decider, &LinkAttributes::add_date))
      link.add_date = parse_add_date(*date);
    link.icon = tree.link_attribute(decider, &LinkAttributes::icon);
    trace << fmt::format("[DEBUG] {}  Found <A>: title='{}', url={}\n", in, traced(link.title),
                         traced_opt(link.url));
    if (link.title.empty()) {
      if (!link.url) return std::optional<ParsedBookmark>{};
      link.title = *link.url;
    }
    return link;
  }

  ParsedBookmark folder;
  folder.is_folder = true;
  folder.title = trimmed_text(tree, decider);
  if (auto date = tree.link_attribute(decider, &LinkAttributes::add_date))
    folder.add_date = parse_add_date(*date);
  trace << fmt::format("[DEBUG] {}  Found <H3> folder: '{}'\n", in, traced(folder.title));
  if (folder.title.empty()) return std::optional<ParsedBookmark>{};
  ParseResult children = find_nested_dl(dt, depth + 1, walk);
  if (!children) return tl::unexpected(std::move(children.error()));
  folder.children = std::move(*children);
  trace << fmt::format("[DEBUG] {}  Folder '{}' has {} children\n", in, traced(folder.title),
                       folder.children.size());
  return folder;
}

}  // namespace

std::optional<std::int64_t> parse_add_date(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read with the sign so that the most negative value fits.
  const std::string signed_digits = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
  if (ec != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return value;
}

std::string file_too_large_message() {
  return fmt::format("File is larger than {} MB", kMaxBookmarkFileBytes >> 20);
}

tl::expected<DocTree, std::string> read_document(std::string_view html) {
  if (html.size() > kMaxBookmarkFileBytes) return tl::unexpected(file_too_large_message());
  if (auto refused = check_html_limits(html)) return tl::unexpected(std::move(*refused));
  const std::uint64_t memory_budget = parser_memory_budget(html.size());
  if (std::optional<DocTree> plain = build_plain_tree(html, memory_budget)) return std::move(*plain);
  return read_html5_tree(html, memory_budget);
}

ParseResult parse_bookmark_html(std::string_view html, std::ostream& trace) {
  std::uint32_t passed_over = 0;
  return parse_bookmark_html(html, trace, passed_over);
}

ParseResult parse_bookmark_html(std::string_view html, std::ostream& trace, std::uint32_t& passed_over) {
  auto tree = read_document(html);
  if (!tree) return tl::unexpected(std::move(tree.error()));
  const std::uint32_t root = tree->first_below(DocTree::kDocument, KnownTag::Dl);
  if (root == kNoNode) return tl::unexpected(std::string(kNoRootListMessage));

  trace << "[DEBUG] Root DL found, analyzing children...\n";
  std::size_t i = 0;
  each_child(*tree, root, [&](std::uint32_t child) {
    if (tree->is_element(child)) {
      trace << fmt::format("[DEBUG] Child {}: <{}> \n", i, traced(tree->name(child)));
    } else if (tree->node(child).kind == NodeKind::Text) {
      std::string_view t = text::trim(tree->text_of_node(child));
      if (!t.empty()) trace << fmt::format("[DEBUG] Child {}: TEXT '{}'\n", i, traced(t));
    }
    ++i;
  });
  // Every node read once, and a generous allowance for the fallback's second readings.
  Walk walk{*tree, trace, 8 * static_cast<std::uint64_t>(tree->nodes_below(DocTree::kDocument)) + 100'000};
  ParseResult items = read_dl(root, 0, walk);
  passed_over = walk.passed_over;
  return items;
}

ParseResult parse_dl_element(const DocTree& tree, std::uint32_t dl, std::size_t depth, std::ostream& trace) {
  Walk walk{tree, trace};
  return read_dl(dl, depth, walk);
}

ItemResult parse_dt_element(const DocTree& tree, std::uint32_t dt, std::size_t depth, std::ostream& trace) {
  Walk walk{tree, trace};
  return read_dt(dt, depth, walk);
}

ParsedCounts count_items(const std::vector<ParsedBookmark>& items) {
  ParsedCounts counts;
  count_into(items, counts);
  return counts;
}

}  // namespace quorvelline::transfer
