#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/json/record.h"
#include "core/model/error.h"

namespace quorvelline::ai {

// Base address of the hosted chat-completions service used until the user picks another.
inline constexpr char kDefaultApiUrl[] = "https://api.openai.com/v1";
inline constexpr char kDefaultModelName[] = "gpt-4o-mini";

// Section keys of ai_config.json.
inline constexpr char kAiConfigSection[] = "ai_config";
inline constexpr char kAiTagsConfigSection[] = "ai_tags_config";
inline constexpr char kAiSummaryConfigSection[] = "ai_summary_config";
inline constexpr char kAiFolderConfigSection[] = "ai_folder_config";
inline constexpr char kAiTitleConfigSection[] = "ai_title_config";

// The AI service settings. In memory `api_key` holds the key in use; in the file it is always "".
struct AiConfig {
  std::string api_url = kDefaultApiUrl;
  std::string api_key;
  std::string model_name = kDefaultModelName;

  // All three non-empty; blanks count as content.
  bool is_configured() const { return !api_url.empty() && !api_key.empty() && !model_name.empty(); }
  bool operator==(const AiConfig&) const = default;
};

// The value form kept in the settings file: members apiKey, apiUrl, modelName (sorted).
nlohmann::json to_value(const AiConfig& config);
// Compact record form with members apiUrl, apiKey, modelName in this order.
std::string to_json_text(const AiConfig& config);

// Reads an already parsed value: an object with the three string members (others ignored) or
// an array of exactly three strings. Failures are VALIDATION_ERROR with the reader's message,
// e.g. "missing field `modelName`" or "invalid type: null, expected struct AiConfig".
Result<AiConfig> read_ai_config(const nlohmann::json& value);

}  // namespace quorvelline::ai

namespace quorvelline::json {
template <>
struct RecordTraits<ai::AiConfig> {
  static const RecordTable<ai::AiConfig>& table();
};
}  // namespace quorvelline::json
