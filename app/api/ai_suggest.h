#pragma once

// Title and tag suggestions from the configured chat-completions service.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app/http/router.h"
#include "core/ai/ai_config.h"
#include "core/model/records.h"

namespace quorvelline::http {
struct AiServices;
}

namespace quorvelline::api {

// Both block on the chat call: their routes run off the server's I/O threads.
http::Response generate_title_handler(const http::RouteInput& in);
http::Response suggest_tags_handler(const http::RouteInput& in);

// Failures are the text the route answers as VALIDATION_ERROR.
template <class T>
using Suggestion = tl::expected<T, std::string>;

Suggestion<std::string> generate_title(const http::AiServices& services, const ai::AiConfig& config,
                                       std::string_view language, std::string_view url,
                                       const std::optional<std::string>& current_title);

Suggestion<std::vector<std::string>> suggest_tags(
    const http::AiServices& services, const ai::AiConfig& config, const model::AiTagsConfig& tags_config,
    const std::vector<std::string>& existing_tags, std::string_view title, std::string_view url,
    const std::optional<std::string>& description, std::string_view language_code);

// "zh" or "en": "chinese" and "english" choose; any other setting follows the client's locale,
// and a client that sends none gets Chinese.
std::string tags_language_code(std::string_view language, const std::optional<std::string>& locale);

// Any code other than "zh" gives the English texts.
std::string build_tags_system_prompt(std::string_view code, std::uint8_t max_tags, bool only_existing_tags,
                                     const std::vector<std::string>& existing_tags);
std::string build_tags_user_prompt(std::string_view title, std::string_view url,
                                   const std::optional<std::string>& description, std::string_view code);

// The JSON array from the first "[" to the last "]" of the answer; blank entries are skipped and at
// most max_tags are kept, untrimmed.
Suggestion<std::vector<std::string>> parse_tags_response(std::string_view answer, std::uint8_t max_tags);

// The answer without surrounding white space and double quotation marks.
std::string clean_title(std::string_view answer);

}  // namespace quorvelline::api
