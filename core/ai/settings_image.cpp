#include "core/ai/settings_image.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/ai/config_file.h"
#include "core/json/writer.h"

namespace quorvelline::ai {
namespace {

// The key held in an ai_config section, when it is an object with a non-empty string apiKey.
std::optional<std::string> stored_key(const nlohmann::json& section) {
  if (!section.is_object()) return std::nullopt;
  const auto it = section.find("apiKey");
  if (it == section.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return it->get<std::string>();
}

// What the file holds: an object, nothing (missing, empty or blank), or why it cannot be used.
struct FileRead {
  std::optional<nlohmann::json> object;
  std::optional<std::string> unreadable;
};

FileRead read_object(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return {std::nullopt, text.error()};
  if (!*text || (*text)->find_first_not_of(" \t\r\n") == std::string::npos) return {};
  try {
    auto value = nlohmann::json::parse(**text);
    if (!value.is_object()) return {std::nullopt, "not a JSON object"};
    return {std::move(value), std::nullopt};
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's own text quotes the bytes it stopped at, which may be part of a key.
    return {std::nullopt, fmt::format("not valid JSON at byte {}", e.byte)};
  } catch (const nlohmann::json::exception&) {
    return {std::nullopt, "not valid JSON"};
  }
}

}  // namespace

AiSettingsImage::AiSettingsImage(std::filesystem::path file,
                                 std::shared_ptr<secrets::CredentialStore> credentials)
    : path_(std::move(file)), credentials_(std::move(credentials)) {}

void AiSettingsImage::load_locked() {
  if (loaded_) return;
  loaded_ = true;
  if (auto read = read_object(path_); read.object) image_ = std::move(*read.object);

  // A key left in the file by an older version goes into the credential store; if the store
  // refuses it, it stays in the file rather than being lost.
  auto section = image_.find(kAiConfigSection);
  if (section == image_.end()) return;
  const auto key = stored_key(*section);
  if (!key) return;
  if (auto moved = credentials_->set_key(*key); !moved) {
    spdlog::warn("AI key could not be moved into the credential store: {}", moved.error().message);
    return;
  }
  (*section)["apiKey"] = "";
  pending_.emplace(kAiConfigSection);
  if (auto saved = save_locked(); !saved) {
    spdlog::warn("ai_config.json could not be rewritten after moving the AI key: {}", saved.error().message);
  }
}

std::optional<nlohmann::json> AiSettingsImage::get(std::string_view key) {
  std::lock_guard lock(mutex_);
  load_locked();
  const auto it = image_.find(key);
  if (it == image_.end()) return std::nullopt;
  return *it;
}

void AiSettingsImage::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  load_locked();
  image_[std::string(key)] = std::move(value);
  pending_.emplace(key);
}

Result<void> AiSettingsImage::save() {
  std::lock_guard lock(mutex_);
  load_locked();
  return save_locked();
}

Result<void> AiSettingsImage::save_locked() {
  // Start from what is on disk now, so another program's sections are kept; when the file is
  // gone or blank, from what this process holds. A file that holds something unreadable is not
  // written over: it may be the only copy of the service settings and the key.
  FileRead on_disk = read_object(path_);
  if (on_disk.unreadable) {
    return fail(AppError::validation(
        fmt::format("{} cannot be read and is left as it is: {}", path_.string(), *on_disk.unreadable)));
  }
  nlohmann::json merged = on_disk.object ? std::move(*on_disk.object) : image_;
  for (const auto& key : pending_) merged[key] = image_[key];
  if (auto written = write_file_atomically(path_, json::dump_pretty(merged)); !written) {
    return fail(AppError::validation(written.error().message));
  }
  image_ = std::move(merged);
  pending_.clear();
  return {};
}

Result<AiConfig> get_config(AiSettingsImage& image) {
  AiConfig config;
  if (auto section = image.get(kAiConfigSection)) {
    auto read = read_ai_config(*section);
    if (!read) return fail(read.error());
    config = std::move(*read);
  }
  auto& credentials = image.credentials();
  if (!config.api_key.empty()) {
    // Still in the file: the move at load failed. Try again, keep using it meanwhile.
    if (credentials.set_key(config.api_key)) {
      AiConfig blanked = config;
      blanked.api_key.clear();
      if (auto saved = save_section(image, kAiConfigSection, to_value(blanked)); !saved)
        return fail(saved.error());
    } else {
      return config;
    }
  }
  auto key = credentials.get_key();
  if (!key) return fail(key.error());
  config.api_key = key->value_or("");
  return config;
}

Result<void> set_config(AiSettingsImage& image, const AiConfig& config) {
  if (auto stored = image.credentials().set_key(config.api_key); !stored) return fail(stored.error());
  AiConfig blanked = config;
  blanked.api_key.clear();
  return save_section(image, kAiConfigSection, to_value(blanked));
}

Result<void> save_section(AiSettingsImage& image, std::string_view key, nlohmann::json value) {
  image.set(key, std::move(value));
  if (auto saved = image.save(); !saved)
    return fail(AppError::validation(kSaveStoreFailed + saved.error().message));
  return {};
}

}  // namespace quorvelline::ai
