/*
 * Reads named arguments out of an invocation's payload and builds the error texts for failed
 * invocations. A Payload holds shared, immutable JSON or marks a bytes payload. Each argument
 * reader first checks for a bytes payload, then looks up the key. A found value is wrapped in a
 * one-member record and read through the JSON record reader, so argument errors are worded like
 * record errors, prefixed with the key and command.
 */
#include "app/commands/args.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/reader.h"

namespace quorvelline::commands {

namespace {

// Plain values go through the same reader as records, so their faults read alike.
template <class T>
struct Holder {
  // The single member that read_plain reads the argument into.
  T value{};
};

template <class T>
const json::RecordTable<Holder<T>>& holder_table() {
  // One table per type is built on first use and kept for the rest of the process.
  static const json::RecordTable<Holder<T>> table{"Argument", {json::member("value", &Holder<T>::value)}};
  return table;
}

template <class T>
ArgResult<T> read_plain(const Call& call, std::string_view key, const nlohmann::json& value) {
  // The value is wrapped as {"value": v} so it can be read with holder_table.
  nlohmann::json wrapped = nlohmann::json::object();
  wrapped["value"] = value;
  auto read = json::read_value(wrapped, holder_table<T>());
  if (!read) return tl::unexpected(invalid_args_text(key, call.command, read.error().to_string()));
  return std::move(read->value);
}

}  // namespace

// The default payload is an empty object, so every key lookup reports it missing.
Payload::Payload() : value_(std::make_shared<const nlohmann::json>(nlohmann::json::object())) {}

Payload Payload::from_json(const nlohmann::json& value) {
  Payload p;
  // The JSON is held through a shared pointer to const, so copies of a Payload share one value.
  p.value_ = std::make_shared<const nlohmann::json>(value);
  return p;
}

std::optional<Payload> Payload::from_json_text(std::string_view text) {
  auto parsed = json::parse_value(text);
  // Text that does not parse gives no payload at all, instead of an error text.
  if (!parsed) return std::nullopt;
  return from_json(*parsed);
}

// A bytes payload keeps the empty object from the default constructor, but member() refuses it
// anyway.
Payload Payload::bytes() {
  Payload p;
  p.bytes_ = true;
  return p;
}

const nlohmann::json* Payload::member(std::string_view key) const {
  // A payload that is not an object, such as an array or a number, has no keys.
  if (bytes_ || !value_->is_object()) return nullptr;
  auto it = value_->find(key);
  // The pointer refers into the shared JSON and is valid as long as some Payload copy holding it
  // lives.
  return it == value_->end() ? nullptr : &*it;
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key_text(std::string_view key, std::string_view command) {
  // For example, key "id" and command "foo" give "invalid args `id` for command `foo`: command foo
  // missing required key id".
  return invalid_args_text(key, command, fmt::format("command {} missing required key {}", command, key));
}

std::string bytes_payload_text(std::string_view key, std::string_view command) {
  return invalid_args_text(
      key, command,
      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                  key));
}

std::string missing_state_text(std::string_view state, std::string_view command) {
  return fmt::format("state `{}` is not available to command `{}`", state, command);
}

ArgResult<const nlohmann::json*> any_arg(const Call& call, std::string_view key) {
  // The bytes check comes first, so a bytes call reports that instead of a missing key.
  if (call.payload.is_bytes()) return tl::unexpected(bytes_payload_text(key, call.command));
  const nlohmann::json* value = call.payload.member(key);
  if (value == nullptr) return tl::unexpected(missing_key_text(key, call.command));
  return value;
}

ArgResult<std::string> text_arg(const Call& call, std::string_view key) {
  auto value = any_arg(call, key);
  if (!value) return tl::unexpected(std::move(value.error()));
  return read_plain<std::string>(call, key, **value);
}

ArgResult<std::optional<std::string>> optional_text_arg(const Call& call, std::string_view key) {
  if (call.payload.is_bytes()) return tl::unexpected(bytes_payload_text(key, call.command));
  const nlohmann::json* value = call.payload.member(key);
  // An absent key and a JSON null both mean "not given". A value of the wrong type still fails.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  auto read = read_plain<std::string>(call, key, *value);
  if (!read) return tl::unexpected(std::move(read.error()));
  return std::optional<std::string>(std::move(*read));
}

ArgResult<std::optional<bool>> optional_flag_arg(const Call& call, std::string_view key) {
  if (call.payload.is_bytes()) return tl::unexpected(bytes_payload_text(key, call.command));
  const nlohmann::json* value = call.payload.member(key);
  // An absent key and a JSON null both mean "not given", as for optional text.
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  auto read = read_plain<bool>(call, key, *value);
  if (!read) return tl::unexpected(std::move(read.error()));
  return std::optional<bool>(*read);
}

ArgResult<std::vector<std::string>> text_list_arg(const Call& call, std::string_view key) {
  auto value = any_arg(call, key);
  if (!value) return tl::unexpected(std::move(value.error()));
  // The list is read through the same reader as a vector of strings, so a value that is not a
  // string list fails with the key and command named.
  return read_plain<std::vector<std::string>>(call, key, **value);
}

}  // namespace quorvelline::commands
