/*
 * Builds title and tag suggestions from one chat exchange with the configured service. A handler
 * reads its body, finds the AI services, requires a complete service config and takes its feature
 * section, falling back to defaults. generate_title or suggest_tags then builds the prompts and
 * calls chat. clean_title or parse_tags_response shapes the answer. The tags route may first list
 * the space's existing tags while holding the database lock. Every suggestion failure is answered
 * as VALIDATION_ERROR carrying its text.
 */
#include "app/api/ai_suggest.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "app/api/ai_settings.h"
#include "app/api/body_records.h"
#include "app/api/frame.h"
#include "app/api/response_records.h"
#include "app/api/space_rule.h"
#include "app/http/ai_services.h"
#include "app/http/body.h"
#include "core/ai/chat.h"
#include "core/ai/settings_image.h"
#include "core/ai/title_prompts.h"
#include "core/json/record.h"
#include "core/model/json_forms.h"
#include "core/store/tags.h"
#include "core/text/text.h"

namespace quorvelline::api {
namespace {

// Messages shown to the user. The two that end in ": " get the underlying error text appended.
constexpr char kNotConfigured[] = "请先配置 AI API";
constexpr char kRequestFailed[] = "AI 请求失败: ";
constexpr char kNoContent[] = "AI 未返回有效内容";
constexpr char kNoArray[] = "AI 响应中未找到有效的 JSON 数组";
constexpr char kBadTags[] = "解析标签失败: ";

// A feature section, or its defaults when it is absent or does not read: suggestions go on either way.
template <class R>
R section_or_default(ai::AiSettingsImage& image, const char* key) {
  auto section = image.get(key);
  if (!section) return R{};
  auto record = json::read_value<R>(*section);
  return record ? std::move(*record) : R{};
}

// The service settings for a chat call: readable and complete, or the error to answer.
Result<ai::AiConfig> configured_settings(http::AiServices& services) {
  auto config = ai::get_config(*services.settings);
  if (!config) return fail(config.error());
  if (!config->is_configured()) return fail(AppError::validation(kNotConfigured));
  return config;
}

// One chat exchange; the text of the first choice's message.
Suggestion<std::string> chat(const http::AiServices& services, const ai::AiConfig& config,
                             std::string system_prompt, std::string user_prompt) {
  ai::ChatRequest request;
  request.model = config.model_name;
  request.messages = ai::system_and_user(std::move(system_prompt), std::move(user_prompt));
  // These sampling settings are the same for every suggestion; max_tokens 100 caps the length of
  // each answer for both titles and tags.
  request.temperature = 0.3;
  request.max_tokens = 100;

  ai::ChatCallOptions options;
  options.url_form = ai::UrlForm::kAsStored;
  options.answer_reading = ai::AnswerReading::kLenient;
  options.retry = net::RetryPolicy::openai_rate_limit();
  options.timeouts = services.chat_timeouts;

  // Checked before sending because send_chat takes the transport by reference.
  if (!services.transport) return tl::unexpected(std::string(kRequestFailed) + "no HTTP client");
  auto answer = ai::send_chat(*services.transport, config, request, options, services.retry_sleep);
  if (!answer) return tl::unexpected(kRequestFailed + answer.error().message);
  // A reply with no choices, or whose first message has no content, counts as empty.
  if (answer->choice_count == 0 || !answer->content) return tl::unexpected(std::string(kNoContent));
  return std::move(*answer->content);
}

http::Response validation_answer(std::string message) {
  return error_answer(AppError::validation(std::move(message)));
}

}  // namespace

std::string clean_title(std::string_view answer) {
  std::string_view t = text::trim(answer);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return std::string(text::trim(t));
}

Suggestion<std::string> generate_title(const http::AiServices& services, const ai::AiConfig& config,
                                       std::string_view language, std::string_view url,
                                       const std::optional<std::string>& current_title) {
  auto answer = chat(services, config, ai::build_title_system_prompt(language),
                     ai::build_title_user_prompt(url, current_title));
  if (!answer) return tl::unexpected(std::move(answer.error()));
  // Only the cleaned text is returned. An answer that cleans down to nothing still counts as
  // success.
  return clean_title(*answer);
}

// Traced: ("auto", "zh-CN") gives zh, ("auto", "en-US") gives en, ("auto", "z") gives en, and
// ("auto", no locale) gives zh. The prefix compare is case-sensitive, so "ZH-cn" gives en.
std::string tags_language_code(std::string_view language, const std::optional<std::string>& locale) {
  if (language == "chinese") return "zh";
  if (language == "english") return "en";
  if (!locale) return "zh";
  if (locale->size() < 2) return "en";
  return locale->compare(0, 2, "zh") == 0 ? "zh" : "en";
}

std::string build_tags_system_prompt(std::string_view code, std::uint8_t max_tags, bool only_existing_tags,
                                     const std::vector<std::string>& existing_tags) {
  const bool zh = code == "zh";
  // std::to_string takes the uint8_t as an integer, so a limit of 5 prints as "5", not as a
  // character.
  const std::string count = std::to_string(max_tags);
  std::string out;
  if (zh) {
    out = "你是一个书签标签推荐专家。根据网页的标题和 URL，推荐最相关的标签。\n\n## 规则\n1. 最多推荐 " +
          count +
          " 个标签\n2. 标签应简洁，1-3 个词\n3. 使用中文标签\n4. 只返回 JSON 数组，格式: [\"标签1\", "
          "\"标签2\"]\n"
          "5. 不要添加任何解释文字";
  } else {
    out =
        "You are a bookmark tag recommendation expert. Recommend the most relevant tags based on the webpage "
        "title and URL.\n\n## Rules\n1. Recommend at most " +
        count +
        " tags\n2. Tags should be concise, 1-3 words\n3. Use English tags\n4. Return only a JSON array, "
        "format: "
        "[\"tag1\", \"tag2\"]\n5. Do not add any explanatory text";
  }
  // Rules 6 and 7 are added only when suggestions are restricted and there are tags to choose
  // from. With an empty list the prompt sets no such limit.
  if (only_existing_tags && !existing_tags.empty()) {
    const std::string list = text::debug_list(existing_tags);
    if (zh) {
      out += "\n6. 只能从以下已有标签中选择: " + list + "\n7. 如果没有合适的已有标签，返回空数组 []";
    } else {
      out += "\n6. Only select from existing tags: " + list +
             "\n7. If no suitable existing tags, return empty array []";
    }
  }
  return out;
}

std::string build_tags_user_prompt(std::string_view title, std::string_view url,
                                   const std::optional<std::string>& description, std::string_view code) {
  const bool zh = code == "zh";
  std::string out = zh ? "网页标题: " : "Page Title: ";
  out += title;
  out += "\nURL: ";
  out += url;
  // An empty description still adds its line; only an absent one is left out.
  if (description) {
    out += zh ? "\n描述: " : "\nDescription: ";
    out += *description;
  }
  return out;
}

Suggestion<std::vector<std::string>> parse_tags_response(std::string_view answer, std::uint8_t max_tags) {
  // For the answer 'Tags: ["a", " ", "b"] ok' with max_tags 5, this slices out ["a", " ", "b"],
  // skips the blank entry and returns a and b. Text before the first [ and after the last ] is
  // ignored. "] [" is refused because close comes before open.
  const auto open = answer.find('[');
  const auto close = answer.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return tl::unexpected(std::string(kNoArray));
  auto entries = json::read_string_list_text(answer.substr(open, close - open + 1));
  if (!entries) return tl::unexpected(kBadTags + entries.error().to_string());
  std::vector<std::string> tags;
  for (auto& entry : *entries) {
    // The limit counts only kept tags, since blanks are skipped after this check; max_tags 0
    // returns an empty list.
    if (tags.size() >= max_tags) break;
    if (text::trim(entry).empty()) continue;
    tags.push_back(std::move(entry));
  }
  return tags;
}

Suggestion<std::vector<std::string>> suggest_tags(
    const http::AiServices& services, const ai::AiConfig& config, const model::AiTagsConfig& tags_config,
    const std::vector<std::string>& existing_tags, std::string_view title, std::string_view url,
    const std::optional<std::string>& description, std::string_view language_code) {
  auto answer = chat(services, config,
                     build_tags_system_prompt(language_code, tags_config.max_tags,
                                              tags_config.only_existing_tags, existing_tags),
                     build_tags_user_prompt(title, url, description, language_code));
  if (!answer) return tl::unexpected(std::move(answer.error()));
  return parse_tags_response(*answer, tags_config.max_tags);
}

http::Response generate_title_handler(const http::RouteInput& in) {
  auto body = http::read_json_body<GenerateTitleRequest>(in.body);
  if (!body) return std::move(body.error());
  auto services = ai_services(in.state);
  if (!services) return error_answer(services.error());
  // The checks run in this order: body, services, then a complete service config. The title
  // section only supplies the language and falls back to defaults.
  auto config = configured_settings(**services);
  if (!config) return error_answer(config.error());
  const auto title_config =
      section_or_default<model::AiTitleConfig>(*(*services)->settings, ai::kAiTitleConfigSection);

  auto title = generate_title(**services, *config, title_config.language, body->url, body->current_title);
  if (!title) return validation_answer(std::move(title.error()));
  return json_answer(to_json(GenerateTitleResponse{std::move(*title)}));
}

http::Response suggest_tags_handler(const http::RouteInput& in) {
  auto body = http::read_json_body<SuggestTagsRequest>(in.body);
  if (!body) return std::move(body.error());
  auto services = ai_services(in.state);
  if (!services) return error_answer(services.error());
  auto config = configured_settings(**services);
  if (!config) return error_answer(config.error());
  const auto tags_config =
      section_or_default<model::AiTagsConfig>(*(*services)->settings, ai::kAiTagsConfigSection);

  std::vector<std::string> existing;
  // Existing tags are listed only when the section restricts suggestions to them.
  if (tags_config.only_existing_tags) {
    // The lock covers only the listing; the chat call below runs without it.
    auto names = with_db(in.state, [&](store::Connection& db) -> Result<std::vector<std::string>> {
      // An unknown space fails the whole request, unlike a failed tag listing.
      auto space = resolve_space_id(db, body->space_id);
      if (!space) return fail(space.error());
      std::vector<std::string> out;
      // A listing that fails only narrows the prompt; the suggestion goes on without it.
      if (auto tags = store::get_all_tags(db, *space)) {
        for (auto& tag : *tags) out.push_back(std::move(tag.name));
      }
      return out;
    });
    if (!names) return error_answer(names.error());
    existing = std::move(*names);
  }

  // The body's locale matters only when the section's language is neither chinese nor english.
  const std::string code = tags_language_code(tags_config.language, body->locale);
  auto tags = suggest_tags(**services, *config, tags_config, existing, body->title, body->url,
                           body->description, code);
  if (!tags) return validation_answer(std::move(tags.error()));
  return json_answer(to_json(SuggestTagsResponse{std::move(*tags)}));
}

}  // namespace quorvelline::api
