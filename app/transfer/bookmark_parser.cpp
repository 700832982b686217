#include "app/transfer/bookmark_parser.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <ostream>

#include <fmt/format.h>

#include "app/transfer/html5_tree.h"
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

// One reading of a document.
struct Walk {
  const DocTree& tree;
  std::ostream& trace;
  // The links with an address that became items, by node: what the file holds beyond them was not
  // read, whatever the reason, and is counted rather than lost unseen.
  std::vector<bool> read_links = std::vector<bool>(tree.size());
  // The lists that belong to an item, by node: those a folder read, and the others after its heading
  // or link up to the next item. The fallback of a list around them does not read their items, so
  // each node is read once, and a link is read in the same place whatever lists stand around its own.
  std::vector<bool> owned_lists = std::vector<bool>(tree.size());
};

// A list or an item: what holds the items below it. A description does not: an item below it (kept
// there by a block element the description holds) is an item of the list that holds the description.
bool holds_items(const DocTree& tree, std::uint32_t node) {
  return tree.is(node, KnownTag::Dl) || tree.is(node, KnownTag::Dt);
}

// The items of a list at or below one of its children: the DT itself, or the DTs inside an element
// the parser placed between the list and its items (a formatting element left open in an earlier
// title is opened again before the next text, and the items after it go inside that copy; a block
// element left open in a description keeps the later items inside the description). Nested lists
// and items are not looked into.
template <typename Visit>
void each_item_below(const DocTree& tree, std::uint32_t child, Visit visit) {
  for (std::uint32_t i = child; i < tree.node(child).end;) {
    if (tree.is(i, KnownTag::Dt)) {
      visit(i);
      i = tree.node(i).end;
    } else if (tree.is(i, KnownTag::Dl)) {
      i = tree.node(i).end;
    } else {
      ++i;
    }
  }
}

ParseResult read_dl(std::uint32_t dl, std::size_t depth, Walk& walk);
ItemResult read_dt(std::uint32_t dt, std::uint32_t list, std::size_t depth, Walk& walk);

// The lists from `from` up to the next item of `list`: after the one a folder read, a second list in
// its DT, in its description or beside it belongs to the folder too, as do the lists after a link.
// Their links are not read into another list; they are counted.
void own_later_lists(std::uint32_t from, std::uint32_t list, Walk& walk) {
  const DocTree& tree = walk.tree;
  for (std::uint32_t i = from; i < tree.node(list).end && !tree.is(i, KnownTag::Dt); ++i) {
    if (!tree.is(i, KnownTag::Dl)) continue;
    walk.owned_lists[i] = true;
    i = tree.node(i).end - 1;
  }
}

// The list a folder heading owns: inside its DT (where the tree-construction rules put a DL that
// follows the heading), else after it, before the next DT of the list that holds the DT.
ParseResult find_nested_dl(std::uint32_t dt, std::uint32_t list, std::size_t depth, Walk& walk) {
  const DocTree& tree = walk.tree;
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  trace << fmt::format("[DEBUG] {}find_nested_dl: checking for nested DL...\n", in);
  if (const std::uint32_t dl = tree.first_below(dt, KnownTag::Dl); dl != kNoNode) {
    trace << fmt::format("[DEBUG] {}  Found DL inside DT\n", in);
    own_later_lists(tree.node(dl).end, list, walk);
    return read_dl(dl, depth, walk);
  }
  trace << fmt::format("[DEBUG] {}  No DL inside DT, checking siblings...\n", in);
  // Else the first list after the DT up to the next item: beside it, in the DD of a folder's
  // description (which stays open up to the list), or in an element the parser put between the
  // list and its items (such as a copy of a formatting element).
  std::size_t visited = 0;
  for (std::uint32_t i = tree.node(dt).end; i < tree.node(list).end; ++i) {
    ++visited;
    if (!tree.is_element(i)) continue;
    trace << fmt::format("[DEBUG] {}  Sibling {}: <{}>\n", in, visited, traced(tree.name(i)));
    if (tree.is(i, KnownTag::Dl)) {
      trace << fmt::format("[DEBUG] {}  Found sibling DL!\n", in);
      own_later_lists(tree.node(i).end, list, walk);
      return read_dl(i, depth, walk);
    }
    if (tree.is(i, KnownTag::Dt)) {
      trace << fmt::format("[DEBUG] {}  Hit next DT, stopping search\n", in);
      break;
    }
  }
  trace << fmt::format("[DEBUG] {}  No nested DL found after {} siblings\n", in, visited);
  return std::vector<ParsedBookmark>{};
}

