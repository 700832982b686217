/*
 * Reads and rewrites ai_config.json for the native host, moving any API key found in it into the
 * credential store. Every getter and setter reads the file anew through read_moving_key, which
 * parses the text, hands a non-empty key to the store and, once the store took it, rewrites the
 * file without it. Setters then replace one section and write back, keeping the key in the file
 * only when the store refused it. write lays the sections out in a fixed order and replaces the
 * file atomically.
 */
#include "core/ai/ai_config_file.h"

#include <nlohmann/json.hpp>

#include "core/ai/config_file.h"
#include "core/json/writer.h"
#include "core/model/json_forms.h"
#include "core/net/http_transport.h"

namespace quorvelline::ai {
namespace {

AppError error(std::string_view prefix, const std::string& text) {
  return AppError::validation(std::string(prefix) + text);
}

template <class T>
Result<T> section_or_default(Result<AiConfigFile> file, std::optional<T> AiConfigFile::*section) {
  // A read error passes through unchanged; a missing section gives the section type's defaults.
  if (!file) return fail(file.error());
  return ((*file).*section).value_or(T{});
}

// An empty or blank file: replacing it loses nothing.
bool holds_nothing(const std::filesystem::path& path) {
  // A read error counts as holding something, so an unreadable file is never replaced; a missing
  // file (no text) and whitespace-only text count as empty.
  auto text = read_text_file(path);
  if (!text) return false;
  if (!*text) return true;
  return (*text)->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

AiConfigFileAccess::AiConfigFileAccess(std::filesystem::path file,
                                       std::shared_ptr<secrets::CredentialStore> credentials)
    : path_(std::move(file)), credentials_(std::move(credentials)) {}

Result<AiConfigFile> AiConfigFileAccess::read_config_file() {
  bool key_stays_in_file = false;
  return read_moving_key(key_stays_in_file);
}

Result<AiConfigFile> AiConfigFileAccess::read_moving_key(bool& key_stays_in_file) {
  // Reset first so every early return leaves the flag false.
  key_stays_in_file = false;
  auto text = read_text_file(path_);
  if (!text) return fail(error("Failed to read config file: ", text.error()));
  // A missing file is all sections absent, with no key to move.
  if (!*text) return AiConfigFile{};
  // utf8_lossy replaces invalid sequences, so any difference from the original means the text is
  // not valid UTF-8.
  if (net::utf8_lossy(**text) != **text) {
    return fail(error("Failed to read config file: ", "stream did not contain valid UTF-8"));
  }
  auto parsed = json::read_text<AiConfigFile>(**text);
  if (!parsed) return fail(error("Failed to parse config file: ", parsed.error().to_string()));

  if (parsed->ai_config && !parsed->ai_config->api_key.empty()) {
    // Only once the store holds the key may the file lose it; a failed rewrite just means the
    // next read moves it again.
    if (credentials_->set_key(parsed->ai_config->api_key)) {
      (void)write_config_file(*parsed);
    } else {
      key_stays_in_file = true;
    }
  }
  return std::move(*parsed);
}

// Public writes always strip the key; only set_section may keep it.
Result<void> AiConfigFileAccess::write_config_file(const AiConfigFile& file) { return write(file, false); }

Result<void> AiConfigFileAccess::write(const AiConfigFile& file, bool keep_key) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (file.ai_config) {
    AiConfig section_config = *file.ai_config;
    if (!keep_key) section_config.api_key.clear();
    nlohmann::ordered_json section;
    json::write_record(section_config, section);
    out["ai_config"] = std::move(section);
  }
  if (file.ai_tags_config) out["ai_tags_config"] = model::to_json(*file.ai_tags_config);
  if (file.ai_summary_config) out["ai_summary_config"] = model::to_json(*file.ai_summary_config);
  if (file.ai_folder_config) out["ai_folder_config"] = model::to_json(*file.ai_folder_config);
  if (file.ai_title_config) out["ai_title_config"] = model::to_json(*file.ai_title_config);

  auto written = write_file_atomically(path_, json::dump_pretty(out));
  if (!written) {
    // Only a failure while creating the directory gets the "create config dir" prefix; any other
    // stage is reported as a write failure.
    const bool dir = written.error().stage == FileWriteError::Stage::kCreateDir;
    return fail(error(dir ? "Failed to create config dir: " : "Failed to write config file: ",
                      written.error().message));
  }
  return {};
}

Result<AiConfig> AiConfigFileAccess::get_ai_config() {
  auto file = read_config_file();
  if (!file) return fail(file.error());
  AiConfig config = file->ai_config.value_or(AiConfig{});
  // A key still in the file wins; read_config_file returns it even after moving it. Otherwise a
  // store error or a missing entry leaves the key "".
  if (config.api_key.empty()) {
    auto key = credentials_->get_key();
    if (key && *key) config.api_key = **key;
  }
  return config;
}

Result<model::AiTagsConfig> AiConfigFileAccess::get_ai_tags_config() {
  return section_or_default(read_config_file(), &AiConfigFile::ai_tags_config);
}
Result<model::AiTitleConfig> AiConfigFileAccess::get_ai_title_config() {
  return section_or_default(read_config_file(), &AiConfigFile::ai_title_config);
}
Result<model::AiFolderConfig> AiConfigFileAccess::get_ai_folder_config() {
  return section_or_default(read_config_file(), &AiConfigFile::ai_folder_config);
}
Result<model::AiSummaryConfig> AiConfigFileAccess::get_ai_summary_config() {
  return section_or_default(read_config_file(), &AiConfigFile::ai_summary_config);
}

template <class Section>
Result<void> AiConfigFileAccess::set_section(std::optional<Section> AiConfigFile::*section,
                                             const Section& config) {
  bool key_stays_in_file = false;
  // The flag is passed on to write, so a key the store refused is written back rather than
  // dropped.
  auto read = read_moving_key(key_stays_in_file);
  // Rewriting a file that did not read would drop the sections it holds, the service settings and
  // possibly the only copy of the key with them: only a file with nothing in it is replaced.
  if (!read && !holds_nothing(path_)) return fail(read.error());
  // Reached without a record only when the file is blank, so rewriting starts from no sections.
  AiConfigFile file = read ? std::move(*read) : AiConfigFile{};
  file.*section = config;
  return write(file, key_stays_in_file);
}

Result<void> AiConfigFileAccess::set_ai_tags_config(const model::AiTagsConfig& config) {
  return set_section(&AiConfigFile::ai_tags_config, config);
}
Result<void> AiConfigFileAccess::set_ai_folder_config(const model::AiFolderConfig& config) {
  return set_section(&AiConfigFile::ai_folder_config, config);
}
Result<void> AiConfigFileAccess::set_ai_summary_config(const model::AiSummaryConfig& config) {
  return set_section(&AiConfigFile::ai_summary_config, config);
}

}  // namespace quorvelline::ai

namespace quorvelline::json {

// read_text<AiConfigFile> reads the file through this table; write builds its output by hand in
// this same section order.
const RecordTable<ai::AiConfigFile>& RecordTraits<ai::AiConfigFile>::table() {
  using R = ai::AiConfigFile;
  static const RecordTable<R> t{
      "AiConfigFile",
      {member("ai_config", &R::ai_config), member("ai_tags_config", &R::ai_tags_config),
       member("ai_summary_config", &R::ai_summary_config), member("ai_folder_config", &R::ai_folder_config),
       member("ai_title_config", &R::ai_title_config)}};
  return t;
}

}  // namespace quorvelline::json
