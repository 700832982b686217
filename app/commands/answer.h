#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorvelline::commands {

// The one answer of an invocation, as JSON text. A rejection holds either an error object
// {"code","message"} (the command failed) or a JSON string (the invocation failed before the
// command ran); the page tells them apart by type.
struct Answer {
  bool ok = false;
  std::string json;

  bool operator==(const Answer&) const = default;
};

// The answer channel of one invocation. Copies share one channel, which takes the first answer
// only; when the last copy goes away unanswered it rejects, so the page never waits forever.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;

  explicit Responder(Sink sink);

  // Both ignore everything after the channel's first answer.
  void resolve(std::string json_value) const;
  void reject(std::string json_value) const;
  // Rejects with the JSON string of the text.
  void reject_text(const std::string& text) const;

  bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

// The text a channel dropped without an answer rejects with.
inline constexpr const char* kDroppedMessage = "The command ended without an answer";

}  // namespace quorvelline::commands
