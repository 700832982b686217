#include "app/transfer/html5_tree.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/transfer/html_prescan.h"
#include "core/text/text.h"

namespace quorvelline::transfer {

namespace {

// Every block the parser holds, released at once, within a budget. The parser's own release of
// its tree recurses once per level and would overflow the stack on a deeply nested document. The
// parser neither checks its allocations nor can be told to stop, so a block over the budget (or
// one the system refuses) leaves the parse by a long jump back to read_within_budget; the parser's
// frames hold nothing but what this heap frees.
class ParserHeap {
 public:
  explicit ParserHeap(std::uint64_t budget) : budget_(budget) {}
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

  std::jmp_buf over_budget;

 private:
  struct alignas(alignof(std::max_align_t)) Block {
    Block* prev;
    Block* next;
    std::size_t size;
  };
  // What the system's allocator adds to each block, roughly, so that the budget counts memory
  // rather than what the parser asked for.
  static constexpr std::size_t kAllocatorOverhead = 16;

  static void* allocate(void* self, std::size_t size) {
    ParserHeap& heap = *static_cast<ParserHeap*>(self);
    const std::uint64_t cost = sizeof(Block) + kAllocatorOverhead + size;
    if (heap.used_ + cost > heap.budget_) std::longjmp(heap.over_budget, 1);
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (b == nullptr) std::longjmp(heap.over_budget, 1);
    heap.used_ += cost;
    b->size = size;
    b->prev = &heap.head_;
    b->next = heap.head_.next;
    heap.head_.next->prev = b;
    heap.head_.next = b;
    return b + 1;
  }
  static void deallocate(void* self, void* p) {
    if (p == nullptr) return;
    Block* b = static_cast<Block*>(p) - 1;
    static_cast<ParserHeap*>(self)->used_ -= sizeof(Block) + kAllocatorOverhead + b->size;
    unlink(b);
    std::free(b);
  }
  static void unlink(Block* b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }

  Block head_{&head_, &head_, 0};
  const std::uint64_t budget_;
  std::uint64_t used_ = 0;
};

// Nothing here may need destroying when the parse is left by the long jump.
const GumboOutput* read_within_budget(ParserHeap& heap, const GumboOptions& options, std::string_view html) {
  if (setjmp(heap.over_budget) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.data(), html.size());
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

const GumboVector* children_of(const GumboNode& n) {
  if (n.type == GUMBO_NODE_ELEMENT || n.type == GUMBO_NODE_TEMPLATE) return &n.v.element.children;
  if (n.type == GUMBO_NODE_DOCUMENT) return &n.v.document.children;
  return nullptr;
}

void copy_attribute(DocTree& tree, const GumboNode& element, const char* name, std::optional<TextRef>& to) {
  if (const GumboAttribute* a = gumbo_get_attribute(&element.v.element.attributes, name))
    to = tree.own(a->value);
}

// Copies the parser's tree in document order. Iterative: a hostile file may nest deeper than the
// stack allows recursion.
void copy_tree(const GumboNode& document, std::string_view html, DocTree& tree) {
  struct Open {
    const GumboNode* node;
    std::uint32_t copy;
    std::size_t next;
  };
  std::vector<Open> stack{{&document, DocTree::kDocument, 0}};
  while (!stack.empty()) {
    Open& top = stack.back();
    const GumboVector* children = children_of(*top.node);
    if (top.next >= children->length) {
      stack.pop_back();
      continue;
    }
    const auto& child = *static_cast<const GumboNode*>(children->data[top.next++]);
    const std::uint32_t parent = top.copy;
    switch (child.type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const std::uint32_t copy = tree.add_element(parent, tree.intern_name(element_name(child)));
        const KnownTag tag = tree.node(copy).tag;
        if (tag == KnownTag::A || tag == KnownTag::H3) {
          LinkAttributes& attributes = tree.link_attributes(copy);
          copy_attribute(tree, child, "href", attributes.href);
          copy_attribute(tree, child, "add_date", attributes.add_date);
          copy_attribute(tree, child, "icon", attributes.icon);
        }
        stack.push_back(Open{&child, copy, 0});
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: {
        // Text that stands in the source as the parser gives it is not copied.
        const std::string_view text = child.v.text.text;
        const GumboStringPiece original = child.v.text.original_text;
        const std::size_t offset =
            reinterpret_cast<std::uintptr_t>(original.data) - reinterpret_cast<std::uintptr_t>(html.data());
        const bool as_written = offset <= html.size() && original.length <= html.size() - offset &&
                                html.substr(offset, original.length) == text;
        tree.add_text(parent, as_written ? tree.source_span(offset, text.size()) : tree.own(text));
        break;
      }
      case GUMBO_NODE_COMMENT:
        tree.add_comment(parent);
        break;
      case GUMBO_NODE_DOCUMENT:
        break;
    }
  }
  tree.finish();
}

}  // namespace

std::uint64_t parser_memory_budget(std::size_t document_bytes) {
  return std::min(kParserMemoryMax,
                  kParserMemoryBase + kParserMemoryPerByte * static_cast<std::uint64_t>(document_bytes));
}

tl::expected<DocTree, std::string> read_html5_tree(std::string_view html, std::uint64_t memory_budget) {
  ParserHeap heap(memory_budget);
  const GumboOptions options = heap.options();
  const GumboOutput* output = read_within_budget(heap, options, html);
  if (output == nullptr) return tl::unexpected(std::string(kTooComplexMessage));
  DocTree tree(html);
  copy_tree(*output->document, html, tree);
  return tree;
}

}  // namespace quorvelline::transfer
