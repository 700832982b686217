#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ai/ai_config.h"
#include "core/model/error.h"
#include "core/secrets/credential_store.h"

namespace quorvelline::ai {

// The desktop application's copy of ai_config.json: one per process, shared by the HTTP routes,
// the IPC commands and AI organisation. Loaded at first use; a missing, unreadable or non-object
// file counts as empty, but only a missing or blank one is written over: a save refuses a file it
// cannot read. Saving writes the file pretty (sorted members, two-space indent, no
// final line feed), atomically and 0600. Before each save the file is read again and only the
// sections this process changed since its last successful save are replaced, so sections the
// native host wrote meanwhile survive. Thread-safe.
class AiSettingsImage {
 public:
  AiSettingsImage(std::filesystem::path file, std::shared_ptr<secrets::CredentialStore> credentials);

  const std::filesystem::path& path() const { return path_; }
  secrets::CredentialStore& credentials() { return *credentials_; }

  // Copy of a top-level member; nothing when absent.
  std::optional<nlohmann::json> get(std::string_view key);
  // Replaces a top-level member in memory and marks it for the next save.
  void set(std::string_view key, nlohmann::json value);
  // Writes the file. The error's message is the store's own text (no prefix); on failure the
  // changed sections stay pending and in memory.
  Result<void> save();

 private:
  void load_locked();
  Result<void> save_locked();

  std::filesystem::path path_;
  std::shared_ptr<secrets::CredentialStore> credentials_;
  std::mutex mutex_;
  bool loaded_ = false;
  nlohmann::json image_ = nlohmann::json::object();
  std::set<std::string, std::less<>> pending_;
};

// Prefixes of the settings store's failures as the desktop side words them.
inline constexpr char kOpenStoreFailed[] = "Failed to open store: ";
inline constexpr char kSaveStoreFailed[] = "Failed to save store: ";

// The AI service settings with the key from the credential store. Section absent: the defaults.
// Section unreadable: VALIDATION_ERROR with the reader's message. A key still in the section
// (its move into the credential store failed before) is moved again; while that keeps failing
// the section's key is used. Credential store read failure: its error.
Result<AiConfig> get_config(AiSettingsImage& image);

// Puts the key into the credential store (an empty key removes the entry), then stores the
// section with an empty apiKey and saves. Failures: the credential store's error, or
// "Failed to save store: " + the store's text.
Result<void> set_config(AiSettingsImage& image, const AiConfig& config);

// set + save for one section; failure "Failed to save store: " + the store's text.
Result<void> save_section(AiSettingsImage& image, std::string_view key, nlohmann::json value);

}  // namespace quorvelline::ai
