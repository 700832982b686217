/*
 * Implements CredentialStore in memory behind one mutex, so test threads may share it. The
 * fail_*_with switches and write_count let tests steer and inspect a store.
 */
#include "core/secrets/memory_credential_store.h"

namespace quorvelline::secrets {

Result<std::optional<std::string>> MemoryCredentialStore::get_key() {
  std::lock_guard lock(mutex_);
  if (!read_error_.empty()) return fail(AppError::validation(read_error_));
  return key_;
}

Result<void> MemoryCredentialStore::set_key(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!write_error_.empty()) return fail(AppError::validation(write_error_));
  // Counted only once the write is allowed, so a refused write leaves write_count unchanged.
  ++writes_;
  if (key.empty()) {
    key_.reset();
  } else {
    key_ = std::string(key);
  }
  return {};
}

void MemoryCredentialStore::fail_reads_with(std::string message) {
  std::lock_guard lock(mutex_);
  read_error_ = std::move(message);
}

void MemoryCredentialStore::fail_writes_with(std::string message) {
  std::lock_guard lock(mutex_);
  write_error_ = std::move(message);
}

int MemoryCredentialStore::write_count() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace quorvelline::secrets
