/*
 * Builds the JSON forms of the model's records and lists, and declares how request and
 * configuration records map to JSON members. Each hand-written to_json fills an ordered_json
 * member by member, so insertion order is the order clients see, with camelCase keys and null for
 * absent optional values. Lists go through one helper that converts element by element. The AI
 * configuration objects are instead filled by json::write_record. The second half gives one
 * RecordTable per record type: a record name and a list pairing each JSON key with the field it
 * maps to, built on first use.
 */
#include "core/model/json_forms.h"

#include <nlohmann/json.hpp>

namespace quorvelline::model {
namespace {

using nlohmann::ordered_json;

// An absent value yields an explicit null, so the key is present either way.
ordered_json opt(const OptString& s) { return s ? ordered_json(*s) : ordered_json(nullptr); }

template <class T>
ordered_json list(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty vector write as [] instead of null. Each
  // element goes through the to_json overload for its type.
  ordered_json out = ordered_json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

ordered_json to_json(const Tag& tag) {
  ordered_json j = ordered_json::object();
  j["id"] = tag.id;
  j["name"] = tag.name;
  j["color"] = opt(tag.color);
  j["createdAt"] = tag.created_at;
  return j;
}

ordered_json to_json(const TagInfo& info) {
  ordered_json j = ordered_json::object();
  j["id"] = info.id;
  j["name"] = info.name;
  j["color"] = opt(info.color);
  j["count"] = info.count;
  return j;
}

ordered_json to_json(const Bookmark& b) {
  ordered_json j = ordered_json::object();
  j["id"] = b.id;
  j["parentId"] = opt(b.parent_id);
  j["title"] = b.title;
  j["url"] = opt(b.url);
  j["description"] = opt(b.description);
  j["tags"] = list(b.tags);
  j["favicon"] = opt(b.favicon);
  j["screenshot"] = opt(b.screenshot);
  j["chromeId"] = opt(b.chrome_id);
  // Unwrapped inline with the same rule as opt: an absent date becomes null.
  j["addDate"] = b.add_date ? ordered_json(*b.add_date) : ordered_json(nullptr);
  j["isFolder"] = b.is_folder;
  j["isFavorite"] = b.is_favorite;
  j["sortOrder"] = b.sort_order;
  j["createdAt"] = b.created_at;
  j["updatedAt"] = b.updated_at;
  return j;
}

ordered_json to_json(const BookmarkWithChildren& node) {
  // Writes every Bookmark member first, then appends children last, each child through the to_json
  // overload for its element type.
  ordered_json j = to_json(static_cast<const Bookmark&>(node));
  j["children"] = list(node.children);
  return j;
}

ordered_json to_json(const Space& s) {
  ordered_json j = ordered_json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["icon"] = opt(s.icon);
  j["color"] = opt(s.color);
  j["isDefault"] = s.is_default;
  j["sortOrder"] = s.sort_order;
  j["createdAt"] = s.created_at;
  j["updatedAt"] = s.updated_at;
  return j;
}

ordered_json to_json(const PathItem& item) {
  ordered_json j = ordered_json::object();
  j["id"] = item.id;
  j["title"] = item.title;
  return j;
}

ordered_json to_json(const AiTagsConfig& config) {
  ordered_json j;
  json::write_record(config, j);
  return j;
}

ordered_json to_json(const AiTitleConfig& config) {
  ordered_json j;
  json::write_record(config, j);
  return j;
}

ordered_json to_json(const AiSummaryConfig& config) {
  ordered_json j;
  json::write_record(config, j);
  return j;
}

ordered_json to_json(const AiFolderConfig& config) {
  ordered_json j;
  json::write_record(config, j);
  return j;
}

// The same keys in the same order as AppError::to_json_text, but as a value that can sit inside a
// larger answer.
ordered_json to_json(const AppError& error) {
  ordered_json j = ordered_json::object();
  j["code"] = error.code;
  j["message"] = error.message;
  return j;
}

// Whole-list overloads, so a caller can pass a vector where one item would go and get a JSON array
// back.
ordered_json to_json(const std::vector<Tag>& items) { return list(items); }
ordered_json to_json(const std::vector<TagInfo>& items) { return list(items); }
ordered_json to_json(const std::vector<Bookmark>& items) { return list(items); }
ordered_json to_json(const std::vector<BookmarkWithChildren>& items) { return list(items); }
ordered_json to_json(const std::vector<Space>& items) { return list(items); }
ordered_json to_json(const std::vector<PathItem>& items) { return list(items); }

}  // namespace quorvelline::model

namespace quorvelline::json {

using namespace quorvelline::model;

// Each table is a function-local static, initialised once on the first call, even when first calls
// run concurrently, and returned by reference for the rest of the program. The first string is the
// record's name; each member pairs a JSON key with the field it fills.
const RecordTable<CreateBookmarkRequest>& RecordTraits<CreateBookmarkRequest>::table() {
  using R = CreateBookmarkRequest;
  // Only these eleven keys are mapped: a Bookmark's id, isFavorite, createdAt and updatedAt have
  // no place in a create request.
  static const RecordTable<R> t{
      "CreateBookmarkRequest",
      {member("parentId", &R::parent_id), member("title", &R::title), member("url", &R::url),
       member("description", &R::description), member("tags", &R::tags), member("favicon", &R::favicon),
       member("screenshot", &R::screenshot), member("chromeId", &R::chrome_id),
       member("addDate", &R::add_date), member("isFolder", &R::is_folder),
       member("sortOrder", &R::sort_order)}};
  return t;
}

const RecordTable<UpdateBookmarkRequest>& RecordTraits<UpdateBookmarkRequest>::table() {
  using R = UpdateBookmarkRequest;
  // Seven keys: this record has none for parentId, chromeId, addDate or isFolder. A new parent is
  // given through MoveBookmarkRequest instead.
  static const RecordTable<R> t{
      "UpdateBookmarkRequest",
      {member("title", &R::title), member("url", &R::url), member("description", &R::description),
       member("tags", &R::tags), member("favicon", &R::favicon), member("screenshot", &R::screenshot),
       member("sortOrder", &R::sort_order)}};
  return t;
}

const RecordTable<MoveBookmarkRequest>& RecordTraits<MoveBookmarkRequest>::table() {
  using R = MoveBookmarkRequest;
  // Separate from the edit fields: only the target parent and the position.
  static const RecordTable<R> t{
      "MoveBookmarkRequest",
      {member("newParentId", &R::new_parent_id), member("newSortOrder", &R::new_sort_order)}};
  return t;
}

const RecordTable<CreateSpaceRequest>& RecordTraits<CreateSpaceRequest>::table() {
  using R = CreateSpaceRequest;
  static const RecordTable<R> t{
      "CreateSpaceRequest", {member("name", &R::name), member("icon", &R::icon), member("color", &R::color)}};
  return t;
}

const RecordTable<UpdateSpaceRequest>& RecordTraits<UpdateSpaceRequest>::table() {
  using R = UpdateSpaceRequest;
  // Adds sortOrder, which CreateSpaceRequest lacks.
  static const RecordTable<R> t{"UpdateSpaceRequest",
                                {member("name", &R::name), member("icon", &R::icon),
                                 member("color", &R::color), member("sortOrder", &R::sort_order)}};
  return t;
}

const RecordTable<UpdateTagRequest>& RecordTraits<UpdateTagRequest>::table() {
  using R = UpdateTagRequest;
  // Only name and color can be sent.
  static const RecordTable<R> t{"UpdateTagRequest", {member("name", &R::name), member("color", &R::color)}};
  return t;
}

const RecordTable<SearchParams>& RecordTraits<SearchParams>::table() {
  using R = SearchParams;
  static const RecordTable<R> t{
      "SearchParams",
      {member("query", &R::query), member("includeFolders", &R::include_folders),
       member("parentId", &R::parent_id), member("limit", &R::limit), member("offset", &R::offset)}};
  return t;
}

const RecordTable<AiTagsConfig>& RecordTraits<AiTagsConfig>::table() {
  using R = AiTagsConfig;
  static const RecordTable<R> t{
      "AiTagsConfig",
      {member("enabled", &R::enabled), member("maxTags", &R::max_tags),
       member("onlyExistingTags", &R::only_existing_tags), member("language", &R::language)}};
  return t;
}

const RecordTable<AiTitleConfig>& RecordTraits<AiTitleConfig>::table() {
  using R = AiTitleConfig;
  static const RecordTable<R> t{"AiTitleConfig",
                                {member("enabled", &R::enabled), member("autoGenerate", &R::auto_generate),
                                 member("language", &R::language)}};
  return t;
}

const RecordTable<AiSummaryConfig>& RecordTraits<AiSummaryConfig>::table() {
  using R = AiSummaryConfig;
  // Unlike the other three AI records, this one has no enabled key.
  static const RecordTable<R> t{
      "AiSummaryConfig", {member("autoGenerate", &R::auto_generate), member("language", &R::language)}};
  return t;
}

const RecordTable<AiFolderConfig>& RecordTraits<AiFolderConfig>::table() {
  using R = AiFolderConfig;
  static const RecordTable<R> t{"AiFolderConfig",
                                {member("enabled", &R::enabled), member("language", &R::language)}};
  return t;
}

}  // namespace quorvelline::json