// The item of one DT of `list`, appended to `items`; the error of its reading, if any.
std::optional<std::string> append_item(std::uint32_t dt, std::uint32_t list, std::size_t depth, Walk& walk,
                                       std::vector<ParsedBookmark>& items) {
  ItemResult item = read_dt(dt, list, depth, walk);
  if (!item) return std::move(item.error());
  if (*item) {
    walk.trace << fmt::format("[DEBUG] {}  -> parsed item: {} (is_folder: {}, children: {})\n", indent(depth),
                              traced((*item)->title), (*item)->is_folder, (*item)->children.size());
    items.push_back(std::move(**item));
  }
  return std::nullopt;
}

ParseResult read_dl(std::uint32_t dl, std::size_t depth, Walk& walk) {
  if (depth > kMaxListDepth) return tl::unexpected(std::string(kTooDeepMessage));
  const DocTree& tree = walk.tree;
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  trace << fmt::format("[DEBUG] {}parse_dl_element at depth {}\n", in, depth);
  walk.owned_lists[dl] = true;
  std::vector<ParsedBookmark> items;
  std::size_t dt_children = 0;
  each_child(tree, dl, [&](std::uint32_t child) { dt_children += tree.is(child, KnownTag::Dt) ? 1 : 0; });
  items.reserve(dt_children);
  dt_children = 0;
  std::optional<std::string> failed;
  auto read_item = [&](std::uint32_t dt) {
    if (failed) return;
    ++dt_children;
    failed = append_item(dt, dl, depth, walk, items);
  };
  each_child(tree, dl, [&](std::uint32_t child) {
    if (failed || !tree.is_element(child)) return;
    trace << fmt::format("[DEBUG] {}  child: <{}>\n", in, traced(tree.name(child)));
    each_item_below(tree, child, read_item);
  });
  if (failed) return tl::unexpected(std::move(*failed));
  trace << fmt::format("[DEBUG] {}  found {} DT children, parsed {} items\n", in, dt_children, items.size());

  if (items.empty()) {
    trace << fmt::format("[DEBUG] {}  No direct DT children, trying selector...\n", in);
    // Every DT below, whose nearest list or item above it is a list, but those in lists that belong
    // to an item and those below an item read: the lists and items around the node at hand, innermost
    // last. An item that gives nothing (a folder without a title) leaves what it holds to this list.
    std::vector<std::uint32_t> around{dl};
    for (std::uint32_t dt = dl + 1; dt < tree.node(dl).end && !failed; ++dt) {
      while (dt >= tree.node(around.back()).end) around.pop_back();
      if (walk.owned_lists[dt]) {
        dt = tree.node(dt).end - 1;
        continue;
      }
      const std::uint32_t holder = around.back();
      if (holds_items(tree, dt)) around.push_back(dt);
      if (!tree.is(dt, KnownTag::Dt)) continue;
      const std::uint32_t parent = tree.node(dt).parent;
      const bool parent_is_element = tree.is_element(parent);
      trace << fmt::format(
          "[DEBUG] {}  DT parent: {}\n", in,
          parent_is_element ? traced_opt(std::string(tree.name(parent))) : std::string("None"));
      if (!parent_is_element || !tree.is(holder, KnownTag::Dl)) continue;
      ItemResult item = read_dt(dt, holder, depth, walk);
      if (!item) {
        failed = std::move(item.error());
      } else if (*item) {
        items.push_back(std::move(**item));
        dt = tree.node(dt).end - 1;
      }
    }
    if (failed) return tl::unexpected(std::move(*failed));
    trace << fmt::format("[DEBUG] {}  selector found {} items\n", in, items.size());
  }
  return items;
}

