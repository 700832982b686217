#pragma once

#include <filesystem>
#include <memory>

#include "core/net/http_transport.h"
#include "core/net/retry.h"

namespace quorvelline::ai {
class AiSettingsImage;
}
namespace quorvelline::secrets {
class CredentialStore;
}

namespace quorvelline::http {

// The AI plumbing of the running application, one of each per process: the image of ai_config.json
// (which holds the credential store of the service key) and the chat transport.
struct AiServices {
  std::shared_ptr<ai::AiSettingsImage> settings;
  std::shared_ptr<net::HttpTransport> transport;
  net::Timeouts chat_timeouts;
  // How back-off waits are spent; empty sleeps for real.
  net::Sleeper retry_sleep;
};

inline constexpr char kAiSettingsFileName[] = "ai_config.json";

// DATA_DIR/ai_config.json over the given credential store, with the libcurl transport.
std::shared_ptr<AiServices> make_ai_services(const std::filesystem::path& data_dir,
                                             std::shared_ptr<secrets::CredentialStore> credentials);

}  // namespace quorvelline::http
