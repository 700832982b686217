/*
 * Converts AiConfig to and from JSON: to_value builds a plain object, to_json_text writes through
 * the record table below, and read_ai_config reads through that same table.
 */
#include "core/ai/ai_config.h"

#include <nlohmann/json.hpp>

#include "core/json/writer.h"

namespace quorvelline::ai {

nlohmann::json to_value(const AiConfig& config) {
  return nlohmann::json{
      {"apiKey", config.api_key}, {"apiUrl", config.api_url}, {"modelName", config.model_name}};
}

std::string to_json_text(const AiConfig& config) {
  // ordered_json keeps the table's member order apiUrl, apiKey, modelName, where plain json would
  // sort the keys.
  nlohmann::ordered_json j;
  json::write_record(config, j);
  return json::dump_compact(j);
}

Result<AiConfig> read_ai_config(const nlohmann::json& value) {
  auto read = json::read_value<AiConfig>(value);
  // The reader's message is kept; only its error kind becomes a validation error.
  if (!read) return fail(AppError::validation(read.error().message));
  return std::move(*read);
}

}  // namespace quorvelline::ai

namespace quorvelline::json {

const RecordTable<ai::AiConfig>& RecordTraits<ai::AiConfig>::table() {
  using R = ai::AiConfig;
  static const RecordTable<R> t{
      "AiConfig",
      {member("apiUrl", &R::api_url), member("apiKey", &R::api_key), member("modelName", &R::model_name)}};
  return t;
}

}  // namespace quorvelline::json
