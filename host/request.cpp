/*
 * Turns one frame body from the browser extension into a NativeRequest. read_tagged_text parses
 * the text, finds the "action" member in kActions and returns that position together with the
 * remaining members. read_variant then calls the reader for the alternative at that position
 * through a table built at compile time. Alternatives with fields are read by json::read_value,
 * which uses the RecordTable defined here for that type. Every failure is turned into the error's
 * text.
 */
#include "host/request.h"

#include <nlohmann/json.hpp>

#include "core/json/record.h"
#include "core/json/tagged.h"
#include "core/model/json_forms.h"

namespace quorvelline::json {

// Only declares the table() specialization for each host record with fields; the definitions
// follow. Empty alternatives such as Ping need no table because read_members never reads their
// members.
#define QV_HOST_RECORD_TRAITS(R)                \
  template <>                                   \
  struct RecordTraits<host::R> {                \
    static const RecordTable<host::R>& table(); \
  }

QV_HOST_RECORD_TRAITS(SaveBookmark);
QV_HOST_RECORD_TRAITS(CheckUrl);
QV_HOST_RECORD_TRAITS(GetFolders);
QV_HOST_RECORD_TRAITS(GetTags);
QV_HOST_RECORD_TRAITS(SetAiTagsConfig);
QV_HOST_RECORD_TRAITS(SuggestTags);
QV_HOST_RECORD_TRAITS(SetAiSummaryConfig);
QV_HOST_RECORD_TRAITS(SuggestSummary);
QV_HOST_RECORD_TRAITS(SetAiFolderConfig);
QV_HOST_RECORD_TRAITS(SuggestFolder);
QV_HOST_RECORD_TRAITS(CreateFolder);
QV_HOST_RECORD_TRAITS(GenerateTitle);

#undef QV_HOST_RECORD_TRAITS

using namespace host;

// Each table is a function-local static, so it is built once on first use. The first string names
// the record in reader errors, and each member() pairs the camelCase key the extension sends with
// its field, e.g. "parentId" fills parent_id.
const RecordTable<SaveBookmark>& RecordTraits<SaveBookmark>::table() {
  static const RecordTable<SaveBookmark> t{
      "variant NativeRequest::SaveBookmark",
      {member("url", &SaveBookmark::url), member("title", &SaveBookmark::title),
       member("favicon", &SaveBookmark::favicon), member("parentId", &SaveBookmark::parent_id),
       member("tags", &SaveBookmark::tags), member("description", &SaveBookmark::description),
       member("ogImage", &SaveBookmark::og_image), member("spaceId", &SaveBookmark::space_id)}};
  return t;
}

const RecordTable<CheckUrl>& RecordTraits<CheckUrl>::table() {
  static const RecordTable<CheckUrl> t{
      "variant NativeRequest::CheckUrl",
      {member("url", &CheckUrl::url), member("spaceId", &CheckUrl::space_id)}};
  return t;
}

const RecordTable<GetFolders>& RecordTraits<GetFolders>::table() {
  static const RecordTable<GetFolders> t{"variant NativeRequest::GetFolders",
                                         {member("spaceId", &GetFolders::space_id)}};
  return t;
}

const RecordTable<GetTags>& RecordTraits<GetTags>::table() {
  static const RecordTable<GetTags> t{"variant NativeRequest::GetTags",
                                      {member("spaceId", &GetTags::space_id)}};
  return t;
}

const RecordTable<SetAiTagsConfig>& RecordTraits<SetAiTagsConfig>::table() {
  static const RecordTable<SetAiTagsConfig> t{"variant NativeRequest::SetAiTagsConfig",
                                              {member("config", &SetAiTagsConfig::config)}};
  return t;
}

const RecordTable<SuggestTags>& RecordTraits<SuggestTags>::table() {
  static const RecordTable<SuggestTags> t{
      "variant NativeRequest::SuggestTags",
      {member("title", &SuggestTags::title), member("url", &SuggestTags::url),
       member("description", &SuggestTags::description), member("spaceId", &SuggestTags::space_id),
       member("browserLocale", &SuggestTags::browser_locale)}};
  return t;
}

const RecordTable<SetAiSummaryConfig>& RecordTraits<SetAiSummaryConfig>::table() {
  static const RecordTable<SetAiSummaryConfig> t{"variant NativeRequest::SetAiSummaryConfig",
                                                 {member("config", &SetAiSummaryConfig::config)}};
  return t;
}

const RecordTable<SuggestSummary>& RecordTraits<SuggestSummary>::table() {
  static const RecordTable<SuggestSummary> t{
      "variant NativeRequest::SuggestSummary",
      {member("title", &SuggestSummary::title), member("url", &SuggestSummary::url),
       member("description", &SuggestSummary::description),
       member("browserLocale", &SuggestSummary::browser_locale)}};
  return t;
}

const RecordTable<SetAiFolderConfig>& RecordTraits<SetAiFolderConfig>::table() {
  static const RecordTable<SetAiFolderConfig> t{"variant NativeRequest::SetAiFolderConfig",
                                                {member("config", &SetAiFolderConfig::config)}};
  return t;
}

const RecordTable<SuggestFolder>& RecordTraits<SuggestFolder>::table() {
  static const RecordTable<SuggestFolder> t{
      "variant NativeRequest::SuggestFolder",
      {member("title", &SuggestFolder::title), member("url", &SuggestFolder::url),
       member("description", &SuggestFolder::description), member("spaceId", &SuggestFolder::space_id),
       member("browserLocale", &SuggestFolder::browser_locale)}};
  return t;
}

const RecordTable<CreateFolder>& RecordTraits<CreateFolder>::table() {
  static const RecordTable<CreateFolder> t{
      "variant NativeRequest::CreateFolder",
      {member("parentId", &CreateFolder::parent_id), member("title", &CreateFolder::title),
       member("spaceId", &CreateFolder::space_id)}};
  return t;
}

const RecordTable<GenerateTitle>& RecordTraits<GenerateTitle>::table() {
  static const RecordTable<GenerateTitle> t{
      "variant NativeRequest::GenerateTitle",
      {member("url", &GenerateTitle::url), member("currentTitle", &GenerateTitle::current_title)}};
  return t;
}

}  // namespace quorvelline::json

