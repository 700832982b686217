#include "app/transfer/bookmark_parser.h"

#include <gumbo.h>

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <ostream>

#include <fmt/format.h>

#include "app/transfer/html_prescan.h"
#include "app/transfer/tree_counts.h"
#include "core/text/text.h"

namespace quorvelline::transfer {

namespace {

// Every block the parser holds, released at once. The parser's own release of its tree recurses
// once per level and would overflow the stack on a deeply nested document.
class ParserHeap {
 public:
  ParserHeap() = default;
  ParserHeap(const ParserHeap&) = delete;
  ParserHeap& operator=(const ParserHeap&) = delete;
  ~ParserHeap() {
    while (head_.next != &head_) {
      Block* b = head_.next;
      unlink(b);
      std::free(b);
    }
  }

  GumboOptions options() {
    GumboOptions o = kGumboDefaultOptions;
    o.allocator = &ParserHeap::allocate;
    o.deallocator = &ParserHeap::deallocate;
    o.userdata = this;
    // The reader has no use for the parse errors; keeping them costs memory on broken markup.
    o.max_errors = 0;
    return o;
  }

 private:
  struct alignas(alignof(std::max_align_t)) Block {
    Block* prev;
    Block* next;
  };

  static void* allocate(void* self, std::size_t size) {
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    // The parser does not check its allocations; stopping here beats a wild write.
    if (b == nullptr) std::abort();
    ParserHeap& heap = *static_cast<ParserHeap*>(self);
    b->prev = &heap.head_;
    b->next = heap.head_.next;
    heap.head_.next->prev = b;
    heap.head_.next = b;
    return b + 1;
  }
  static void deallocate(void*, void* p) {
    if (p == nullptr) return;
    Block* b = static_cast<Block*>(p) - 1;
    unlink(b);
    std::free(b);
  }
  static void unlink(Block* b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }

  Block head_{&head_, &head_};
};

bool is_element(const GumboNode& n) { return n.type == GUMBO_NODE_ELEMENT || n.type == GUMBO_NODE_TEMPLATE; }

const GumboVector* children_of(const GumboNode& n) {
  if (is_element(n)) return &n.v.element.children;
  if (n.type == GUMBO_NODE_DOCUMENT) return &n.v.document.children;
  return nullptr;
}

std::size_t child_count(const GumboNode& n) {
  const GumboVector* c = children_of(n);
  return c == nullptr ? 0 : c->length;
}

const GumboNode& child_at(const GumboNode& n, std::size_t i) {
  return *static_cast<const GumboNode*>(children_of(n)->data[i]);
}

// Lower case, as the tree-construction rules leave every HTML element name; an unknown element
// keeps the name the file gave it.
std::string element_name(const GumboNode& n) {
  const GumboElement& e = n.v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return text::to_lower_ascii(std::string_view(piece.data, piece.length));
}

bool is_named(const GumboNode& n, GumboTag tag) { return is_element(n) && n.v.element.tag == tag; }

// Visits every node below `scope` (not `scope` itself) in document order until visit answers false.
// Iterative: a hostile file may nest deeper than the stack allows recursion.
template <typename Visit>
void walk_below(const GumboNode& scope, Visit visit) {
  std::vector<std::pair<const GumboNode*, std::size_t>> stack{{&scope, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next >= child_count(*node)) {
      stack.pop_back();
      continue;
    }
    const GumboNode& child = child_at(*node, next++);
    if (!visit(child)) return;
    if (child_count(child) > 0) stack.emplace_back(&child, 0);
  }
}

// The elements below `scope` with the tag, in document order, until visit answers false.
template <typename Visit>
void each_below(const GumboNode& scope, GumboTag tag, Visit visit) {
  walk_below(scope, [&](const GumboNode& n) { return !is_named(n, tag) || visit(n); });
}

const GumboNode* first_below(const GumboNode& scope, GumboTag tag) {
  const GumboNode* found = nullptr;
  each_below(scope, tag, [&](const GumboNode& n) { return found = &n, false; });
  return found;
}

std::size_t nodes_below(const GumboNode& scope) {
  std::size_t n = 0;
  walk_below(scope, [&](const GumboNode&) { return ++n, true; });
  return n;
}

bool is_text(const GumboNode& n) {
  return n.type == GUMBO_NODE_TEXT || n.type == GUMBO_NODE_WHITESPACE || n.type == GUMBO_NODE_CDATA;
}

// All text below the element, in document order.
std::string text_of(const GumboNode& element) {
  std::string out;
  walk_below(element, [&](const GumboNode& n) {
    if (is_text(n)) out += n.v.text.text;
    return true;
  });
  return out;
}

std::optional<std::string> attribute(const GumboNode& element, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&element.v.element.attributes, name);
  if (a == nullptr) return std::nullopt;
  return std::string(a->value);
}

std::string indent(std::size_t depth) { return std::string(depth * 2, ' '); }

std::string trimmed_text(const GumboNode& element) { return std::string(text::trim(text_of(element))); }

// One reading of a document. The fallback of a list without direct items reads the items of every
// nested list again, and nested fallbacks multiply that, so a small crafted file could make
// exponentially many items: the reading is refused once it does far more than the document holds.
struct Walk {
  std::ostream& trace;
  std::uint64_t steps_left = std::numeric_limits<std::uint64_t>::max();

