/*
 * Builds the replies to the extension and writes them as compact JSON. Each respond function
 * starts from make, which sets success and message, and fills at most one optional member.
 * response_to_json writes success and message, then each optional member that is present, in a
 * fixed order. FolderInfo and FolderSuggestion get their own to_json here, which writes every key
 * with null for absent strings; the remaining records use model::to_json. All text goes through
 * dump.
 */
#include "host/response.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/model/json_forms.h"

namespace quorvelline::host {

using nlohmann::ordered_json;

namespace {

// An absent string is written as JSON null, so the key is still present; put, by contrast, leaves
// absent members out.
ordered_json opt(const model::OptString& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }

ordered_json to_json(const model::FolderInfo& f) {
  ordered_json j;
  j["id"] = f.id;
  j["parentId"] = opt(f.parent_id);
  j["title"] = f.title;
  j["sortOrder"] = f.sort_order;
  return j;
}

ordered_json to_json(const model::FolderSuggestion& s) {
  ordered_json j;
  j["suggestionType"] = s.suggestion_type;
  j["folderId"] = opt(s.folder_id);
  j["folderPath"] = s.folder_path;
  j["newFolderName"] = opt(s.new_folder_name);
  j["parentId"] = opt(s.parent_id);
  j["reason"] = opt(s.reason);
  return j;
}

// Builds the array element by element so each FolderInfo goes through the local to_json overload
// above.
ordered_json to_json(const std::vector<model::FolderInfo>& items) {
  ordered_json a = ordered_json::array();
  for (const auto& item : items) a.push_back(to_json(item));
  return a;
}

// These overloads let put call to_json the same way for every member type, including plain strings
// and lists of strings.
ordered_json to_json(const std::vector<std::string>& items) { return items; }
ordered_json to_json(const std::string& s) { return s; }
using model::to_json;

// An absent optional leaves the key out entirely. bool is assigned directly because no to_json
// overload here takes it; exists = false still yields "exists":false.
template <typename T>
void put(ordered_json& j, const char* key, const std::optional<T>& value) {
  if (!value) return;
  if constexpr (std::is_same_v<T, bool>) {
    j[key] = *value;
  } else {
    j[key] = to_json(*value);
  }
}

// Indent -1 gives one line without breaks; ensure_ascii false keeps non-ASCII text as UTF-8, and
// replace substitutes U+FFFD for invalid UTF-8 instead of throwing.
std::string dump(const ordered_json& j) {
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

NativeResponse make(bool success, std::string message) {
  NativeResponse r;
  r.success = success;
  r.message = std::move(message);
  return r;
}

}  // namespace

std::string response_to_json(const NativeResponse& r) {
  ordered_json j;
  // ordered_json keeps insertion order, so success and message come first, then the members in the
  // order of the put calls below.
  j["success"] = r.success;
  j["message"] = r.message;
  put(j, "bookmark", r.bookmark);
  put(j, "exists", r.exists);
  put(j, "folders", r.folders);
  put(j, "tags", r.tags);
  put(j, "spaces", r.spaces);
  put(j, "aiTagsConfig", r.ai_tags_config);
  put(j, "suggestedTags", r.suggested_tags);
  put(j, "aiSummaryConfig", r.ai_summary_config);
  put(j, "suggestedSummary", r.suggested_summary);
  put(j, "aiFolderConfig", r.ai_folder_config);
  put(j, "suggestedFolder", r.suggested_folder);
  put(j, "createdFolder", r.created_folder);
  put(j, "aiTitleConfig", r.ai_title_config);
  put(j, "generatedTitle", r.generated_title);
  put(j, "isDev", r.is_dev);
  return dump(j);
}

std::string folder_info_to_json(const model::FolderInfo& folder) { return dump(to_json(folder)); }

std::string folder_suggestion_to_json(const model::FolderSuggestion& suggestion) {
  return dump(to_json(suggestion));
}

namespace respond {

// The only response that sets is_dev.
NativeResponse ping_response(bool is_dev) {
  auto r = make(true, "pong");
  r.is_dev = is_dev;
  return r;
}

NativeResponse success(const std::string& message) { return make(true, message); }

NativeResponse success_with_bookmark(const std::string& message, model::Bookmark bookmark) {
  auto r = make(true, message);
  r.bookmark = std::move(bookmark);
  return r;
}

NativeResponse error(const std::string& message) { return make(false, message); }

// A failure that also sets exists = true, which tells a duplicate URL apart from other errors with
// success false.
NativeResponse url_exists_error() {
  auto r = make(false, "URL already exists");
  r.exists = true;
  return r;
}

// Succeeds either way; exists carries the answer, and the message changes with it.
NativeResponse url_check(bool exists) {
  auto r = make(true, exists ? "URL exists" : "URL not found");
  r.exists = exists;
  return r;
}

NativeResponse spaces(std::vector<model::Space> spaces) {
  auto r = make(true, "Spaces retrieved successfully");
  r.spaces = std::move(spaces);
  return r;
}

NativeResponse folders(std::vector<model::FolderInfo> folders) {
  auto r = make(true, "Folders retrieved successfully");
  r.folders = std::move(folders);
  return r;
}

NativeResponse tags(std::vector<model::TagInfo> tags) {
  auto r = make(true, "Tags retrieved successfully");
  r.tags = std::move(tags);
  return r;
}

NativeResponse folder_created(model::FolderInfo folder) {
  auto r = make(true, "Folder created successfully");
  r.created_folder = std::move(folder);
  return r;
}

NativeResponse ai_tags_config(model::AiTagsConfig config) {
  auto r = make(true, "AI tags config retrieved successfully");
  r.ai_tags_config = std::move(config);
  return r;
}

NativeResponse ai_summary_config(model::AiSummaryConfig config) {
  auto r = make(true, "AI summary config retrieved successfully");
  r.ai_summary_config = std::move(config);
  return r;
}

NativeResponse ai_folder_config(model::AiFolderConfig config) {
  auto r = make(true, "AI folder config retrieved successfully");
  r.ai_folder_config = std::move(config);
  return r;
}

NativeResponse ai_title_config(model::AiTitleConfig config) {
  auto r = make(true, "AI title config retrieved successfully");
  r.ai_title_config = std::move(config);
  return r;
}

NativeResponse suggested_tags(std::vector<std::string> tags) {
  auto r = make(true, "Tags suggested successfully");
  r.suggested_tags = std::move(tags);
  return r;
}

NativeResponse suggested_summary(std::string summary) {
  auto r = make(true, "Summary generated successfully");
  r.suggested_summary = std::move(summary);
  return r;
}

NativeResponse suggested_folder(model::FolderSuggestion suggestion) {
  auto r = make(true, "Folder suggested successfully");
  r.suggested_folder = std::move(suggestion);
  return r;
}

NativeResponse generated_title(std::string title) {
  auto r = make(true, "Title generated successfully");
  r.generated_title = std::move(title);
  return r;
}

}  // namespace respond

}  // namespace quorvelline::host
