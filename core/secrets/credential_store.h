#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/model/error.h"

namespace quorvelline::secrets {

// The one credential entry both programs share: the AI service key. Failures are
// VALIDATION_ERROR values whose message is the store's own text; they never contain the key.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The key, or nothing when there is no entry.
  virtual Result<std::optional<std::string>> get_key() = 0;
  // Replaces the entry's key; an empty key removes the entry (removing none is no error).
  virtual Result<void> set_key(std::string_view key) = 0;
};

}  // namespace quorvelline::secrets
