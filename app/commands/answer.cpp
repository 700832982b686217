/*
 * Makes sure each invocation gets exactly one answer. Every Responder copy shares one Channel. The
 * first send reaches the sink, and later sends are dropped. If no answer was sent by the time the
 * last copy is destroyed, the Channel's destructor sends the drop rejection.
 */
#include "app/commands/answer.h"

#include <atomic>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json/writer.h"

namespace quorvelline::commands {

struct Responder::Channel {
  explicit Channel(Sink s) : sink(std::move(s)) {}
  ~Channel() {
    // The channel is destroyed when the last Responder copy goes away. If nothing was sent by
    // then, the page gets a rejection holding kDroppedMessage as a JSON string.
    if (!done.exchange(true)) sink(Answer{false, json::dump_compact(nlohmann::json(kDroppedMessage))});
  }
  void send(Answer answer) {
    // exchange lets only the first caller through, even when several threads answer at once.
    if (!done.exchange(true)) sink(std::move(answer));
  }

  Sink sink;
  std::atomic<bool> done{false};
};

Responder::Responder(Sink sink) : channel_(std::make_shared<Channel>(std::move(sink))) {}

// `json_value` must already be JSON text, because it is passed on unchanged.
void Responder::resolve(std::string json_value) const { channel_->send(Answer{true, std::move(json_value)}); }

void Responder::reject(std::string json_value) const { channel_->send(Answer{false, std::move(json_value)}); }

// The text is encoded as a JSON string. For example, `no "x"` becomes `"no \"x\""`.
void Responder::reject_text(const std::string& text) const {
  reject(json::dump_compact(nlohmann::json(text)));
}

bool Responder::answered() const { return channel_->done.load(); }

}  // namespace quorvelline::commands
