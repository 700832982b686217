#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "core/net/http_transport.h"

namespace quorvelline::net {

// Exponential back-off for answers the caller deems transient. A default-constructed policy
// never retries.
struct RetryPolicy {
  // Decides from one answer whether to try again; empty means "never".
  std::function<bool(const HttpResponse&)> should_retry;
  std::chrono::milliseconds initial_wait{500};
  double multiplier = 1.5;
  // Each wait is drawn uniformly from [w * (1 - jitter), w * (1 + jitter)].
  double jitter = 0.5;
  std::chrono::milliseconds max_wait{60'000};
  // No new attempt starts later than this after the first one.
  std::chrono::milliseconds max_elapsed{15 * 60'000};

  static RetryPolicy none() { return {}; }
  // A 429 that does not say the quota is used up ("insufficient_quota") is retried: the service
  // asks to slow down. A 429 body that is not an OpenAI-style error object is not retried.
  static RetryPolicy openai_rate_limit();
};

// True for a 429 whose body is {"error": {...}} with a `type` other than "insufficient_quota"
// (or none at all).
bool is_transient_rate_limit(const HttpResponse& response);

// How waits are spent; tests pass one that records instead of sleeping.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Posts, and repeats the same request while the policy asks for it. Transport errors end the
// call at once. Answers the last response or transport error.
TransportResult post_with_retry(HttpTransport& transport, const PostRequest& request,
                                const RetryPolicy& policy, const Sleeper& sleep = {});

}  // namespace quorvelline::net
