/*
 * Retries one POST with capped, jittered exponential back-off. post_with_retry repeats the request
 * while the policy's should_retry approves the answer and the next wait still fits within
 * max_elapsed. is_transient_rate_limit supplies the predicate for openai_rate_limit.
 */
#include "core/net/retry.h"

#include <algorithm>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

namespace quorvelline::net {

RetryPolicy RetryPolicy::openai_rate_limit() {
  RetryPolicy p;
  p.should_retry = &is_transient_rate_limit;
  return p;
}

bool is_transient_rate_limit(const HttpResponse& response) {
  if (response.status != 429) return false;
  const auto body = nlohmann::json::parse(response.body, nullptr, false);
  if (!body.is_object()) return false;
  const auto error = body.find("error");
  if (error == body.end() || !error->is_object()) return false;
  const auto type = error->find("type");
  // A 429 whose error has no type, or a type that is not a string, is retried; only the exact
  // insufficient_quota text stops it.
  return type == error->end() || !type->is_string() || type->get<std::string>() != "insufficient_quota";
}

TransportResult post_with_retry(HttpTransport& transport, const PostRequest& request,
                                const RetryPolicy& policy, const Sleeper& sleep) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  std::mt19937_64 rng{std::random_device{}()};
  double wait_ms = static_cast<double>(policy.initial_wait.count());
  std::chrono::milliseconds slept{0};
  for (;;) {
    auto result = transport.post_json(request);
    if (!result || !policy.should_retry || !policy.should_retry(*result)) return result;

    const double cap = static_cast<double>(policy.max_wait.count());
    const double base = std::min(wait_ms, cap);
    std::uniform_real_distribution<double> spread(base * (1.0 - policy.jitter), base * (1.0 + policy.jitter));
    const auto wait = std::chrono::milliseconds(static_cast<long long>(std::min(spread(rng), cap)));
    // Counting the waits themselves keeps the deadline meaningful when `sleep` does not block.
    const auto elapsed =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started), slept);
    if (elapsed + wait > policy.max_elapsed) return result;
    slept += wait;
    if (sleep) {
      sleep(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
    // With the defaults, the first wait is drawn from [250, 750] ms and the next base is 750,
    // giving [375, 1125]. Once the base reaches max_wait it stays there, and any draw above 60000
    // is cut to 60000.
    wait_ms = base * policy.multiplier;
  }
}

}  // namespace quorvelline::net
