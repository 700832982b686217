#pragma once

#include <vector>

namespace quorvelline::transfer {

// Adds the links and the folders at any depth of a tree whose nodes have `is_folder` and `children`.
template <class Node, class Counts>
void count_into(const std::vector<Node>& items, Counts& counts) {
  for (const Node& item : items) {
    if (item.is_folder) {
      ++counts.folders;
      count_into(item.children, counts);
    } else {
      ++counts.links;
    }
  }
}

}  // namespace quorvelline::transfer
