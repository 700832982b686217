#pragma once

// Prompts of the folder proposals and the reading of the model's answers. All plain functions;
// only the two phase parsers write a log line when they fail.

#include <string>
#include <string_view>
#include <vector>

#include "core/ai/organize_records.h"
#include "core/model/error.h"

namespace quorvelline::ai {

// English when the locale's first two bytes are "en" (lowercase); Chinese for anything else.
bool is_english_locale(std::string_view locale);

std::string_view build_system_prompt(std::string_view locale);
std::string_view build_phase1_system_prompt(std::string_view locale);
std::string_view build_phase2_system_prompt(std::string_view locale);

// Values go in as they are: nothing is escaped, trimmed or shortened.
std::string build_user_prompt(const std::vector<BookmarkForAnalysis>& bookmarks, std::string_view locale);
std::string build_phase1_user_prompt(const std::vector<BookmarkBrief>& bookmarks, std::string_view locale);
std::string build_phase2_user_prompt(const Phase2Input& input, std::string_view locale);

// The JSON text inside an answer: a ```json fence, else any fence (after its first line), else the
// span from the first "{" to the last "}", else the whole text trimmed. Never fails.
std::string extract_json_block(std::string_view answer);

// Failure: "解析 AI 响应失败: <reader's message>. 原始内容: <extracted text>".
Result<OrganizeResult> parse_ai_response(std::string_view answer);
// Failure: "解析 AI 响应失败: <reader's message>", the extracted text going to the log only.
Result<Phase1Result> parse_phase1_response(std::string_view answer);
Result<Phase2Result> parse_phase2_response(std::string_view answer);

// The host part of a URL ("https://a.b:8080/x" -> "a.b"); "unknown" when there is none.
std::string extract_domain(std::string_view url);

// The number of characters (code points) of UTF-8 text, counted by their lead bytes.
std::size_t utf8_length(std::string_view text);
// The first `count` characters, never cut inside a character.
std::string_view utf8_head(std::string_view text, std::size_t count);

}  // namespace quorvelline::ai
