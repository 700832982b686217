#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/records.h"
#include "host/ai/answers.h"

namespace quorvelline::host::ai {

// "zh" or "en": "chinese" and "english" decide; any other setting follows a browser locale
// that starts with "zh".
std::string determine_locale(std::string_view language, const model::OptString& browser_locale);

// Each builder writes the Chinese text for locale "zh" and the English text for any other.
// Lines are joined by "\n", with none after the last.

// The existing names are listed only when config.only_existing_tags is on.
std::string build_system_prompt(std::string_view locale, const model::AiTagsConfig& config,
                                const std::vector<std::string>& existing_tags);
// A present description adds its line, also when empty.
std::string build_user_prompt(std::string_view title, std::string_view url,
                              const model::OptString& description, std::string_view locale);
std::string build_folder_user_prompt(std::string_view title, std::string_view url,
                                     const model::OptString& description, std::string_view locale);
// Lists every folder path as one compact JSON array.
std::string build_folder_system_prompt(std::string_view locale, const FolderPaths& folder_paths);
std::string build_summary_system_prompt(std::string_view locale);
// The description is added only when it holds more than 10 bytes once trimmed.
std::string build_summary_user_prompt(std::string_view title, std::string_view url,
                                      const model::OptString& description, std::string_view locale);

}  // namespace quorvelline::host::ai
