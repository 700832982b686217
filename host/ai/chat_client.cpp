/*
 * Sends one chat exchange through the core chat call and turns its answer into the content string
 * or a validation error. The request is built from the settings and prompts, trailing slashes are
 * trimmed from the URL, and answers are read strictly. Each failure kind gets its own message
 * prefix.
 */
#include "host/ai/chat_client.h"

#include <string_view>

#include "core/ai/chat.h"

namespace quorvelline::host::ai {
namespace {

constexpr double kTemperature = 0.3;

// Example: message "timeout for url (U)" becomes "error sending request for url (U): timeout". A
// message that is only the suffix leaves an empty detail, so no ": " follows.
std::string describe_transport_failure(const quorvelline::ai::ChatFailure& failure, const std::string& url) {
  const std::string_view kind = failure.transport_kind == net::TransportErrorKind::kInvalidRequest
                                    ? "builder error"
                                    : "error sending request";
  // The transport names the URL itself; say it once, after the kind.
  std::string_view detail = failure.message;
  const std::string own_suffix = " for url (" + url + ")";
  if (detail.size() >= own_suffix.size() && detail.substr(detail.size() - own_suffix.size()) == own_suffix) {
    detail.remove_suffix(own_suffix.size());
  }
  std::string out(kind);
  out += own_suffix;
  if (!detail.empty()) {
    out += ": ";
    out += detail;
  }
  return out;
}

}  // namespace

ChatClient make_chat_client() { return ChatClient{net::make_curl_transport(), net::Timeouts{}}; }

Result<std::string> send_chat_request(const ChatClient& client, const AiConfig& config,
                                      std::string system_prompt, std::string user_prompt,
                                      std::uint32_t max_tokens) {
  namespace core_ai = quorvelline::ai;
  core_ai::ChatRequest request;
  request.model = config.model_name;
  request.messages = core_ai::system_and_user(std::move(system_prompt), std::move(user_prompt));
  request.temperature = kTemperature;
  request.max_tokens = max_tokens;

  core_ai::ChatCallOptions options;
  options.url_form = core_ai::UrlForm::kTrimTrailingSlashes;
  options.answer_reading = core_ai::AnswerReading::kStrict;
  options.timeouts = client.timeouts;

  auto answer = core_ai::send_chat(*client.transport, config, request, options);
  if (!answer) {
    const auto& f = answer.error();
    switch (f.kind) {
      case core_ai::ChatFailure::Kind::kTransport:
        return fail(AppError::validation(
            "AI request failed: " +
            describe_transport_failure(f, core_ai::chat_completions_url(config.api_url, options.url_form))));
      case core_ai::ChatFailure::Kind::kStatus:
        return fail(AppError::validation("AI API error: " + f.message));
      case core_ai::ChatFailure::Kind::kBadAnswer:
        return fail(AppError::validation("Failed to parse AI response: " + f.message));
    }
    // Reached only for a kind value outside the three cases above.
    return fail(AppError::validation("AI request failed: " + f.message));
  }
  // Zero choices and absent content get the same message; present but empty content passes
  // through.
  if (answer->choice_count == 0 || !answer->content)
    return fail(AppError::validation("AI returned no content"));
  return std::move(*answer->content);
}

}  // namespace quorvelline::host::ai
