/*
 * Connects the command layer to the process's AI services. ai_services_of is the single gate that
 * checks the services and their settings store exist. The read, write and test commands all go
 * through it, and chat_channel_of builds the request channel from the same services.
 */
#include "app/commands/ai_settings.h"

#include "app/http/ai_services.h"
#include "core/ai/settings_image.h"

namespace quorvelline::commands {

Result<http::AiServices*> ai_services_of(const AppContext& app) {
  // Both the services and their settings store must exist; either one missing gives the same
  // validation error.
  if (!app.ai || !app.ai->settings)
    return fail(
        AppError::validation(std::string(ai::kOpenStoreFailed) + "no AI settings store in this process"));
  // The returned pointer does not own the services. It stays valid only as long as `app.ai` holds
  // them.
  return app.ai.get();
}

Result<ai::AiConfig> read_ai_settings(const AppContext& app) {
  auto services = ai_services_of(app);
  if (!services) return fail(services.error());
  return ai::get_config(*(*services)->settings);
}

ai::ChatChannel chat_channel_of(const http::AiServices& services) {
  // The channel keeps a raw pointer to the services' transport, so it must not outlive `services`.
  return ai::ChatChannel{services.transport.get(), services.chat_timeouts, services.retry_sleep};
}

// The command name for reading the settings.
Result<ai::AiConfig> get_ai_config(const AppContext& app) { return read_ai_settings(app); }

Result<void> set_ai_config(const AppContext& app, const ai::AiConfig& config) {
  auto services = ai_services_of(app);
  if (!services) return fail(services.error());
  return ai::set_config(*(*services)->settings, config);
}

Result<ai::TestConnectionResult> test_ai_connection(const AppContext& app) {
  auto config = read_ai_settings(app);
  if (!config) return fail(config.error());
  // read_ai_settings succeeded, so the services exist.
  return ai::test_connection(chat_channel_of(**ai_services_of(app)), *config);
}

}  // namespace quorvelline::commands
