#pragma once

#include <mutex>

#include "core/secrets/credential_store.h"

namespace quorvelline::secrets {

// Keeps the entry in memory; stands in for the platform store in tests. Failures can be switched
// on to act like a store that is missing or refuses access.
class MemoryCredentialStore final : public CredentialStore {
 public:
  MemoryCredentialStore() = default;
  explicit MemoryCredentialStore(std::string key) : key_(std::move(key)) {}

  Result<std::optional<std::string>> get_key() override;
  Result<void> set_key(std::string_view key) override;

  // Non-empty: every later get/set fails with this message.
  void fail_reads_with(std::string message);
  void fail_writes_with(std::string message);
  int write_count() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> key_;
  std::string read_error_;
  std::string write_error_;
  int writes_ = 0;
};

}  // namespace quorvelline::secrets
