#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "core/ai/ai_config.h"
#include "core/json/reader.h"
#include "core/model/error.h"
#include "core/net/http_transport.h"
#include "core/net/retry.h"

namespace quorvelline::ai {

struct ChatMessage {
  std::string role;  // "system" or "user"
  std::string content;
};

// The body of one chat-completions request; optional members are left out when unset.
struct ChatRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  std::optional<double> temperature;
  std::optional<std::uint32_t> max_tokens;
};

// Compact JSON, members model, messages, temperature, max_tokens; non-ASCII written as UTF-8.
std::string to_json_text(const ChatRequest& request);

// {system, user} in this order.
std::vector<ChatMessage> system_and_user(std::string system_prompt, std::string user_prompt);

enum class UrlForm {
  kAsStored,             // "https://x/v1/" -> "https://x/v1//chat/completions"
  kTrimTrailingSlashes,  // "https://x/v1///" -> "https://x/v1/chat/completions"
};
std::string chat_completions_url(std::string_view api_url, UrlForm form);

struct ChatUsage {
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::int64_t total_tokens = 0;
};

// What a lenient reading of an answer yields.
struct ChatCompletion {
  std::size_t choice_count = 0;
  std::optional<std::string> content;  // first choice's message content; nothing when absent or null
  std::optional<std::string> model;
  std::optional<ChatUsage> usage;
};

// Lenient reading: the body must be a JSON object whose `choices` is an array; the first
// choice, when there is one, must be an object with a `message` object. Everything else is
// optional and unknown members are ignored. Errors carry a short description of the fault.
Result<ChatCompletion> parse_chat_completion(std::string_view body);

// Strict reading: the body is exactly one JSON object; `choices` is required and every choice
// must be an object whose `message` holds a string `content` (null refused); a member given
// twice is refused; unknown members are skipped. Faults carry line and column. Only
// choice_count and content are filled.
json::ReadResult<ChatCompletion> parse_chat_completion_strict(std::string_view body);

enum class AnswerReading { kLenient, kStrict };

// What differs between the callers of one chat exchange.
struct ChatCallOptions {
  UrlForm url_form = UrlForm::kAsStored;
  AnswerReading answer_reading = AnswerReading::kLenient;
  net::RetryPolicy retry;  // default: no retry
  net::Timeouts timeouts;
};

struct ChatFailure {
  enum class Kind {
    kTransport,  // nothing usable came back; see transport_kind
    kStatus,     // the service answered a status outside 200-299; see status and body
    kBadAnswer,  // a 2xx body that is not a chat completion
  };
  Kind kind = Kind::kTransport;
  net::TransportErrorKind transport_kind = net::TransportErrorKind::kOther;
  int status = 0;
  std::string body;  // for kStatus and kBadAnswer, as received
  // A description callers may put after their own prefix: the transport's text; the status
  // line, " - " and the body (invalid UTF-8 replaced); or "error decoding response body: " and
  // the reader's text. Never contains the key.
  std::string message;
};

// Sends one request to chat_completions_url(config.api_url) with config.api_key as bearer
// key, retrying as options.retry says, and reads the answer as options say. Does not check that the
// settings are configured.
tl::expected<ChatCompletion, ChatFailure> send_chat(net::HttpTransport& transport, const AiConfig& config,
                                                    const ChatRequest& request,
                                                    const ChatCallOptions& options,
                                                    const net::Sleeper& sleep = {});

}  // namespace quorvelline::ai
