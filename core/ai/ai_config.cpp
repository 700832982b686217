#include "core/ai/ai_config.h"

#include <nlohmann/json.hpp>

#include "core/text/text.h"

namespace quorvelline::ai {
namespace {

// How the reader names a value of the wrong kind.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + text::debug_str(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

AppError invalid_type(const nlohmann::json& found, std::string_view expected) {
  return AppError::validation("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

AppError invalid_length(std::size_t n, std::string_view expected) {
  return AppError::validation("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

}  // namespace

nlohmann::json to_value(const AiConfig& config) {
  return nlohmann::json{
      {"apiKey", config.api_key}, {"apiUrl", config.api_url}, {"modelName", config.model_name}};
}

std::string to_json_text(const AiConfig& config) {
  nlohmann::ordered_json j;
  j["apiUrl"] = config.api_url;
  j["apiKey"] = config.api_key;
  j["modelName"] = config.model_name;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<AiConfig> read_ai_config(const nlohmann::json& value) {
  static constexpr const char* kMembers[] = {"apiUrl", "apiKey", "modelName"};
  AiConfig out;
  std::string* targets[] = {&out.api_url, &out.api_key, &out.model_name};
  if (value.is_array()) {
    // Elements are taken in turn, so a bad element is reported before a wrong length.
    for (std::size_t i = 0; i < 3; ++i) {
      if (i >= value.size()) return fail(invalid_length(value.size(), "struct AiConfig with 3 elements"));
      if (!value[i].is_string()) return fail(invalid_type(value[i], "a string"));
      *targets[i] = value[i].get<std::string>();
    }
    if (value.size() > 3) return fail(invalid_length(value.size(), "fewer elements in array"));
    return out;
  }
  if (!value.is_object()) return fail(invalid_type(value, "struct AiConfig"));
  // Members are visited in the object's order; a missing one is only noticed at the end.
  bool seen[3] = {false, false, false};
  for (const auto& [name, member] : value.items()) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (name != kMembers[i]) continue;
      if (!member.is_string()) return fail(invalid_type(member, "a string"));
      *targets[i] = member.get<std::string>();
      seen[i] = true;
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (!seen[i]) return fail(AppError::validation(std::string("missing field `") + kMembers[i] + "`"));
  }
  return out;
}

}  // namespace quorvelline::ai
