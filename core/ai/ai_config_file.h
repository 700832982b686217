#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/ai/ai_config.h"
#include "core/json/record.h"
#include "core/model/error.h"
#include "core/model/records.h"
#include "core/secrets/credential_store.h"

namespace quorvelline::ai {

// ai_config.json as the native host sees it: each section optional (null counts as absent),
// other top-level members ignored.
struct AiConfigFile {
  std::optional<AiConfig> ai_config;
  std::optional<model::AiTagsConfig> ai_tags_config;
  std::optional<model::AiSummaryConfig> ai_summary_config;
  std::optional<model::AiFolderConfig> ai_folder_config;
  std::optional<model::AiTitleConfig> ai_title_config;
  bool operator==(const AiConfigFile&) const = default;
};

// The native host's access to ai_config.json: no copy is kept, every call reads the file anew and
// every setter rewrites it. Not thread-safe (the host serves one request at a time). Errors are
// VALIDATION_ERROR with these messages:
//   "Failed to read config file: " + system text      (exists but unreadable, or not UTF-8)
//   "Failed to parse config file: " + reader's text   (with line and column)
//   "Failed to create config dir: " + system text
//   "Failed to write config file: " + system text
class AiConfigFileAccess {
 public:
  AiConfigFileAccess(std::filesystem::path file, std::shared_ptr<secrets::CredentialStore> credentials);

  // A missing file reads as all sections absent. A key found in the file is moved into the
  // credential store and the file rewritten without it; the record returned keeps the key.
  Result<AiConfigFile> read_config_file();
  // Sections in the order ai_config, ai_tags_config, ai_summary_config, ai_folder_config,
  // ai_title_config, members in record order, apiKey always "", pretty with two-space indent.
  Result<void> write_config_file(const AiConfigFile& file);

  // Section or defaults. The key comes from the credential store when the section holds none;
  // a missing entry or a store that refuses gives "".
  Result<AiConfig> get_ai_config();
  Result<model::AiTagsConfig> get_ai_tags_config();
  Result<model::AiTitleConfig> get_ai_title_config();
  Result<model::AiFolderConfig> get_ai_folder_config();
  Result<model::AiSummaryConfig> get_ai_summary_config();

  // Replace one section and rewrite the file. A file that does not read is left as it is and its
  // read error answered, unless it is empty or blank, which counts as no sections. A key
  // that the credential store refused stays in the file, so it is not lost.
  Result<void> set_ai_tags_config(const model::AiTagsConfig& config);
  Result<void> set_ai_folder_config(const model::AiFolderConfig& config);
  Result<void> set_ai_summary_config(const model::AiSummaryConfig& config);

 private:
  // key_stays_in_file: the file holds a key that the credential store refused to take.
  Result<AiConfigFile> read_moving_key(bool& key_stays_in_file);
  Result<void> write(const AiConfigFile& file, bool keep_key);
  template <class Section>
  Result<void> set_section(std::optional<Section> AiConfigFile::*section, const Section& config);

  std::filesystem::path path_;
  std::shared_ptr<secrets::CredentialStore> credentials_;
};

}  // namespace quorvelline::ai

namespace quorvelline::json {
template <>
struct RecordTraits<ai::AiConfigFile> {
  static const RecordTable<ai::AiConfigFile>& table();
};
}  // namespace quorvelline::json
