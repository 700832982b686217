#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"
#include "host/ai/chat_client.h"

namespace quorvelline::host::ai {

// The four suggestions: two prompts, one exchange, the answer turned into the result. The caller
// has checked that the service is configured and whether the feature is on; errors are the
// exchange's or the answer parser's, unchanged.

// existing_tags is written into the prompt only when config.only_existing_tags is on.
Result<std::vector<std::string>> suggest_tags(const ChatClient& chat, const AiConfig& ai,
                                              const model::AiTagsConfig& config, std::string_view title,
                                              std::string_view url, const model::OptString& description,
                                              const model::OptString& browser_locale,
                                              const std::vector<std::string>& existing_tags);

// The title settings' language picks the prompt; the browser locale plays no part. An absent or
// empty current title asks for a title from the URL alone.
Result<std::string> generate_title(const ChatClient& chat, const AiConfig& ai,
                                   const model::AiTitleConfig& config, std::string_view url,
                                   const model::OptString& current_title);

Result<model::FolderSuggestion> suggest_folder(const ChatClient& chat, const AiConfig& ai,
                                               const model::AiFolderConfig& config, std::string_view title,
                                               std::string_view url, const model::OptString& description,
                                               const model::OptString& browser_locale,
                                               const std::vector<model::FolderInfo>& folders);

Result<std::string> suggest_summary(const ChatClient& chat, const AiConfig& ai,
                                    const model::AiSummaryConfig& config, std::string_view title,
                                    std::string_view url, const model::OptString& description,
                                    const model::OptString& browser_locale);

// The generated title without surrounding white space and double quotes.
std::string clean_title_response(std::string_view answer);

}  // namespace quorvelline::host::ai
