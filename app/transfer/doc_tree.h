#pragma once

// The document tree the bookmark reader walks, in a compact form: the nodes an HTML5 parser builds
// for the markup, stored in document order so that the nodes below one are the range right after it.
// Text stays a span of the source where the source holds it unchanged; of the attributes only those
// the reader looks at are kept, for links and folder headings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvelline::transfer {

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t { Document, Element, Text, Comment };

// The element names the reader asks about by kind; every other element keeps only its name.
enum class KnownTag : std::uint8_t { Other, Dl, Dt, Dd, A, H3 };

// Text in the source (as it stands there) or in the tree's own buffer.
struct TextRef {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool owned = false;

  bool operator==(const TextRef&) const = default;
};

// The attributes read from links and folder headings.
struct LinkAttributes {
  std::optional<TextRef> href;
  std::optional<TextRef> add_date;
  std::optional<TextRef> icon;
  // Links the markup wrote: where their start tag ends in the source (one past its '>').
  std::uint32_t tag_end = kNoNode;
};

struct DocNode {
  std::uint32_t parent = kNoNode;
  std::uint32_t first_child = kNoNode;
  std::uint32_t last_child = kNoNode;
  std::uint32_t next_sibling = kNoNode;
  std::uint32_t end = 0;               // one past the last node below this one
  std::uint32_t name = 0;              // elements: index into the names
  std::uint32_t attributes = kNoNode;  // links and headings: index into the attribute sets
  TextRef text;                        // text nodes
  NodeKind kind = NodeKind::Document;
  KnownTag tag = KnownTag::Other;
  // An element the parser made as a copy of a formatting element, not one the markup wrote: it opens
  // copies of those left open before later text, and splits one around a block that ends it.
  bool copy = false;
};

class DocTree {
 public:
  // The tree keeps a view of the source: the source must outlive it.
  explicit DocTree(std::string_view source);
  DocTree(DocTree&&) = default;
  DocTree& operator=(DocTree&&) = default;

  // ---- building: a new node is always the last below its parent ----
  void reserve(std::size_t nodes) { nodes_.reserve(nodes); }
  std::uint32_t intern_name(std::string_view lower_case_name);
  std::uint32_t add_element(std::uint32_t parent, std::uint32_t name);
  std::uint32_t add_comment(std::uint32_t parent);
  std::uint32_t add_text(std::uint32_t parent, TextRef text);
  // Appends to a text node: a span of the source, or text that differs from the source.
  void extend_text(std::uint32_t text_node, TextRef source_more);
  void extend_text(std::uint32_t text_node, std::string_view more);
  TextRef own(std::string_view text);
  TextRef source_span(std::size_t offset, std::size_t size) const;
  LinkAttributes& link_attributes(std::uint32_t element);
  void mark_copy(std::uint32_t element) { nodes_[element].copy = true; }
  // Sets every node's end; call once after the last node.
  void finish();

  // ---- reading ----
  static constexpr std::uint32_t kDocument = 0;
  std::size_t size() const { return nodes_.size(); }
  const DocNode& node(std::uint32_t i) const { return nodes_[i]; }
  bool is_element(std::uint32_t i) const { return nodes_[i].kind == NodeKind::Element; }
  bool is(std::uint32_t i, KnownTag tag) const { return is_element(i) && nodes_[i].tag == tag; }
  std::string_view name(std::uint32_t element) const { return names_[nodes_[element].name]; }
  std::string_view text(const TextRef& t) const;
  std::string_view text_of_node(std::uint32_t text_node) const { return text(nodes_[text_node].text); }
  // The attribute as the file gave it, or nothing when the element has none of that name.
  std::optional<std::string> link_attribute(std::uint32_t element,
                                            std::optional<TextRef> LinkAttributes::*which) const;
  // The same without a copy, valid as long as the tree.
  std::optional<std::string_view> link_attribute_view(std::uint32_t element,
                                                      std::optional<TextRef> LinkAttributes::*which) const;
  // Where the start tag of a link the markup wrote ends in the source; kNoNode for other nodes.
  std::uint32_t tag_end(std::uint32_t element) const {
    const std::uint32_t a = nodes_[element].attributes;
    return a == kNoNode ? kNoNode : link_attributes_[a].tag_end;
  }
  // Nodes below `scope`, not counting it.
  std::size_t nodes_below(std::uint32_t scope) const { return nodes_[scope].end - scope - 1; }
  // The first element with the tag below `scope`, in document order.
  std::uint32_t first_below(std::uint32_t scope, KnownTag tag) const;

 private:
  std::uint32_t add(std::uint32_t parent, NodeKind kind);
  void put_in_document_order();

  std::string_view source_;
  std::string owned_;
  std::vector<DocNode> nodes_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t> name_index_;
  std::vector<LinkAttributes> link_attributes_;
  bool in_order_ = true;
};

// The whole tree as text, one node a line, for comparing two trees.
std::string outline(const DocTree& tree);

}  // namespace quorvelline::transfer
