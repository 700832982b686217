/*
 * Handles the native host's AI actions, with one overload per request type. The config getters and
 * setters read or save settings through ai.settings and turn the result into a reply or an error
 * message. The tag and folder suggestions first resolve the space and read existing tags or
 * folders from the store, call store_done when one is given, and then load the service config and
 * query the chat client. The summary and title handlers never touch the store.
 */
#include "host/ai/actions.h"

#include <memory>

#include "core/log/logging.h"
#include "core/secrets/secret_service_store.h"
#include "core/store/host_queries.h"
#include "core/store/tags.h"
#include "host/ai/operations.h"
#include "host/dispatcher.h"

namespace quorvelline::host::ai {
namespace {

// The logger name under which store read failures are logged as warnings.
constexpr std::string_view kTarget = "quorvelline_native_host";
constexpr char kNotConfigured[] = "AI is not configured. Please configure API settings first.";

// Builds an error reply from the given prefix followed by the error's own message.
NativeResponse error_with(std::string_view prefix, const AppError& e) {
  return respond::error(std::string(prefix) + e.message);
}

// Turns a failed Result into an error reply carrying its message; otherwise the value is moved
// into the given reply builder.
template <typename T>
NativeResponse reply_or_error(Result<T> r, NativeResponse (*ok)(T)) {
  if (!r) return respond::error(r.error().message);
  return ok(std::move(*r));
}

// Replies with the fixed saved text on success, or with the error's message.
NativeResponse saved_or_error(Result<void> r, const char* saved) {
  if (!r) return respond::error(r.error().message);
  return respond::success(saved);
}

}  // namespace

// Keeps the settings file under app_data_dir, with its credentials in a SecretServiceStore, and
// pairs it with a chat client from make_chat_client.
AiServices make_ai_services(const std::filesystem::path& app_data_dir) {
  return AiServices{quorvelline::ai::AiConfigFileAccess(app_data_dir / kAiConfigFileName,
                                                        std::make_shared<secrets::SecretServiceStore>()),
                    make_chat_client()};
}

NativeResponse handle_ai_action(store::Connection&, AiServices& ai, GetAiTagsConfig) {
  return reply_or_error(ai.settings.get_ai_tags_config(), respond::ai_tags_config);
}

NativeResponse handle_ai_action(store::Connection&, AiServices& ai, SetAiTagsConfig req) {
  return saved_or_error(ai.settings.set_ai_tags_config(req.config), "AI tags config saved");
}

// A disabled tags feature returns an error before any store read or chat call.
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, SuggestTags req,
                                const std::function<void()>& store_done) {
  const std::string space_id = get_space_id_or_default(db, std::move(req.space_id));
  auto config = ai.settings.get_ai_tags_config();
  if (!config) return error_with("Failed to get AI tags config: ", config.error());
  if (!config->enabled) return respond::error("AI tags feature is disabled");

  std::vector<std::string> existing;
  // Existing tags are read only when the config limits suggestions to them. A failed read is
  // logged and the suggestion goes on with an empty list.
  if (config->only_existing_tags) {
    auto tags = store::get_all_tags(db, space_id);
    if (tags) {
      for (auto& t : *tags) existing.push_back(std::move(t.name));
    } else {
      log::logger(kTarget)->warn("Failed to get existing tags: {}", tags.error().message);
    }
  }
  // Called after the last store access and before the settings and chat work.
  if (store_done) store_done();
  auto service = ai.settings.get_ai_config();
  if (!service) return error_with("Failed to get AI config: ", service.error());
  if (!service->is_configured()) return respond::error(kNotConfigured);
  return reply_or_error(suggest_tags(ai.chat, *service, *config, req.title, req.url, req.description,
                                     req.browser_locale, existing),
                        respond::suggested_tags);
}

NativeResponse handle_ai_action(store::Connection&, AiServices& ai, GetAiSummaryConfig) {
  return reply_or_error(ai.settings.get_ai_summary_config(), respond::ai_summary_config);
}

NativeResponse handle_ai_action(store::Connection&, AiServices& ai, SetAiSummaryConfig req) {
  return saved_or_error(ai.settings.set_ai_summary_config(req.config), "AI summary config saved");
}

// Reads the summary config and the service config and needs the service to be configured. This
// path has no feature flag check and no store access.
NativeResponse handle_ai_action(store::Connection&, AiServices& ai, SuggestSummary req) {
  auto config = ai.settings.get_ai_summary_config();
  if (!config) return error_with("Failed to get AI summary config: ", config.error());
  auto service = ai.settings.get_ai_config();
  if (!service) return error_with("Failed to get AI config: ", service.error());
  if (!service->is_configured()) return respond::error(kNotConfigured);
  return reply_or_error(
      suggest_summary(ai.chat, *service, *config, req.title, req.url, req.description, req.browser_locale),
      respond::suggested_summary);
}

NativeResponse handle_ai_action(store::Connection&, AiServices& ai, GetAiFolderConfig) {
  return reply_or_error(ai.settings.get_ai_folder_config(), respond::ai_folder_config);
}

NativeResponse handle_ai_action(store::Connection&, AiServices& ai, SetAiFolderConfig req) {
  return saved_or_error(ai.settings.set_ai_folder_config(req.config), "AI folder config saved");
}

// A disabled folder feature returns an error before the folder list is read.
NativeResponse handle_ai_action(store::Connection& db, AiServices& ai, SuggestFolder req,
                                const std::function<void()>& store_done) {
  const std::string space_id = get_space_id_or_default(db, std::move(req.space_id));
  auto config = ai.settings.get_ai_folder_config();
  if (!config) return error_with("Failed to get AI folder config: ", config.error());
  if (!config->enabled) return respond::error("AI folder suggestion feature is disabled");

  auto folders = store::get_all_folders(db, space_id);
  // A failed folder read is logged and replaced with an empty list, so the suggestion still runs.
  if (!folders) {
    log::logger(kTarget)->warn("Failed to get folders: {}", folders.error().message);
    folders = std::vector<model::FolderInfo>{};
  }
  if (store_done) store_done();
  auto service = ai.settings.get_ai_config();
  if (!service) return error_with("Failed to get AI config: ", service.error());
  if (!service->is_configured()) return respond::error(kNotConfigured);
  return reply_or_error(suggest_folder(ai.chat, *service, *config, req.title, req.url, req.description,
                                       req.browser_locale, *folders),
                        respond::suggested_folder);
}

NativeResponse handle_ai_action(store::Connection&, AiServices& ai, GetAiTitleConfig) {
  return reply_or_error(ai.settings.get_ai_title_config(), respond::ai_title_config);
}

// Checks the service config before the title config, and an unconfigured service gets a message of
// its own rather than kNotConfigured.
NativeResponse handle_ai_action(store::Connection&, AiServices& ai, GenerateTitle req) {
  auto service = ai.settings.get_ai_config();
  if (!service) return error_with("Failed to get AI config: ", service.error());
  if (!service->is_configured()) return respond::error("AI config not valid. Please configure AI API first.");
  auto config = ai.settings.get_ai_title_config();
  if (!config) return error_with("Failed to get title config: ", config.error());
  auto title = generate_title(ai.chat, *service, *config, req.url, req.current_title);
  if (!title) return error_with("Failed to generate title: ", title.error());
  return respond::generated_title(std::move(*title));
}

}  // namespace quorvelline::host::ai
