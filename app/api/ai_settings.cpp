/*
 * HTTP handlers that read and write the AI settings store. ai_services finds the store through the
 * process state, and every handler calls it before touching settings. The whole-config pair goes
 * through ai::get_config and ai::set_config. Two templates serve the four feature sections, each
 * reading or replacing one named section as its record type. Failures go out through error_answer
 * and successes as JSON.
 */
#include "app/api/ai_settings.h"

#include <nlohmann/json.hpp>

#include "app/api/frame.h"
#include "app/http/ai_services.h"
#include "app/http/body.h"
#include "core/ai/ai_config.h"
#include "core/ai/settings_image.h"
#include "core/model/json_forms.h"

namespace quorvelline::api {
namespace {

// An absent section answers the record's defaults, so a fresh store returns AiTagsConfig{} as
// JSON. A section that is present but fails to read answers VALIDATION_ERROR with the reader's
// message.
template <class R>
http::Response get_section(const http::RouteInput& in, const char* key) {
  auto services = ai_services(in.state);
  if (!services) return error_answer(services.error());
  auto section = (*services)->settings->get(key);
  if (!section) return json_answer(model::to_json(R{}));
  // Unlike the suggestion routes, a section that does not read is shown, not papered over.
  auto record = json::read_value<R>(*section);
  if (!record) return error_answer(AppError::validation(record.error().message));
  return json_answer(model::to_json(*record));
}

template <class R>
http::Response set_section(const http::RouteInput& in, const char* key) {
  // The body is read first, so a malformed body is answered before the store is even looked for.
  auto record = http::read_json_body<R>(in.body);
  if (!record) return std::move(record.error());
  auto services = ai_services(in.state);
  if (!services) return error_answer(services.error());
  // The file keeps each section's members sorted by name, which the plain json value does.
  nlohmann::json value(model::to_json(*record));
  if (auto saved = ai::save_section(*(*services)->settings, key, std::move(value)); !saved)
    return error_answer(saved.error());
  // The answer is the record as read from the body, not a fresh read of the stored section.
  return json_answer(model::to_json(*record));
}

}  // namespace

Result<http::AiServices*> ai_services(const http::ApiState& state) {
  // Each link of the chain is checked, so a process without an app handle, without AI services or
  // without a settings store gets the same validation error.
  if (!state.app_handle || !state.app_handle->ai || !state.app_handle->ai->settings)
    return fail(
        AppError::validation(std::string(ai::kOpenStoreFailed) + "no AI settings store in this process"));
  // A borrowed pointer: the services stay owned by the app handle.
  return state.app_handle->ai.get();
}

http::Response get_ai_config_handler(const http::RouteInput& in) {
  auto services = ai_services(in.state);
  if (!services) return error_answer(services.error());
  auto config = ai::get_config(*(*services)->settings);
  if (!config) return error_answer(config.error());
  return http::json_response(200, ai::to_json_text(*config));
}

http::Response set_ai_config_handler(const http::RouteInput& in) {
  auto config = http::read_json_body<ai::AiConfig>(in.body);
  if (!config) return std::move(config.error());
  auto services = ai_services(in.state);
  if (!services) return error_answer(services.error());
  if (auto saved = ai::set_config(*(*services)->settings, *config); !saved)
    return error_answer(saved.error());
  // Echoes the config as parsed from the body.
  return http::json_response(200, ai::to_json_text(*config));
}

http::Response get_ai_tags_config_handler(const http::RouteInput& in) {
  return get_section<model::AiTagsConfig>(in, ai::kAiTagsConfigSection);
}
http::Response set_ai_tags_config_handler(const http::RouteInput& in) {
  return set_section<model::AiTagsConfig>(in, ai::kAiTagsConfigSection);
}
http::Response get_ai_summary_config_handler(const http::RouteInput& in) {
  return get_section<model::AiSummaryConfig>(in, ai::kAiSummaryConfigSection);
}
http::Response set_ai_summary_config_handler(const http::RouteInput& in) {
  return set_section<model::AiSummaryConfig>(in, ai::kAiSummaryConfigSection);
}
http::Response get_ai_folder_config_handler(const http::RouteInput& in) {
  return get_section<model::AiFolderConfig>(in, ai::kAiFolderConfigSection);
}
http::Response set_ai_folder_config_handler(const http::RouteInput& in) {
  return set_section<model::AiFolderConfig>(in, ai::kAiFolderConfigSection);
}
http::Response get_ai_title_config_handler(const http::RouteInput& in) {
  return get_section<model::AiTitleConfig>(in, ai::kAiTitleConfigSection);
}
http::Response set_ai_title_config_handler(const http::RouteInput& in) {
  return set_section<model::AiTitleConfig>(in, ai::kAiTitleConfigSection);
}

}  // namespace quorvelline::api
