/*
 * Holds the compact document tree that a parser fills and the bookmark reader walks. The parser
 * appends nodes with add_element, add_text and add_comment, grows text with extend_text, and fills
 * the kept link attributes through link_attributes. It then calls finish once. finish puts the
 * nodes back into document order if they left it and sets each node's end, so the nodes below node
 * i are exactly the indices i+1 up to end-1. Text is a span of either the source or the tree's own
 * buffer, and each element name is stored once and shared by index.
 */
#include "app/transfer/doc_tree.h"

#include <algorithm>

namespace quorvelline::transfer {

DocTree::DocTree(std::string_view source) : source_(source) {
  // Node 0 is the document, which is why kDocument is 0 and parent links can point at it.
  nodes_.emplace_back();  // the document
}

std::uint32_t DocTree::intern_name(std::string_view lower_case_name) {
  std::string key(lower_case_name);
  // A repeated name gets back the index it was first given.
  if (auto it = name_index_.find(key); it != name_index_.end()) return it->second;
  const auto index = static_cast<std::uint32_t>(names_.size());
  names_.push_back(key);
  name_index_.emplace(std::move(key), index);
  return index;
}

std::uint32_t DocTree::add(std::uint32_t parent, NodeKind kind) {
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  // The new node follows every earlier one in document order when its parent holds the last node
  // added (or is it). The tree-construction rules sometimes add to an element closed before, such as
  // the head, or to the document after the body.
  if (in_order_) {
    // Climbs from the previously added node towards the root. Suppose 0 is the document, 1 html, 2
    // head and 3 body, and a node is added to the head. The walk goes 3, 1, 0 without meeting 2,
    // so order is lost. Once in_order_ is false it stays false.
    std::uint32_t a = index - 1;
    while (a != parent && a != kDocument) a = nodes_[a].parent;
    in_order_ = a == parent;
  }
  // The parent reference is taken only after emplace_back, because the push can reallocate nodes_.
  DocNode& n = nodes_.emplace_back();
  n.parent = parent;
  n.kind = kind;
  DocNode& p = nodes_[parent];
  if (p.last_child == kNoNode) {
    p.first_child = index;
  } else {
    nodes_[p.last_child].next_sibling = index;
  }
  p.last_child = index;
  return index;
}

std::uint32_t DocTree::add_element(std::uint32_t parent, std::uint32_t name) {
  const std::uint32_t index = add(parent, NodeKind::Element);
  DocNode& n = nodes_[index];
  n.name = name;
  const std::string_view s = names_[name];
  // Only these five names get a KnownTag; every other element stays Other.
  if (s == "dl") {
    n.tag = KnownTag::Dl;
  } else if (s == "dt") {
    n.tag = KnownTag::Dt;
  } else if (s == "dd") {
    n.tag = KnownTag::Dd;
  } else if (s == "a") {
    n.tag = KnownTag::A;
  } else if (s == "h3") {
    n.tag = KnownTag::H3;
  }
  return index;
}

std::uint32_t DocTree::add_comment(std::uint32_t parent) { return add(parent, NodeKind::Comment); }

std::uint32_t DocTree::add_text(std::uint32_t parent, TextRef text) {
  const std::uint32_t index = add(parent, NodeKind::Text);
  nodes_[index].text = text;
  return index;
}

void DocTree::extend_text(std::uint32_t text_node, TextRef more) {
  TextRef& t = nodes_[text_node].text;
  // A source span that ends where `more` begins just grows in place. For example, offset 10 and
  // size 5 followed by offset 15 and size 3 gives size 8.
  if (!t.owned && t.offset + t.size == more.offset) {
    t.size += more.size;
    return;
  }
  extend_text(text_node, source_.substr(more.offset, more.size));
}

void DocTree::extend_text(std::uint32_t text_node, std::string_view more) {
  TextRef& t = nodes_[text_node].text;
  // Owned text can grow in place only while it sits at the very end of owned_. Otherwise it is
  // moved there first. It is copied into a string before own, because appending to owned_ may
  // reallocate and invalidate the view that text returns.
  if (!t.owned || t.offset + t.size != owned_.size()) {
    const std::string copy(text(t));
    t = own(copy);
  }
  owned_ += more;
  t.size += static_cast<std::uint32_t>(more.size());
}

TextRef DocTree::own(std::string_view text) {
  TextRef t{static_cast<std::uint32_t>(owned_.size()), static_cast<std::uint32_t>(text.size()), true};
  owned_ += text;
  return t;
}

TextRef DocTree::source_span(std::size_t offset, std::size_t size) const {
  return TextRef{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), false};
}

