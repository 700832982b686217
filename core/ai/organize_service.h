#pragma once

// The chat exchanges of AI organisation: one request per proposal step and the connection test.
// Each call blocks its worker thread until the one answer arrives, holds no lock and keeps nothing.
// The callers check that the settings are configured first.

#include <string_view>
#include <vector>

#include "core/ai/ai_config.h"
#include "core/ai/organize_records.h"
#include "core/model/error.h"
#include "core/net/http_transport.h"
#include "core/net/retry.h"

namespace quorvelline::ai {

// How this process reaches the chat service.
struct ChatChannel {
  net::HttpTransport* transport = nullptr;  // none: every request fails
  net::Timeouts timeouts;
  net::Sleeper retry_sleep;  // empty: back-off waits sleep for real
};

// Errors are VALIDATION_ERROR: "AI 请求失败: <client text>", "AI 未返回有效内容", or the parser's.
Result<OrganizeResult> analyze_bookmarks(const ChatChannel& channel, const AiConfig& config,
                                         std::vector<BookmarkForAnalysis> bookmarks, std::string_view locale);
Result<Phase1Result> generate_folder_structure(const ChatChannel& channel, const AiConfig& config,
                                               std::vector<BookmarkBrief> bookmarks, std::string_view locale);
Result<Phase2Result> assign_bookmarks_batch(const ChatChannel& channel, const AiConfig& config,
                                            Phase2Input input, std::string_view locale);

// Never fails: an incomplete setting or a failed request is a result with success false.
TestConnectionResult test_connection(const ChatChannel& channel, const AiConfig& config);

}  // namespace quorvelline::ai