namespace quorvelline::host {

namespace {

// Action names in the order of the variants.
const std::vector<std::string_view> kActions = {"saveBookmark",       "checkUrl",           "ping",
                                                "getSpaces",          "getFolders",         "getTags",
                                                "getAiTagsConfig",    "setAiTagsConfig",    "suggestTags",
                                                "getAiSummaryConfig", "setAiSummaryConfig", "suggestSummary",
                                                "getAiFolderConfig",  "setAiFolderConfig",  "suggestFolder",
                                                "createFolder",       "getAiTitleConfig",   "generateTitle"};

// Empty structs return a default instance without looking at entries, so extra members sent with
// e.g. "ping" are not examined by this function.
template <typename T>
tl::expected<NativeRequest, std::string> read_members(const nlohmann::ordered_json& entries) {
  if constexpr (std::is_empty_v<T>) {
    return T{};
  } else {
    auto r = json::read_value<T>(entries);
    // The reader's structured error becomes text, so every failure of parse_native_request has the
    // same string form.
    if (!r) return tl::unexpected(r.error().to_string());
    return std::move(*r);
  }
}

template <std::size_t... I>
tl::expected<NativeRequest, std::string> read_variant(std::size_t index,
                                                      const nlohmann::ordered_json& entries,
                                                      std::index_sequence<I...>) {
  using Reader = tl::expected<NativeRequest, std::string> (*)(const nlohmann::ordered_json&);
  static constexpr Reader readers[] = {&read_members<std::variant_alternative_t<I, NativeRequest>>...};
  // No bounds check here: index comes from the position of the action in kActions, which has one
  // entry per alternative.
  return readers[index](entries);
}

}  // namespace

tl::expected<NativeRequest, std::string> parse_native_request(std::string_view body) {
  // Breaks the build when alternatives are added or removed, so that kActions and this count are
  // revisited together.
  static_assert(std::variant_size_v<NativeRequest> == 18);
  // The last argument only labels the reader's error messages; an unknown or missing action fails
  // here, before any alternative is read.
  auto tagged = json::read_tagged_text(body, "action", kActions, "internally tagged enum NativeRequest");
  if (!tagged) return tl::unexpected(tagged.error().to_string());
  return read_variant(tagged->variant, tagged->entries,
                      std::make_index_sequence<std::variant_size_v<NativeRequest>>{});
}

}  // namespace quorvelline::host
