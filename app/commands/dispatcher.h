#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/answer.h"
#include "app/commands/args.h"
#include "app/commands/state.h"

namespace quorvelline::commands {

enum class Mode {
  kSync,   // runs to its answer inside handle_invoke
  kAsync,  // runs as a task; handle_invoke returns at once
};

struct CommandInfo {
  std::string_view name;
  Mode mode;
  // False while the command's feature is not built: it reads its inputs, then answers
  // "Command <name> is not available yet".
  bool available;
};

// Runs one task somewhere else, some time later.
using Spawn = std::function<void(std::function<void()>)>;

// A module operation's implementation: answers the call once through the responder.
using OperationHandler = std::function<void(const Payload& payload, Responder responder)>;

// The application's command set. Thread-safe: any number of invocations may run at once.
class Dispatcher {
 public:
  Dispatcher(ManagedState state, Spawn spawn);

  // True when the name is one of the commands, matched byte for byte; the invocation has then
  // been answered, or its task will answer it. False: nothing was answered.
  bool handle_invoke(std::string_view name, const Payload& payload, const Responder& responder) const;

  // Every call from the main window's page: a module operation passes the permission check and
  // goes to its handler; anything else is a command, or "Command <name> not found".
  void invoke_from_page(std::string_view name, const Payload& payload, const Responder& responder) const;

  // Implements a granted module operation; set before the page can call, never changed later.
  void set_operation(std::string name, OperationHandler handler);

  // The table, in its fixed order.
  static const std::vector<CommandInfo>& commands();

 private:
  ManagedState state_;
  Spawn spawn_;
  std::map<std::string, OperationHandler, std::less<>> operations_;
};

// "Command <name> is not available yet"
std::string not_available_text(std::string_view name);

}  // namespace quorvelline::commands
