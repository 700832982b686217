#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/records.h"

namespace quorvelline::host {

// The one answer to a readable request: success, message and at most one data member.
// Build it only through respond::*; the request loop relies on `bookmark` being present
// only after a saved bookmark.
struct NativeResponse {
  bool success = false;
  std::string message;
  std::optional<model::Bookmark> bookmark;
  std::optional<bool> exists;
  std::optional<std::vector<model::FolderInfo>> folders;
  std::optional<std::vector<model::TagInfo>> tags;
  std::optional<std::vector<model::Space>> spaces;
  std::optional<model::AiTagsConfig> ai_tags_config;
  std::optional<std::vector<std::string>> suggested_tags;
  std::optional<model::AiSummaryConfig> ai_summary_config;
  std::optional<std::string> suggested_summary;
  std::optional<model::AiFolderConfig> ai_folder_config;
  std::optional<model::FolderSuggestion> suggested_folder;
  std::optional<model::FolderInfo> created_folder;
  std::optional<model::AiTitleConfig> ai_title_config;
  std::optional<std::string> generated_title;
  std::optional<bool> is_dev;
};

// The constructors of every response; each sets success, message and at most one member.
// They live in their own namespace because their names are those of the members they fill.
namespace respond {
NativeResponse ping_response(bool is_dev);
NativeResponse success(const std::string& message);
NativeResponse success_with_bookmark(const std::string& message, model::Bookmark bookmark);
NativeResponse error(const std::string& message);
NativeResponse url_exists_error();
NativeResponse url_check(bool exists);
NativeResponse spaces(std::vector<model::Space> spaces);
NativeResponse folders(std::vector<model::FolderInfo> folders);
NativeResponse tags(std::vector<model::TagInfo> tags);
NativeResponse folder_created(model::FolderInfo folder);
NativeResponse ai_tags_config(model::AiTagsConfig config);
NativeResponse ai_summary_config(model::AiSummaryConfig config);
NativeResponse ai_folder_config(model::AiFolderConfig config);
NativeResponse ai_title_config(model::AiTitleConfig config);
NativeResponse suggested_tags(std::vector<std::string> tags);
NativeResponse suggested_summary(std::string summary);
NativeResponse suggested_folder(model::FolderSuggestion suggestion);
NativeResponse generated_title(std::string title);
}  // namespace respond

// Compact JSON, members in the fixed order, absent members left out.
std::string response_to_json(const NativeResponse& response);

// The constructors of every response; each sets success, message and at most one member.
// They live in their own namespace because their names are those of the members they fill.
namespace respond {
NativeResponse ping_response(bool is_dev);
NativeResponse success(const std::string& message);
NativeResponse success_with_bookmark(const std::string& message, model::Bookmark bookmark);
NativeResponse error(const std::string& message);
NativeResponse url_exists_error();
NativeResponse url_check(bool exists);
NativeResponse spaces(std::vector<model::Space> spaces);
NativeResponse folders(std::vector<model::FolderInfo> folders);
NativeResponse tags(std::vector<model::TagInfo> tags);
NativeResponse folder_created(model::FolderInfo folder);
NativeResponse ai_tags_config(model::AiTagsConfig config);
NativeResponse ai_summary_config(model::AiSummaryConfig config);
NativeResponse ai_folder_config(model::AiFolderConfig config);
NativeResponse ai_title_config(model::AiTitleConfig config);
NativeResponse suggested_tags(std::vector<std::string> tags);
NativeResponse suggested_summary(std::string summary);
NativeResponse suggested_folder(model::FolderSuggestion suggestion);
NativeResponse generated_title(std::string title);
}  // namespace respond

// Compact JSON of the two host-only records; every key is written, absent values as null.
std::string folder_info_to_json(const model::FolderInfo& folder);
std::string folder_suggestion_to_json(const model::FolderSuggestion& suggestion);

}  // namespace quorvelline::host
