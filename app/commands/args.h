#pragma once

// Reading a command's inputs from an invocation. Every failure comes back as the complete text
// the invocation is rejected with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

#include "app/commands/state.h"
#include "core/json/record.h"

namespace quorvelline::commands {

// The arguments of one invocation: a JSON value (normally an object of camelCase members) or a
// raw byte body, which no command accepts. Copies share the value.
class Payload {
 public:
  // An empty object.
  Payload();
  static Payload from_json(const nlohmann::json& value);
  // Parses JSON text; text that is not one JSON value gives nullopt.
  static std::optional<Payload> from_json_text(std::string_view text);
  static Payload bytes();

  bool is_bytes() const { return bytes_; }
  // The member, or nullptr when it is absent or the payload is no object.
  const nlohmann::json* member(std::string_view key) const;

 private:
  std::shared_ptr<const nlohmann::json> value_;
  bool bytes_ = false;
};

// One invocation as the command's readers see it.
struct Call {
  std::string_view command;
  const Payload& payload;
  const ManagedState& state;
};

template <class T>
using ArgResult = tl::expected<T, std::string>;

// "Command <name> not found"
std::string command_not_found_text(std::string_view name);
// "invalid args `<key>` for command `<command>`: <detail>"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
// The invalid-args text for an absent required member.
std::string missing_key_text(std::string_view key, std::string_view command);
// The invalid-args text for a raw byte body.
std::string bytes_payload_text(std::string_view key, std::string_view command);
// Names the state and the command.
std::string missing_state_text(std::string_view state, std::string_view command);

// Required JSON string.
ArgResult<std::string> text_arg(const Call& call, std::string_view key);
// JSON string; absent or null give none.
ArgResult<std::optional<std::string>> optional_text_arg(const Call& call, std::string_view key);
// JSON boolean; absent or null give none.
ArgResult<std::optional<bool>> optional_flag_arg(const Call& call, std::string_view key);
// Required JSON array of strings.
ArgResult<std::vector<std::string>> text_list_arg(const Call& call, std::string_view key);
// Required member of any JSON value, for commands whose record readers are not built yet.
ArgResult<const nlohmann::json*> any_arg(const Call& call, std::string_view key);

// Required member read by the record's member table; the reader's own text describes a fault.
template <class T>
ArgResult<T> record_arg(const Call& call, std::string_view key) {
  auto value = any_arg(call, key);
  if (!value) return tl::unexpected(std::move(value.error()));
  auto read = json::read_value<T>(**value);
  if (!read) return tl::unexpected(invalid_args_text(key, call.command, read.error().to_string()));
  return std::move(*read);
}

}  // namespace quorvelline::commands