// The top level of a document whose items begin outside any list: those items in document order, and
// where it stands the first list's, unless a folder read it as its own. Lists after it that no folder
// read stay unread, as beside a top-level list.
ParseResult read_top_level(std::uint32_t first_list, Walk& walk) {
  const DocTree& tree = walk.tree;
  walk.trace << "[DEBUG] reading the top level outside any list\n";
  std::vector<ParsedBookmark> items;
  auto read_first_list = [&]() -> std::optional<std::string> {
    if (walk.owned_lists[first_list]) return std::nullopt;
    ParseResult more = read_dl(first_list, 0, walk);
    if (!more) return std::move(more.error());
    items.insert(items.end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
    return std::nullopt;
  };
  for (std::uint32_t i = DocTree::kDocument + 1; i < tree.size();) {
    const std::uint32_t end = tree.node(i).end;
    std::optional<std::string> failed;
    if (tree.is(i, KnownTag::Dt)) {
      failed = append_item(i, DocTree::kDocument, 0, walk, items);
      // The first list, where the parser kept it inside an item that did not read it (a link's, or
      // a folder's without a title), is read where it stands.
      if (!failed && i < first_list && first_list < end) failed = read_first_list();
      i = end;
    } else if (tree.is(i, KnownTag::Dl)) {
      if (i == first_list) failed = read_first_list();
      i = end;
    } else {
      ++i;
    }
    if (failed) return tl::unexpected(std::move(*failed));
  }
  return items;
}

bool has_address(const DocTree& tree, std::uint32_t link) {
  return tree.link_attribute_view(link, &LinkAttributes::href).has_value();
}

// A link the markup wrote with an address, not a copy the parser made of one.
bool is_written_link(const DocTree& tree, std::uint32_t node) {
  return tree.is(node, KnownTag::A) && !tree.node(node).copy && has_address(tree, node);
}

// Whether any text below the element is more than white space.
bool has_text(const DocTree& tree, std::uint32_t element) {
  for (std::uint32_t i = element + 1; i < tree.node(element).end; ++i) {
    if (tree.node(i).kind == NodeKind::Text && !text::trim(tree.text_of_node(i)).empty()) return true;
  }
  return false;
}

// The link or folder heading an item reads, at any depth below the DT but outside the lists it
// holds: a formatting element left open in an earlier title is opened again around every later
// item, with the link inside it. The first link written with an address or named heading decides:
// an anchor without one (a name left open in a title is opened again at the start of every later
// item, empty) never takes a link's place, nor does a copy of a link the parser made. Without
// either, the first named link without an address.
std::uint32_t item_element(const DocTree& tree, std::uint32_t dt) {
  std::uint32_t unaddressed = kNoNode;
  // Below an element without text nothing is named either: each node is looked at once or twice.
  std::uint32_t textless_until = 0;
  for (std::uint32_t i = dt + 1; i < tree.node(dt).end; ++i) {
    if (tree.is(i, KnownTag::Dl)) {
      i = tree.node(i).end - 1;
      continue;
    }
    if (is_written_link(tree, i)) return i;
    const bool link = tree.is(i, KnownTag::A);
    if (tree.node(i).copy || (!link && !tree.is(i, KnownTag::H3)) || i < textless_until) continue;
    if (!has_text(tree, i)) {
      textless_until = tree.node(i).end;
      continue;
    }
    if (!link) return i;
    if (unaddressed == kNoNode) unaddressed = i;
  }
  return unaddressed;
}

// The link's text, with that of the copies the parser split off it within the item: a nobr or a
// block ended inside a title ends the link there, and the rest of the title goes into a copy.
std::string link_title(const DocTree& tree, std::uint32_t dt, std::uint32_t link) {
  std::string title = text_of(tree, link);
  const std::optional<std::string_view> href = tree.link_attribute_view(link, &LinkAttributes::href);
  for (std::uint32_t i = tree.node(link).end; i < tree.node(dt).end; ++i) {
    const bool split_off = tree.is(i, KnownTag::A) && tree.node(i).copy &&
                           tree.link_attribute_view(i, &LinkAttributes::href) == href;
    if (split_off) title += text_of(tree, i);
    if (split_off || tree.is(i, KnownTag::Dl)) i = tree.node(i).end - 1;
  }
  return std::string(text::trim(title));
}

ItemResult read_dt(std::uint32_t dt, std::uint32_t list, std::size_t depth, Walk& walk) {
  const DocTree& tree = walk.tree;
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  const std::uint32_t decider = item_element(tree, dt);
  if (decider == kNoNode) return std::optional<ParsedBookmark>{};

  if (tree.is(decider, KnownTag::A)) {
    if (has_address(tree, decider)) walk.read_links[decider] = true;
    ParsedBookmark link;
    link.title = link_title(tree, dt, decider);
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
    // A list in a link's item, description or beside it is read in no list. At the top level
    // outside any list, the first list is read where it stands (see read_top_level).
    if (tree.is(list, KnownTag::Dl)) own_later_lists(dt + 1, list, walk);
    return link;
  }

  ParsedBookmark folder;
  folder.is_folder = true;
  folder.title = trimmed_text(tree, decider);
  if (auto date = tree.link_attribute(decider, &LinkAttributes::add_date))
    folder.add_date = parse_add_date(*date);
  trace << fmt::format("[DEBUG] {}  Found <H3> folder: '{}'\n", in, traced(folder.title));
  if (folder.title.empty()) return std::optional<ParsedBookmark>{};
  ParseResult children = find_nested_dl(dt, list, depth + 1, walk);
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

std::string no_link_read_message(std::uint32_t links) {
  return fmt::format("None of the {} links in the bookmark file could be read", links);
}

std::string file_too_large_message() {
  return fmt::format("File is larger than {} MB", kMaxBookmarkFileBytes >> 20);
}

tl::expected<DocTree, std::string> read_document(std::string_view html) {
  if (html.size() > kMaxBookmarkFileBytes) return tl::unexpected(file_too_large_message());
  const std::uint64_t memory_budget = parser_memory_budget(html.size());
  if (std::optional<DocTree> plain = build_plain_tree(html, memory_budget)) return std::move(*plain);
  return read_html5_tree(html, memory_budget, parser_time_budget(html.size()));
}

ParseResult parse_bookmark_html(std::string_view html, std::ostream& trace) {
  std::uint32_t unread = 0;
  return parse_bookmark_html(html, trace, unread);
}

ParseResult parse_bookmark_html(std::string_view html, std::ostream& trace, std::uint32_t& unread_links) {
  unread_links = 0;
  auto tree = read_document(html);
  if (!tree) return tl::unexpected(std::move(tree.error()));
  const std::uint32_t first_list = tree->first_below(DocTree::kDocument, KnownTag::Dl);
  if (first_list == kNoNode) return tl::unexpected(std::string(kNoRootListMessage));
  // The top level is the first list, or the document when items come before any list (Safari writes
  // its top-level folders and links after the heading, outside any list).
  const std::uint32_t first_item = tree->first_below(DocTree::kDocument, KnownTag::Dt);
  const bool outside_any_list = first_item < first_list;
  if (outside_any_list) {
    trace << "[DEBUG] Items found outside any list, analyzing the document's top level...\n";
  } else {
    trace << "[DEBUG] Root DL found, analyzing children...\n";
  }
  std::size_t i = 0;
  each_child(*tree, outside_any_list ? tree->node(first_item).parent : first_list, [&](std::uint32_t child) {
    if (tree->is_element(child)) {
      trace << fmt::format("[DEBUG] Child {}: <{}> \n", i, traced(tree->name(child)));
    } else if (tree->node(child).kind == NodeKind::Text) {
      std::string_view t = text::trim(tree->text_of_node(child));
      if (!t.empty()) trace << fmt::format("[DEBUG] Child {}: TEXT '{}'\n", i, traced(t));
    }
    ++i;
  });
  Walk walk{*tree, trace};
  ParseResult items = outside_any_list ? read_top_level(first_list, walk) : read_dl(first_list, 0, walk);
  if (!items) return items;

  // The file's links: every link with an address but those in a description's text. A list or an
  // item that a description holds is no text of it.
  std::vector<bool> in_description(tree->size());
  std::uint32_t links = 0;
  std::uint32_t unread = 0;
  std::vector<std::uint32_t> made;  // where the links of the tree were written
  for (std::uint32_t i = 1; i < tree->size(); ++i) {
    if (tree->is(i, KnownTag::A) && !tree->node(i).copy) made.push_back(tree->tag_end(i));
    in_description[i] =
        tree->is(i, KnownTag::Dd) || (!holds_items(*tree, i) && in_description[tree->node(i).parent]);
    if (in_description[i] || !is_written_link(*tree, i)) continue;
    ++links;
    if (!walk.read_links[i]) ++unread;
  }
  // And the links written in the file that made no link of the tree: an element left open whose
  // content the parser takes as text (a title, a text area, ...) or drops tags from (a select) takes
  // every later link with it.
  std::sort(made.begin(), made.end());
  for (const std::uint32_t written : link_start_tags(html)) {
    if (std::binary_search(made.begin(), made.end(), written)) continue;
    ++links;
    ++unread;
  }
  // Refused only when nothing of it can be imported: its folders are, with the unread links counted as
  // skipped (a folder whose own list is empty and whose links stand in a second list keeps only itself).
  if (links > 0 && unread == links && count_items(*items).folders == 0)
    return tl::unexpected(no_link_read_message(links));
  unread_links = unread;
  return items;
}

ParseResult parse_dl_element(const DocTree& tree, std::uint32_t dl, std::size_t depth, std::ostream& trace) {
  Walk walk{tree, trace};
  return read_dl(dl, depth, walk);
}

ItemResult parse_dt_element(const DocTree& tree, std::uint32_t dt, std::size_t depth, std::ostream& trace) {
  std::uint32_t list = tree.node(dt).parent;
  while (tree.is_element(list) && !tree.is(list, KnownTag::Dl)) list = tree.node(list).parent;
  Walk walk{tree, trace};
  return read_dt(dt, list, depth, walk);
}

ParsedCounts count_items(const std::vector<ParsedBookmark>& items) {
  ParsedCounts counts;
  count_into(items, counts);
  return counts;
}

}  // namespace quorvelline::transfer