LinkAttributes& DocTree::link_attributes(std::uint32_t element) {
  DocNode& n = nodes_[element];
  // An attribute set is made on first request; elements never asked for one keep kNoNode.
  if (n.attributes == kNoNode) {
    n.attributes = static_cast<std::uint32_t>(link_attributes_.size());
    link_attributes_.emplace_back();
  }
  return link_attributes_[n.attributes];
}

void DocTree::finish() {
  if (!in_order_) put_in_document_order();
  // Every end starts as i+1. Then, walking from the last node back to node 1, each parent's end is
  // raised to its child's. This works because in document order a child comes after its parent.
  // For example, with document 0, html 1 and text 2, html's end becomes 3 and then the document's
  // end becomes 3.
  for (std::size_t i = 0; i < nodes_.size(); ++i) nodes_[i].end = static_cast<std::uint32_t>(i + 1);
  for (std::size_t i = nodes_.size(); i-- > 1;) {
    DocNode& p = nodes_[nodes_[i].parent];
    p.end = std::max(p.end, nodes_[i].end);
  }
}

void DocTree::put_in_document_order() {
  std::vector<std::uint32_t> order;
  order.reserve(nodes_.size());
  // A pre-order walk over first_child and next_sibling that climbs through parents when a node has
  // no next sibling, and ends when it climbs back to the document.
  for (std::uint32_t x = kDocument;;) {
    order.push_back(x);
    if (nodes_[x].first_child != kNoNode) {
      x = nodes_[x].first_child;
      continue;
    }
    while (x != kDocument && nodes_[x].next_sibling == kNoNode) x = nodes_[x].parent;
    if (x == kDocument) break;
    x = nodes_[x].next_sibling;
  }
  std::vector<std::uint32_t> position(nodes_.size());
  for (std::size_t p = 0; p < order.size(); ++p) position[order[p]] = static_cast<std::uint32_t>(p);
  // kNoNode links stay kNoNode; every other link is renumbered to its node's new position.
  auto moved = [&](std::uint32_t i) { return i == kNoNode ? kNoNode : position[i]; };
  std::vector<DocNode> sorted;
  sorted.reserve(nodes_.size());
  for (std::uint32_t old : order) {
    DocNode n = nodes_[old];
    n.parent = moved(n.parent);
    n.first_child = moved(n.first_child);
    n.last_child = moved(n.last_child);
    n.next_sibling = moved(n.next_sibling);
    sorted.push_back(n);
  }
  nodes_ = std::move(sorted);
  in_order_ = true;
}

std::string_view DocTree::text(const TextRef& t) const {
  return (t.owned ? std::string_view(owned_) : source_).substr(t.offset, t.size);
}

std::optional<std::string> DocTree::link_attribute(std::uint32_t element,
                                                   std::optional<TextRef> LinkAttributes::*which) const {
  const std::optional<std::string_view> value = link_attribute_view(element, which);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::optional<std::string_view> DocTree::link_attribute_view(
    std::uint32_t element, std::optional<TextRef> LinkAttributes::*which) const {
  const DocNode& n = nodes_[element];
  if (n.attributes == kNoNode) return std::nullopt;
  const std::optional<TextRef>& value = link_attributes_[n.attributes].*which;
  if (!value) return std::nullopt;
  return text(*value);
}

std::uint32_t DocTree::first_below(std::uint32_t scope, KnownTag tag) const {
  // Relies on finish having run, so that everything below `scope` is the contiguous range ending
  // at its end.
  for (std::uint32_t i = scope + 1; i < nodes_[scope].end; ++i) {
    if (is(i, tag)) return i;
  }
  return kNoNode;
}

std::string outline(const DocTree& tree) {
  std::string out;
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 1; i < tree.size(); ++i) {
    const DocNode& n = tree.node(i);
    while (!open.empty() && open.back() != n.parent) open.pop_back();
    out.append(open.size() * 2, ' ');
    switch (n.kind) {
      case NodeKind::Element: {
        out += '<';
        out += tree.name(i);
        auto add = [&](const char* label, std::optional<TextRef> LinkAttributes::*which) {
          if (auto v = tree.link_attribute(i, which)) out += std::string(" ") + label + "=[" + *v + "]";
        };
        add("href", &LinkAttributes::href);
        add("add_date", &LinkAttributes::add_date);
        add("icon", &LinkAttributes::icon);
        // Only links the markup wrote have a tag end, so copies the parser made print without the
        // @ position.
        if (const std::uint32_t end = tree.tag_end(i); end != kNoNode) out += " @" + std::to_string(end);
        out += '>';
        open.push_back(i);
        break;
      }
      case NodeKind::Text:
        out += '"';
        out += tree.text_of_node(i);
        out += '"';
        break;
      case NodeKind::Comment:
        out += "<!---->";
        break;
      case NodeKind::Document:
        break;
    }
    out += '\n';
  }
  return out;
}

}  // namespace quorvelline::transfer
