#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "core/model/records.h"

namespace quorvelline::host {

using model::OptString;

// One message of the browser extension; the JSON member `action` picks the variant.
struct SaveBookmark {
  std::string url;
  std::string title;
  OptString favicon;
  OptString parent_id;
  std::optional<std::vector<std::string>> tags;
  OptString description;
  OptString og_image;
  OptString space_id;
};
struct CheckUrl {
  std::string url;
  OptString space_id;
};
struct Ping {};
struct GetSpaces {};
struct GetFolders {
  OptString space_id;
};
struct GetTags {
  OptString space_id;
};
struct GetAiTagsConfig {};
struct SetAiTagsConfig {
  model::AiTagsConfig config;
};
struct SuggestTags {
  std::string title;
  std::string url;
  OptString description;
  OptString space_id;
  OptString browser_locale;
};
struct GetAiSummaryConfig {};
struct SetAiSummaryConfig {
  model::AiSummaryConfig config;
};
struct SuggestSummary {
  std::string title;
  std::string url;
  OptString description;
  OptString browser_locale;
};
struct GetAiFolderConfig {};
struct SetAiFolderConfig {
  model::AiFolderConfig config;
};
struct SuggestFolder {
  std::string title;
  std::string url;
  OptString description;
  OptString space_id;
  OptString browser_locale;
};
struct CreateFolder {
  OptString parent_id;
  std::string title;
  OptString space_id;
};
struct GetAiTitleConfig {};
struct GenerateTitle {
  std::string url;
  OptString current_title;
};

// Alternatives in the order of the action table; index() is the action's number.
using NativeRequest = std::variant<SaveBookmark, CheckUrl, Ping, GetSpaces, GetFolders, GetTags,
                                   GetAiTagsConfig, SetAiTagsConfig, SuggestTags, GetAiSummaryConfig,
                                   SetAiSummaryConfig, SuggestSummary, GetAiFolderConfig, SetAiFolderConfig,
                                   SuggestFolder, CreateFolder, GetAiTitleConfig, GenerateTitle>;

// Reads one frame body; a failure carries the JSON reader's description of the fault.
tl::expected<NativeRequest, std::string> parse_native_request(std::string_view body);

}  // namespace quorvelline::host
