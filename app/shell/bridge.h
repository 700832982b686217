#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/commands/dispatcher.h"
#include "app/commands/state.h"

typedef struct _WebKitWebView WebKitWebView;

namespace quorvelline::commands {
class Dispatcher;
class CommandRuntime;
}  // namespace quorvelline::commands

namespace quorvelline::shell {

// The page's window into the application. A script that runs before the page's own defines the
// frozen object window.__QUORVELLINE_DESKTOP__ with invoke(cmd, args) and listen(event, handler);
// invoke answers through a script message with a reply. Only the application's own pages get the
// object, and only they are answered.
class Bridge {
 public:
  Bridge(std::shared_ptr<const commands::Dispatcher> dispatcher,
         std::shared_ptr<commands::CommandRuntime> runtime);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Installs the script and the message handler on the view. Call on the GTK thread before the
  // view loads anything; one view per bridge.
  void attach(WebKitWebView* view);

  // Delivers one event to the page's listeners. payload_json must be one JSON value; anything else
  // is dropped. Callable from any thread; the delivery happens on the GTK thread.
  void emit(std::string_view event, std::string_view payload_json);

  // The script that defines the bridge object; the secret ties its messages to this run.
  static std::string page_script(std::string_view handler_name, std::string_view secret);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// Adds the plugin operations that need more than the state; runs once, before the page can call.
using AddOperations = std::function<void(commands::Dispatcher& dispatcher, const commands::Spawn& spawn,
                                         const commands::EmitEvent& emit)>;

// The main window's bridge over the application's commands: their runtime, the dispatcher over the
// state (its app context's events go to this bridge's page), and the link openers of the page.
std::shared_ptr<Bridge> make_app_bridge(commands::ManagedState state,
                                        const AddOperations& add_operations = {});

}  // namespace quorvelline::shell
