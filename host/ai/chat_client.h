#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ai/ai_config.h"
#include "core/model/error.h"
#include "core/net/http_transport.h"

namespace quorvelline::host::ai {

using quorvelline::ai::AiConfig;

// How the host reaches the chat service: one blocking POST per exchange, bounded by the timeouts.
struct ChatClient {
  std::shared_ptr<net::HttpTransport> transport;
  net::Timeouts timeouts;
};

// The host's chat exchange over libcurl with the default timeouts.
ChatClient make_chat_client();

// One exchange: system then user message, temperature 0.3, sent to apiUrl without its trailing
// slashes + "/chat/completions". Answers the first choice's content as given. Errors are
// VALIDATION_ERROR:
//   "AI request failed: " + what went wrong before an answer arrived
//   "AI API error: " + "401 Unauthorized" + " - " + the body
//   "Failed to parse AI response: " + the reader's description
//   "AI returned no content"
// Nothing is checked of the settings and nothing is retried.
Result<std::string> send_chat_request(const ChatClient& client, const AiConfig& config,
                                      std::string system_prompt, std::string user_prompt,
                                      std::uint32_t max_tokens);

}  // namespace quorvelline::host::ai
