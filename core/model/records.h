#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvelline::model {

using OptString = std::optional<std::string>;

struct Tag {
  std::string id;
  std::string name;
  OptString color;
  std::string created_at;
  bool operator==(const Tag&) const = default;
};

struct TagInfo {
  std::string id;
  std::string name;
  OptString color;
  std::int32_t count = 0;
  bool operator==(const TagInfo&) const = default;
};

// A bookmark or a folder; the space it lives in is a column of the row only.
struct Bookmark {
  std::string id;
  OptString parent_id;
  std::string title;
  OptString url;
  OptString description;
  std::vector<Tag> tags;
  OptString favicon;
  OptString screenshot;
  OptString chrome_id;
  std::optional<std::int64_t> add_date;
  bool is_folder = false;
  bool is_favorite = false;
  std::int32_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Bookmark&) const = default;
};

struct BookmarkWithChildren : Bookmark {
  std::vector<BookmarkWithChildren> children;
};

struct Space {
  std::string id;
  std::string name;
  OptString icon;
  OptString color;
  bool is_default = false;
  std::int32_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Space&) const = default;
};

struct PathItem {
  std::string id;
  std::string title;
  bool operator==(const PathItem&) const = default;
};

// Inputs of the shared operations. Absent and null are the same; an empty text or list is present.
struct CreateBookmarkRequest {
  OptString parent_id;
  std::string title;
  OptString url;
  OptString description;
  std::optional<std::vector<std::string>> tags;
  OptString favicon;
  OptString screenshot;
  OptString chrome_id;
  std::optional<std::int64_t> add_date;
  bool is_folder = false;
  std::optional<std::int32_t> sort_order;
};

struct UpdateBookmarkRequest {
  OptString title;
  OptString url;
  OptString description;
  std::optional<std::vector<std::string>> tags;
  OptString favicon;
  OptString screenshot;
  std::optional<std::int32_t> sort_order;
};

struct MoveBookmarkRequest {
  OptString new_parent_id;
  std::optional<std::int32_t> new_sort_order;
};

struct CreateSpaceRequest {
  std::string name;
  OptString icon;
  OptString color;
};

struct UpdateSpaceRequest {
  OptString name;
  OptString icon;
  OptString color;
  std::optional<std::int32_t> sort_order;
};

struct UpdateTagRequest {
  OptString name;
  OptString color;
};

struct SearchParams {
  std::string query;
  std::optional<bool> include_folders;
  OptString parent_id;
  std::optional<std::int32_t> limit;
  std::optional<std::int32_t> offset;
};

// AI feature settings; the defaults are what a reader uses when a section is absent.
struct AiTagsConfig {
  bool enabled = false;
  std::uint8_t max_tags = 3;
  bool only_existing_tags = false;
  std::string language = "system";
  bool operator==(const AiTagsConfig&) const = default;
};

struct AiTitleConfig {
  bool enabled = false;
  bool auto_generate = false;
  std::string language = "system";
  bool operator==(const AiTitleConfig&) const = default;
};

struct AiSummaryConfig {
  bool auto_generate = false;
  std::string language = "system";
  bool operator==(const AiSummaryConfig&) const = default;
};

struct AiFolderConfig {
  bool enabled = false;
  std::string language = "system";
  bool operator==(const AiFolderConfig&) const = default;
};

// One folder of a space as the browser extension sees it.
struct FolderInfo {
  std::string id;
  OptString parent_id;
  std::string title;
  std::int32_t sort_order = 0;
  bool operator==(const FolderInfo&) const = default;
};

// The AI's folder proposal for a bookmark; suggestion_type is "existing" or "new".
struct FolderSuggestion {
  std::string suggestion_type;
  OptString folder_id;
  std::string folder_path;
  OptString new_folder_name;
  OptString parent_id;
  OptString reason;
  bool operator==(const FolderSuggestion&) const = default;
};

}  // namespace quorvelline::model
