#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"

namespace quorvelline::host::ai {

// Joins folder titles from the top level down.
inline constexpr std::string_view kPathSeparator = " / ";

// Folder id and its full path, one entry per folder, in the order the folders were given.
using FolderPaths = std::vector<std::pair<std::string, std::string>>;

// The object the folder prompt asks the model for.
struct AiFolderResponse {
  std::string type;
  std::string path;
  model::OptString new_folder_name;
  model::OptString reason;
};

// A parent missing from the list ends a path at the highest ancestor found; so does a parent
// link that leads back into the path (a cycle).
FolderPaths build_folder_paths(const std::vector<model::FolderInfo>& folders);

// The JSON array of strings between the answer's first "[" and last "]": blank entries dropped,
// the rest kept as written, at most max_tags of them.
Result<std::vector<std::string>> parse_tag_response(std::string_view answer, std::uint8_t max_tags);

// The AiFolderResponse between the answer's first "{" and last "}", resolved against the paths:
// an existing folder (exact, then case-insensitive containment), or a new folder with its parent.
Result<model::FolderSuggestion> parse_folder_response(std::string_view answer, const FolderPaths& paths);

// Strips white space, then double quotes, apostrophes and backticks around the summary.
std::string clean_summary_response(std::string_view answer);

}  // namespace quorvelline::host::ai