  bool spend(std::uint64_t steps) {
    if (steps > steps_left) return false;
    steps_left -= steps;
    return true;
  }
};

ParseResult read_dl(const GumboNode& dl, std::size_t depth, Walk& walk);
ItemResult read_dt(const GumboNode& dt, std::size_t depth, Walk& walk);

// The list a folder heading owns: inside its DT (where the tree-construction rules put a DL that
// follows the heading), else among the DT's following siblings up to the next DT. A DD between
// them may hold the list too: a folder description written as <DD> stays open until the list
// starts, so the parser nests the list inside it.
ParseResult find_nested_dl(const GumboNode& dt, std::size_t depth, Walk& walk) {
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  trace << fmt::format("[DEBUG] {}find_nested_dl: checking for nested DL...\n", in);
  if (const GumboNode* dl = first_below(dt, GUMBO_TAG_DL)) {
    trace << fmt::format("[DEBUG] {}  Found DL inside DT\n", in);
    return read_dl(*dl, depth, walk);
  }
  trace << fmt::format("[DEBUG] {}  No DL inside DT, checking siblings...\n", in);
  std::size_t visited = 0;
  if (const GumboNode* parent = dt.parent; parent != nullptr && children_of(*parent) != nullptr) {
    for (std::size_t i = dt.index_within_parent + 1; i < child_count(*parent); ++i) {
      ++visited;
      const GumboNode& sibling = child_at(*parent, i);
      if (!is_element(sibling)) continue;
      trace << fmt::format("[DEBUG] {}  Sibling {}: <{}>\n", in, visited, element_name(sibling));
      if (sibling.v.element.tag == GUMBO_TAG_DL) {
        trace << fmt::format("[DEBUG] {}  Found sibling DL!\n", in);
        return read_dl(sibling, depth, walk);
      }
      if (sibling.v.element.tag == GUMBO_TAG_DD) {
        if (const GumboNode* dl = first_below(sibling, GUMBO_TAG_DL)) {
          trace << fmt::format("[DEBUG] {}  Found DL inside DD\n", in);
          return read_dl(*dl, depth, walk);
        }
      }
      if (sibling.v.element.tag == GUMBO_TAG_DT) {
        trace << fmt::format("[DEBUG] {}  Hit next DT, stopping search\n", in);
        break;
      }
    }
  }
  trace << fmt::format("[DEBUG] {}  No nested DL found after {} siblings\n", in, visited);
  return std::vector<ParsedBookmark>{};
}

ParseResult read_dl(const GumboNode& dl, std::size_t depth, Walk& walk) {
  if (depth > kMaxListDepth) return tl::unexpected(std::string(kTooDeepMessage));
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  trace << fmt::format("[DEBUG] {}parse_dl_element at depth {}\n", in, depth);
  std::vector<ParsedBookmark> items;
  std::size_t dt_children = 0;
  for (std::size_t i = 0; i < child_count(dl); ++i) {
    const GumboNode& child = child_at(dl, i);
    if (!is_element(child)) continue;
    trace << fmt::format("[DEBUG] {}  child: <{}>\n", in, element_name(child));
    if (child.v.element.tag != GUMBO_TAG_DT) continue;
    ++dt_children;
    ItemResult item = read_dt(child, depth, walk);
    if (!item) return tl::unexpected(std::move(item.error()));
    if (*item) {
      trace << fmt::format("[DEBUG] {}  -> parsed item: {} (is_folder: {}, children: {})\n", in,
                           (*item)->title, (*item)->is_folder, (*item)->children.size());
      items.push_back(std::move(**item));
    }
  }
  trace << fmt::format("[DEBUG] {}  found {} DT children, parsed {} items\n", in, dt_children, items.size());

  if (items.empty()) {
    trace << fmt::format("[DEBUG] {}  No direct DT children, trying selector...\n", in);
    if (!walk.spend(nodes_below(dl))) return tl::unexpected(std::string(kTooComplexMessage));
    std::optional<std::string> failed;
    each_below(dl, GUMBO_TAG_DT, [&](const GumboNode& dt) {
      const GumboNode* parent = dt.parent;
      if (parent == nullptr) return true;
      const bool parent_is_element = is_element(*parent);
      trace << fmt::format("[DEBUG] {}  DT parent: {}\n", in,
                           parent_is_element ? text::debug_opt(element_name(*parent)) : "None");
      if (!parent_is_element || parent->v.element.tag != GUMBO_TAG_DL) return true;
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

ItemResult read_dt(const GumboNode& dt, std::size_t depth, Walk& walk) {
  if (!walk.spend(1)) return tl::unexpected(std::string(kTooComplexMessage));
  std::ostream& trace = walk.trace;
  const std::string in = indent(depth);
  const GumboNode* decider = nullptr;
  for (std::size_t i = 0; i < child_count(dt) && decider == nullptr; ++i) {
    const GumboNode& child = child_at(dt, i);
    if (!is_element(child)) continue;
    const std::string name = element_name(child);
    if (name == "a" || name == "h3") decider = &child;
  }
  if (decider == nullptr) return std::optional<ParsedBookmark>{};

  if (decider->v.element.tag == GUMBO_TAG_A) {
    ParsedBookmark link;
    link.title = trimmed_text(*decider);
    link.url = attribute(*decider, "href");
    if (auto date = attribute(*decider, "add_date")) link.add_date = parse_add_date(*date);
    link.icon = attribute(*decider, "icon");
    trace << fmt::format("[DEBUG] {}  Found <A>: title='{}', url={}\n", in, link.title,
                         text::debug_opt(link.url));
    if (link.title.empty()) {
      if (!link.url) return std::optional<ParsedBookmark>{};
      link.title = *link.url;
    }
    return link;
  }

  ParsedBookmark folder;
  folder.is_folder = true;
  folder.title = trimmed_text(*decider);
  if (auto date = attribute(*decider, "add_date")) folder.add_date = parse_add_date(*date);
  trace << fmt::format("[DEBUG] {}  Found <H3> folder: '{}'\n", in, folder.title);
  if (folder.title.empty()) return std::optional<ParsedBookmark>{};
  ParseResult children = find_nested_dl(dt, depth + 1, walk);
  if (!children) return tl::unexpected(std::move(children.error()));
  folder.children = std::move(*children);
  trace << fmt::format("[DEBUG] {}  Folder '{}' has {} children\n", in, folder.title, folder.children.size());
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

ParseResult parse_bookmark_html(std::string_view html, std::ostream& trace) {
  if (html.size() > kMaxBookmarkFileBytes) return tl::unexpected(file_too_large_message());
  if (auto refused = check_html_limits(html)) return tl::unexpected(std::move(*refused));
  ParserHeap heap;
  const GumboOptions options = heap.options();
  const GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  const GumboNode* root = first_below(*output->document, GUMBO_TAG_DL);
  if (root == nullptr) return tl::unexpected(std::string(kNoRootListMessage));

  trace << "[DEBUG] Root DL found, analyzing children...\n";
  for (std::size_t i = 0; i < child_count(*root); ++i) {
    const GumboNode& child = child_at(*root, i);
    if (is_element(child)) {
      trace << fmt::format("[DEBUG] Child {}: <{}> \n", i, element_name(child));
    } else if (is_text(child)) {
      std::string_view t = text::trim(child.v.text.text);
      if (!t.empty()) trace << fmt::format("[DEBUG] Child {}: TEXT '{}'\n", i, t);
    }
  }
  // Every node read once, and a generous allowance for the fallback's second readings.
  Walk walk{trace, 8 * static_cast<std::uint64_t>(nodes_below(*output->document)) + 100'000};
  return read_dl(*root, 0, walk);
}

ParseResult parse_dl_element(const GumboNode& dl, std::size_t depth, std::ostream& trace) {
  Walk walk{trace};
  return read_dl(dl, depth, walk);
}

ItemResult parse_dt_element(const GumboNode& dt, std::size_t depth, std::ostream& trace) {
  Walk walk{trace};
  return read_dt(dt, depth, walk);
}

ParsedCounts count_items(const std::vector<ParsedBookmark>& items) {
  ParsedCounts counts;
  count_into(items, counts);
  return counts;
}

}  // namespace quorvelline::transfer
