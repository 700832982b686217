/*
 * Builds the per-process AI services: a settings image over ai_config.json in the data directory,
 * with the given credential store moved into it, plus the libcurl transport.
 */
#include "app/http/ai_services.h"

#include "core/ai/settings_image.h"

namespace quorvelline::http {

std::shared_ptr<AiServices> make_ai_services(const std::filesystem::path& data_dir,
                                             std::shared_ptr<secrets::CredentialStore> credentials) {
  auto services = std::make_shared<AiServices>();
  services->settings =
      std::make_shared<ai::AiSettingsImage>(data_dir / kAiSettingsFileName, std::move(credentials));
  // chat_timeouts and retry_sleep keep their defaults; an empty retry_sleep means real sleeping.
  services->transport = net::make_curl_transport();
  return services;
}

}  // namespace quorvelline::http
