/*
 * Turns the model's free-form answers into results. The tag and folder parsers cut the first
 * bracketed JSON span out of the answer text, read it, and then filter or resolve it; the summary
 * cleaner only strips wrapping characters. Folder answers are resolved against the FolderPaths
 * built here from the folder list: first by exact path, then by case-insensitive containment, and
 * otherwise they become a new-folder suggestion. The RecordTraits specialization tells the JSON
 * reader the AiFolderResponse field names, so "newFolderName" fills new_folder_name.
 */
#include "host/ai/answers.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/json/record.h"
#include "core/text/text.h"

namespace quorvelline::json {
template <>
struct RecordTraits<host::ai::AiFolderResponse> {
  static const RecordTable<host::ai::AiFolderResponse>& table() {
    using R = host::ai::AiFolderResponse;
    // A function-local static, so the table is built once, on first use.
    static const RecordTable<R> t{
        "AiFolderResponse",
        {member("type", &R::type), member("path", &R::path), member("newFolderName", &R::new_folder_name),
         member("reason", &R::reason)}};
    return t;
  }
};
}  // namespace quorvelline::json

namespace quorvelline::host::ai {
namespace {

// From the first `open` through the last `close`, both included.
std::optional<std::string_view> bracketed(std::string_view answer, char open, char close) {
  const auto first = answer.find(open);
  const auto last = answer.rfind(close);
  // An answer like "] see [" has first=4 and last=0, so it yields nullopt. Everything between the
  // outer brackets is kept, so "[a] or [b]" reaches the reader whole.
  if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
  return answer.substr(first, last - first + 1);
}

// "Tech / Web / Tools" gives "Tools"; a path without " / " is returned as it is.
std::string last_segment(std::string_view path) {
  const auto at = path.rfind(kPathSeparator);
  if (at == std::string_view::npos) return std::string(path);
  return std::string(path.substr(at + kPathSeparator.size()));
}

// Only runs of c at either end go; an occurrence inside the text stays.
std::string_view strip_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// Linear scan in list order with exact, case-sensitive comparison; with duplicate paths the first
// id wins.
const std::string* id_of_path(const FolderPaths& paths, std::string_view path) {
  for (const auto& [id, p] : paths) {
    if (p == path) return &id;
  }
  return nullptr;
}

}  // namespace

FolderPaths build_folder_paths(const std::vector<model::FolderInfo>& folders) {
  // Views into `folders`, which outlives the loop; with duplicate ids, emplace keeps the first.
  std::unordered_map<std::string_view, const model::FolderInfo*> by_id;
  for (const auto& f : folders) by_id.emplace(f.id, &f);

  FolderPaths out;
  out.reserve(folders.size());
  for (const auto& folder : folders) {
    std::vector<std::string_view> titles{folder.title};
    // Cycle guard: if A's parent is B and B's parent is A, A's walk adds B, then finds A already
    // visited and stops, giving "B / A".
    std::unordered_set<std::string_view> visited{folder.id};
    const model::FolderInfo* current = &folder;
    while (current->parent_id) {
      auto parent = by_id.find(*current->parent_id);
      if (parent == by_id.end() || !visited.insert(parent->second->id).second) break;
      current = parent->second;
      titles.push_back(current->title);
    }
    std::string path;
    // Titles were collected child first, so they are joined in reverse to put the top level first.
    for (auto it = titles.rbegin(); it != titles.rend(); ++it) {
      if (it != titles.rbegin()) path += kPathSeparator;
      path += *it;
    }
    out.emplace_back(folder.id, std::move(path));
  }
  return out;
}

Result<std::vector<std::string>> parse_tag_response(std::string_view answer, std::uint8_t max_tags) {
  const auto slice = bracketed(answer, '[', ']');
  if (!slice) return fail(AppError::validation("No JSON array found in response"));
  auto entries = json::read_string_list_text(*slice);
  if (!entries) return fail(AppError::validation("Failed to parse tags: " + entries.error().to_string()));

  std::vector<std::string> tags;
  for (auto& entry : *entries) {
    // Only kept entries count toward the cap, so blanks don't use it up; max_tags 0 gives an empty
    // list.
    if (tags.size() >= max_tags) break;
    // Trimming is only the test; a kept tag keeps its surrounding spaces.
    if (text::trim(entry).empty()) continue;
    tags.push_back(std::move(entry));
  }
  return tags;
}

Result<model::FolderSuggestion> parse_folder_response(std::string_view answer, const FolderPaths& paths) {
  const auto slice = bracketed(answer, '{', '}');
  if (!slice) return fail(AppError::validation("No JSON object found in response"));
  auto read = json::read_text<AiFolderResponse>(*slice);
  if (!read)
    return fail(AppError::validation("Failed to parse folder suggestion: " + read.error().to_string()));
  AiFolderResponse& response = *read;

  model::FolderSuggestion s;
  s.reason = std::move(response.reason);
  // Only the exact string "existing" takes this branch; any other type is handled as a new folder.
  if (response.type == "existing") {
    s.suggestion_type = "existing";
    if (const std::string* id = id_of_path(paths, response.path)) {
      s.folder_id = *id;
      s.folder_path = std::move(response.path);
      return s;
    }
    // Every folder that contains the answer's path, or is contained in it, qualifies; one that
    // differs only in case is the best of them, so it is taken over a mere ancestor.
    const std::string wanted = text::to_lower(response.path);
    // The first containment match is held, but a later case-only match replaces it. For wanted
    // "tech" with paths "Work / Tech" then "Tech", "Work / Tech" is held until "Tech" matches
    // exactly.
    const std::pair<std::string, std::string>* loose = nullptr;
    for (const auto& entry : paths) {
      const std::string lowered = text::to_lower(entry.second);
      if (lowered == wanted) {
        loose = &entry;
        break;
      }
      if (!loose &&
          (lowered.find(wanted) != std::string::npos || wanted.find(lowered) != std::string::npos)) {
        loose = &entry;
      }
    }
    if (loose) {
      s.folder_id = loose->first;
      s.folder_path = loose->second;
      return s;
    }
    // No folder fits, so the answered path is kept as a new folder named after its last segment,
    // with no parent_id.
    s.suggestion_type = "new";
    s.new_folder_name = last_segment(response.path);
    s.folder_path = std::move(response.path);
    return s;
  }

  s.suggestion_type = "new";
  s.new_folder_name =
      response.new_folder_name ? std::move(*response.new_folder_name) : last_segment(response.path);
  // The parent is set only when the whole prefix before the last " / " is an existing path;
  // root-level or unknown parents leave parent_id empty.
  if (const auto at = response.path.rfind(kPathSeparator); at != std::string::npos) {
    if (const std::string* parent = id_of_path(paths, std::string_view(response.path).substr(0, at))) {
      s.parent_id = *parent;
    }
  }
  s.folder_path = std::move(response.path);
  return s;
}

std::string clean_summary_response(std::string_view answer) {
  std::string_view s = text::trim(answer);
  // Each strip runs once, in this order. "'Hi'" inside double quotes becomes Hi, but '"Hi"' keeps
  // its double quotes, because they were stripped before the apostrophes.
  s = strip_char(s, '"');
  s = strip_char(s, '\'');
  s = strip_char(s, '`');
  return std::string(text::trim(s));
}

}  // namespace quorvelline::host::ai
