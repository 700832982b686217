#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/secrets/credential_store.h"

namespace quorvelline::secrets {

// The entry both programs use, in every environment: schema kSchemaName with the attributes
// service=kService and account=kAiKeyAccount.
inline constexpr char kSchemaName[] = "com.quorvelline.app.Credential";
inline constexpr char kService[] = "com.quorvelline.app";
inline constexpr char kAiKeyAccount[] = "ai_api_key";

// Message of every failure caused by a missing session bus or Secret Service.
inline constexpr char kNoCredentialStore[] = "No credential store is available";

// The freedesktop Secret Service through libsecret. Each call runs on a helper thread and gives
// up after `timeout`: a locked keyring may wait on an unlock prompt that nobody answers.
class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string account = kAiKeyAccount,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));

  Result<std::optional<std::string>> get_key() override;
  Result<void> set_key(std::string_view key) override;

 private:
  std::string account_;
  std::chrono::milliseconds timeout_;
};

}  // namespace quorvelline::secrets
