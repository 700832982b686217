/*
 * Runs each suggestion through the same steps: settle the locale from the feature's language
 * setting and the browser locale, build a system and a user prompt, make one chat exchange, and
 * hand the text to that feature's parser or cleaner. Exchange failures are passed on unchanged.
 * The folder path takes one extra step: it derives the folder paths once and uses that same list
 * both in the prompt and when resolving the answer.
 */
#include "host/ai/operations.h"

#include "core/ai/title_prompts.h"
#include "core/text/text.h"
#include "host/ai/answers.h"
#include "host/ai/prompts.h"

namespace quorvelline::host::ai {
namespace {

// The output cap for tags, titles and summaries, whose answers are a short array or one line.
constexpr std::uint32_t kShortAnswerTokens = 100;
// A folder answer carries a path, a name and a reason.
constexpr std::uint32_t kFolderAnswerTokens = 200;

}  // namespace

Result<std::vector<std::string>> suggest_tags(const ChatClient& chat, const AiConfig& ai,
                                              const model::AiTagsConfig& config, std::string_view title,
                                              std::string_view url, const model::OptString& description,
                                              const model::OptString& browser_locale,
                                              const std::vector<std::string>& existing_tags) {
  // The browser locale only matters when config.language is neither "chinese" nor "english".
  const std::string locale = determine_locale(config.language, browser_locale);
  auto answer = send_chat_request(chat, ai, build_system_prompt(locale, config, existing_tags),
                                  build_user_prompt(title, url, description, locale), kShortAnswerTokens);
  if (!answer) return fail(answer.error());
  // The same max_tags that the prompt states also caps the parsed list, so extra tags from the
  // model are dropped.
  return parse_tag_response(*answer, config.max_tags);
}

Result<std::string> generate_title(const ChatClient& chat, const AiConfig& ai,
                                   const model::AiTitleConfig& config, std::string_view url,
                                   const model::OptString& current_title) {
  auto answer =
      send_chat_request(chat, ai, quorvelline::ai::build_title_system_prompt(config.language),
                        quorvelline::ai::build_title_user_prompt(url, current_title), kShortAnswerTokens);
  if (!answer) return fail(answer.error());
  return clean_title_response(*answer);
}

Result<model::FolderSuggestion> suggest_folder(const ChatClient& chat, const AiConfig& ai,
                                               const model::AiFolderConfig& config, std::string_view title,
                                               std::string_view url, const model::OptString& description,
                                               const model::OptString& browser_locale,
                                               const std::vector<model::FolderInfo>& folders) {
  const std::string locale = determine_locale(config.language, browser_locale);
  // Built once so the ids resolved from the answer line up with the paths the model was shown.
  const FolderPaths paths = build_folder_paths(folders);
  auto answer =
      send_chat_request(chat, ai, build_folder_system_prompt(locale, paths),
                        build_folder_user_prompt(title, url, description, locale), kFolderAnswerTokens);
  if (!answer) return fail(answer.error());
  return parse_folder_response(*answer, paths);
}

Result<std::string> suggest_summary(const ChatClient& chat, const AiConfig& ai,
                                    const model::AiSummaryConfig& config, std::string_view title,
                                    std::string_view url, const model::OptString& description,
                                    const model::OptString& browser_locale) {
  const std::string locale = determine_locale(config.language, browser_locale);
  auto answer =
      send_chat_request(chat, ai, build_summary_system_prompt(locale),
                        build_summary_user_prompt(title, url, description, locale), kShortAnswerTokens);
  if (!answer) return fail(answer.error());
  return clean_summary_response(*answer);
}

// Unlike the summary cleaner, only double quotes are stripped; an answer 'x' keeps its
// apostrophes.
std::string clean_title_response(std::string_view answer) {
  std::string_view s = text::trim(answer);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(text::trim(s));
}

}  // namespace quorvelline::host::ai
