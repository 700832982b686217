/*
 * Sends the AI organisation requests to the chat service and turns each answer into a record or an
 * AppError. request_content builds a system-plus-user ChatRequest, passes it through exchange
 * (which wraps send_chat with call_options), logs the token usage and answer length, and returns
 * the answer text; each proposal function then hands that text to its own parser. test_connection
 * takes a shorter route with a fixed one-word prompt, and it reports every failure as a result
 * with success false rather than as an error. Each log line carries a bracketed tag naming its
 * step.
 */
#include "core/ai/organize_service.h"

#include <fmt/format.h>

#include "core/ai/chat.h"
#include "core/ai/organize_prompts.h"
#include "core/log/logging.h"
#include "core/text/text.h"

namespace quorvelline::ai {
namespace {

// Each call looks the logger up by name; nothing is cached in this file.
auto service_log() { return log::logger("quorvelline_app_lib::ai::service"); }

// Prepended to the client's own error text, so the caller sees one message that carries both.
constexpr char kRequestFailed[] = "AI 请求失败: ";
constexpr char kNoContent[] = "AI 未返回有效内容";

// The stored address as it is (a trailing "/" doubles), lenient reading of the answer, and the
// back-off for rate limits that every OpenAI client applies.
ChatCallOptions call_options(const ChatChannel& channel) {
  ChatCallOptions options;
  options.url_form = UrlForm::kAsStored;
  options.answer_reading = AnswerReading::kLenient;
  options.retry = net::RetryPolicy::openai_rate_limit();
  options.timeouts = channel.timeouts;
  return options;
}

// Only the message of the client's error is kept. A channel without a transport fails before any
// request is built or sent.
tl::expected<ChatCompletion, std::string> exchange(const ChatChannel& channel, const AiConfig& config,
                                                   const ChatRequest& request) {
  if (channel.transport == nullptr) return tl::unexpected(std::string("no HTTP client"));
  auto answer = send_chat(*channel.transport, config, request, call_options(channel), channel.retry_sleep);
  if (!answer) return tl::unexpected(std::move(answer.error().message));
  return std::move(*answer);
}

// Usage is optional in an answer. When it is present, e.g. 120 prompt and 40 completion tokens,
// the line reads "prompt=120, completion=40, total=160", passed through text::debug_opt.
std::string usage_text(const std::optional<ChatUsage>& usage) {
  if (!usage) return "None";
  return text::debug_opt(fmt::format("prompt={}, completion={}, total={}", usage->prompt_tokens,
                                     usage->completion_tokens, usage->total_tokens));
}

// Steps shared by the three proposal requests; `tag` is the bracketed prefix of their log lines.
Result<std::string> request_content(const ChatChannel& channel, const AiConfig& config, std::string_view tag,
                                    std::string system_prompt, std::string user_prompt, double temperature) {
  // One request per call, with the model taken from the settings and the caller's temperature.
  auto log = service_log();
  ChatRequest request;
  request.model = config.model_name;
  request.messages = system_and_user(std::move(system_prompt), std::move(user_prompt));
  request.temperature = temperature;

  log->info("[AI {}] 发送请求到 AI API...", tag);
  auto answer = exchange(channel, config, request);
  if (!answer) {
    log->error("[AI {}] AI API 请求失败: {}", tag, answer.error());
    return fail(AppError::validation(kRequestFailed + answer.error()));
  }
  // The check avoids formatting the usage text when info logging is off.
  if (log->should_log(spdlog::level::info))
    log->info("[AI {}] 收到响应，usage: {}", tag, usage_text(answer->usage));
  // An answer with no choices and an answer whose choice has no content are treated alike.
  if (answer->choice_count == 0 || !answer->content) {
    log->error("[AI {}] AI 未返回有效内容", tag);
    return fail(AppError::validation(kNoContent));
  }
  // The length is counted by utf8_length rather than by bytes.
  log->info("[AI {}] 响应内容长度: {} 字符", tag, utf8_length(*answer->content));
  return std::move(*answer->content);
}

}  // namespace

Result<OrganizeResult> analyze_bookmarks(const ChatChannel& channel, const AiConfig& config,
                                         std::vector<BookmarkForAnalysis> bookmarks,
                                         std::string_view locale) {
  auto log = service_log();
  log->info("[AI 整理] 开始分析 {} 个书签，使用模型: {}", bookmarks.size(), config.model_name);
  // The single-phase proposal uses temperature 0.3.
  auto content = request_content(channel, config, "整理", std::string(build_system_prompt(locale)),
                                 build_user_prompt(bookmarks, locale), 0.3);
  // The error is already logged inside request_content, so it is passed on unchanged.
  if (!content) return fail(content.error());
  auto parsed = parse_ai_response(*content);
  if (!parsed) {
    log->error("[AI 整理] 解析响应失败: {}", parsed.error().to_string());
    // Only the head of the answer is logged, cut by utf8_head, so a long answer does not flood the
    // log.
    log->error("[AI 整理] 原始响应内容前 500 字符: {}", utf8_head(*content, 500));
    return fail(parsed.error());
  }
  log->info("[AI 整理] 解析成功，建议结构: {} 个顶级文件夹，移动 {} 个书签",
            parsed->suggested_structure.size(), parsed->bookmark_moves.size());
  return parsed;
}

Result<Phase1Result> generate_folder_structure(const ChatChannel& channel, const AiConfig& config,
                                               std::vector<BookmarkBrief> bookmarks,
                                               std::string_view locale) {
  service_log()->info("[AI 阶段1] 开始生成文件夹结构，{} 个书签，使用模型: {}", bookmarks.size(),
                      config.model_name);
  auto content = request_content(channel, config, "阶段1", std::string(build_phase1_system_prompt(locale)),
                                 build_phase1_user_prompt(bookmarks, locale), 0.3);
  if (!content) return fail(content.error());
  // Parser failures are returned without being logged here, unlike in analyze_bookmarks.
  return parse_phase1_response(*content);
}

Result<Phase2Result> assign_bookmarks_batch(const ChatChannel& channel, const AiConfig& config,
                                            Phase2Input input, std::string_view locale) {
  // The index is widened before the +1 so that a batch_index of INT32_MAX cannot overflow. Batches
  // are shown 1-based: index 0 of 3 prints as "1/3".
  service_log()->info("[AI 阶段2] 开始分配书签，批次 {}/{}，{} 个书签", std::int64_t{input.batch_index} + 1,
                      input.total_batches, input.bookmarks.size());
  auto content = request_content(channel, config, "阶段2", std::string(build_phase2_system_prompt(locale)),
                                 build_phase2_user_prompt(input, locale), 0.2);
  if (!content) return fail(content.error());
  return parse_phase2_response(*content);
}

TestConnectionResult test_connection(const ChatChannel& channel, const AiConfig& config) {
  // The settings are checked here before any request, so an incomplete setting gives its own
  // message instead of a transport error.
  if (!config.is_configured()) return {false, "请先完整配置 API URL、API Key 和模型名称", std::nullopt};
  ChatRequest request;
  request.model = config.model_name;
  request.messages = system_and_user("You are a helpful assistant.", "Say 'OK' in one word.");
  request.max_tokens = 10;
  auto answer = exchange(channel, config, request);
  if (!answer) return {false, "连接失败: " + answer.error(), std::nullopt};
  // The model name comes from the service's answer and may be absent; model_info then stays empty
  // and is left out of the JSON.
  return {true, "连接成功", answer->model};
}

}  // namespace quorvelline::ai
