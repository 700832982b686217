/*
 * Connects the app's web view to the native command dispatcher. attach() injects a page script
 * that exposes invoke and listen on window, and registers a reply-capable message handler. Each
 * message must come from an app page and carry this bridge's secret before its command is posted
 * to the runtime's serial queue. Answers return on the GTK thread and are dropped if the asking
 * page has been replaced since, as tracked by PageCount. emit() pushes events the other way as a
 * script call, and make_app_bridge wires the dispatcher with shell operations and a weak slot back
 * to the bridge.
 */
#include "app/shell/bridge.h"

#include <glib.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/commands/dispatcher.h"
#include "app/commands/runtime.h"
#include "app/shell/autostart.h"
#include "app/shell/main_loop.h"
#include "app/shell/main_window.h"
#include "app/shell/navigation.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/log/logging.h"
#include "core/model/ids.h"
#include "core/paths/paths.h"

namespace quorvelline::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHandlerName = "quorvelline";
constexpr const char* kRefusedMessage = "Not allowed";

auto bridge_log() { return log::logger("quorvelline_app_lib::bridge"); }

// The page's side. Replies come back as JSON text {"ok":..,"value"|"error":..} so that the page
// sees exactly the command's value, its error object or the plain failure text.
constexpr std::string_view kPageScript = R"JS((() => {
  'use strict';
  if (!String(window.location.href).startsWith('@ORIGIN@/')) return;
  if (Object.prototype.hasOwnProperty.call(window, '__QUORVELLINE_DESKTOP__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@HANDLER@'];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const secret = '@SECRET@';
  const listeners = new Map();

  const invoke = (cmd, args) => {
    let message;
    try {
      const bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      message = bytes ? { secret, cmd: String(cmd), bytes: true }
                      : { secret, cmd: String(cmd), args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) };
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(name).add(entry);
    return Promise.resolve(() => { listeners.get(name).delete(entry); });
  };

  const deliver = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const entry of Array.from(set)) {
      try { entry(payload); } catch (e) { console.error(e); }
    }
  };

  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__QUORVELLINE_DESKTOP__', fixed(Object.freeze({ invoke, listen })));
  Object.defineProperty(window, '__QUORVELLINE_DESKTOP_EVENT__', fixed(Object.freeze(deliver)));
})();)JS";

// Searching resumes after the inserted text, so a replacement value that itself contains a
// placeholder is not rescanned.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// A null view (not yet attached or already finalized) or a view with no URI counts as outside the
// app.
bool is_app_page(WebKitWebView* view) {
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  return uri != nullptr && is_app_uri(uri);
}

// Which page of the view is the one showing: a new load or an ended page process starts the next.
// Touched on the GTK thread only.
struct PageCount {
  // Bumped on each committed load and on each page-process end; every pending reply compares its
  // snapshot against this value.
  std::uint64_t current = 0;
};

// A pending reply: owns the references until it is sent, and knows whose call it answers.
struct PendingReply {
  // Takes its own references to the reply and the JS context, and snapshots the page number at the
  // moment the message arrived.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c, std::shared_ptr<const PageCount> p,
               std::string command)
      : reply(webkit_script_message_reply_ref(r)),
        context(JSC_CONTEXT(g_object_ref(c))),
        pages(std::move(p)),
        page(pages->current),
        cmd(std::move(command)) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::shared_ptr<const PageCount> pages;
  std::uint64_t page;
  std::string cmd;
};

void send_reply(const std::shared_ptr<PendingReply>& pending, const commands::Answer& answer) {
  // For example, a call made on page 3 whose answer arrives after a reload (current is now 4) is
  // logged here and never sent.
  if (pending->pages->current != pending->page) {
    // The page that asked is gone; the one showing now never asked and must not take the answer.
    bridge_log()->warn("Dropped the answer to {}: the page that called it is gone", pending->cmd);
    return;
  }
  // answer.json is spliced in raw, so it must already be valid JSON text for the page's
  // JSON.parse; value 5 gives {"ok":true,"value":5}.
  std::string text = answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  text += answer.json;
  text += '}';
  // The reply is a JS string rather than an object: the page script parses it itself.
  JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
}

}  // namespace

struct Bridge::Core {
  std::shared_ptr<const commands::Dispatcher> dispatcher;
  std::shared_ptr<commands::CommandRuntime> runtime;
  // A fresh token for each bridge, baked into the injected script and checked on every message.
  std::string secret = generate_api_token();
  // Cleared by GObject when the view goes away; touched on the GTK thread only.
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* manager = nullptr;
  // Stays zero if registering the message handler fails.
  gulong handler_id = 0;
  // Shared, so pending replies can still read the page count after the bridge is gone.
  std::shared_ptr<PageCount> pages = std::make_shared<PageCount>();
};

namespace {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  auto* core = static_cast<Bridge::Core*>(user_data);
  // The view's current URI is checked before the message is even parsed.
  if (!is_app_page(core->view)) {
    bridge_log()->warn("Refused a message from a page outside the app");
    webkit_script_message_reply_return_error_message(reply, kRefusedMessage);
    return TRUE;
  }
  // Serialising the JS value to JSON and parsing it back gives a plain object to inspect. A value
  // that cannot be serialised gives empty text, which the checks below refuse.
  char* raw = jsc_value_to_json(value, 0);
  auto message = json::parse_value(raw != nullptr ? raw : "");
  g_free(raw);
  const nlohmann::json* secret = nullptr;
  const nlohmann::json* cmd = nullptr;
  if (message && message->is_object()) {
    if (auto it = message->find("secret"); it != message->end()) secret = &*it;
    if (auto it = message->find("cmd"); it != message->end()) cmd = &*it;
  }
  // Both fields must be strings and the secret must match exactly; any other shape gets the same
  // generic refusal.
  if (secret == nullptr || !secret->is_string() || *secret != core->secret || cmd == nullptr ||
      !cmd->is_string()) {
    bridge_log()->warn("Refused a message without the bridge's secret");
    webkit_script_message_reply_return_error_message(reply, kRefusedMessage);
    return TRUE;
  }

  commands::Payload payload;
  // The mere presence of bytes selects a byte payload; its value is ignored and args is not read.
  // With neither key, the payload stays default-constructed.
  if (message->contains("bytes")) {
    payload = commands::Payload::bytes();
  } else if (auto it = message->find("args"); it != message->end()) {
    payload = commands::Payload::from_json(*it);
  }
  // The page number is captured here, on the GTK thread, before the command runs.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), core->pages,
                                                cmd->get<std::string>());
  // The references go back to the GTK thread with the answer and are dropped there.
  commands::Responder responder([pending](commands::Answer answer) mutable {
    // The answer may come from any thread; sending is deferred to the main loop, where the page
    // count and the JS context are touched.
    run_on_main_loop(
        [pending = std::move(pending), answer = std::move(answer)] { send_reply(pending, answer); });
  });
  // Commands never run on the window's thread: a slow one must not freeze it.
  core->runtime->post_serial([dispatcher = core->dispatcher, name = cmd->get<std::string>(), payload,
                              responder] { dispatcher->invoke_from_page(name, payload, responder); });
  // TRUE tells WebKit the message is handled and the reply will come later through the pending
  // reply.
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user_data) {
  // Only a committed load counts: a load that starts but is abandoned leaves the current page's
  // answers valid.
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<Bridge::Core*>(user_data)->pages->current;
}

void on_page_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer user_data) {
  // Every termination reason counts, since the page that asked can no longer take an answer.
  ++static_cast<Bridge::Core*>(user_data)->pages->current;
}

}  // namespace

Bridge::Bridge(std::shared_ptr<const commands::Dispatcher> dispatcher,
               std::shared_ptr<commands::CommandRuntime> runtime)
    : core_(std::make_shared<Core>()) {
  core_->dispatcher = std::move(dispatcher);
  core_->runtime = std::move(runtime);
}

// Disconnects before dropping references, so no further signal reaches the Core; the view's
// handlers are found by the Core pointer used as their data.
Bridge::~Bridge() {
  if (core_->manager != nullptr) {
    g_signal_handler_disconnect(core_->manager, core_->handler_id);
    g_object_unref(core_->manager);
  }
  if (core_->view != nullptr) {
    // Skipped once the view is finalized, because the weak pointer has then reset view to null.
    g_signal_handlers_disconnect_by_data(core_->view, core_.get());
    g_object_remove_weak_pointer(G_OBJECT(core_->view), reinterpret_cast<gpointer*>(&core_->view));
  }
}

// Fills the three placeholders. The secret lands inside a single-quoted JS string, so it must not
// contain a quote or a backslash.
std::string Bridge::page_script(std::string_view handler_name, std::string_view secret) {
  std::string script(kPageScript);
  replace_all(script, "@ORIGIN@", kAppOrigin);
  replace_all(script, "@HANDLER@", handler_name);
  replace_all(script, "@SECRET@", secret);
  return script;
}

void Bridge::attach(WebKitWebView* view) {
  core_->view = view;
  // The weak pointer resets view when the widget is finalized, which is what is_app_page and the
  // destructor rely on.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&core_->view));
  // Answers belong to the page that asked: once it is replaced or its process ends, they are dropped.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), core_.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_page_process_ended), core_.get());
  core_->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));

  // The script goes only into top-level documents under the app origin; the script also checks the
  // origin itself.
  const std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string source = page_script(kHandlerName, core_->secret);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  // Injected at document start, so the bridge is defined before page code runs; its
  // non-configurable properties stop the page from replacing it.
  webkit_user_content_manager_add_script(core_->manager, script);
  webkit_user_script_unref(script);

  if (!webkit_user_content_manager_register_script_message_handler_with_reply(core_->manager, kHandlerName,
                                                                              nullptr)) {
    bridge_log()->error("The page bridge could not register its message handler");
    // The script is still injected, but without a handler its channel lookup finds nothing and the
    // page gets no __QUORVELLINE_DESKTOP__.
    return;
  }
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  core_->handler_id =
      g_signal_connect(core_->manager, signal.c_str(), G_CALLBACK(on_script_message), core_.get());
}

void Bridge::emit(std::string_view event, std::string_view payload_json) {
  // The payload is re-parsed so only valid JSON reaches the script. For example, event
  // tags.changed with payload {"n":1} becomes a call to
  // __QUORVELLINE_DESKTOP_EVENT__("tags.changed",{"n":1}).
  auto payload = json::parse_value(payload_json);
  if (!payload) {
    bridge_log()->error("Dropped event {}: its payload is not JSON", event);
    return;
  }
  // Both parts go in as JSON literals, so nothing in them can change what the script does.
  std::string script = "window.__QUORVELLINE_DESKTOP_EVENT__ && window.__QUORVELLINE_DESKTOP_EVENT__(" +
                       json::dump_compact(nlohmann::json(std::string(event))) + "," +
                       json::dump_compact(*payload) + ");";
  // Callable from any thread. The weak pointer drops a queued event once the bridge is gone, and
  // the URI is checked again because the view may have navigated meanwhile.
  run_on_main_loop([weak = std::weak_ptr<Core>(core_), script = std::move(script)] {
    auto core = weak.lock();
    if (!core || !is_app_page(core->view)) return;
    webkit_web_view_evaluate_javascript(core->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

std::shared_ptr<Bridge> make_app_bridge(commands::ManagedState state, const AddOperations& add_operations) {
  // The emit callback needs the bridge, which is built last. A weak slot filled at the end avoids
  // a cycle of bridge → dispatcher → state → emit → bridge; events sent before then are dropped.
  auto slot = std::make_shared<std::weak_ptr<Bridge>>();
  // Copies the caller's context, or starts from a default one, then gives it an emit that routes
  // through the slot.
  auto app = std::make_shared<commands::AppContext>(state.app ? *state.app : commands::AppContext{});
  app->emit = [slot](std::string_view event, std::string payload) {
    if (auto bridge = slot->lock()) bridge->emit(event, payload);
  };
  state.app = app;

  auto runtime = std::make_shared<commands::CommandRuntime>();
  // Tasks spawned after the runtime is destroyed are silently dropped.
  const commands::Spawn spawn =
      [weak = std::weak_ptr<commands::CommandRuntime>(runtime)](std::function<void()> task) {
        if (auto r = weak.lock()) r->spawn(std::move(task));
      };
  const commands::EmitEvent emit = app->emit;
  auto dispatcher = std::make_shared<commands::Dispatcher>(std::move(state), spawn);
  // The permission check has already held the address to the opener's schemes.
  auto open_link = [](std::string_view key) {
    return [key](const commands::Payload& payload, commands::Responder responder) {
      std::string url = payload.member(key)->get<std::string>();
      // The browser opens later on the main loop; the command resolves null at once without
      // waiting for it.
      run_on_main_loop([url = std::move(url)] { open_in_default_browser(url); });
      responder.resolve("null");
    };
  };
  dispatcher->set_operation("shell.open", open_link("path"));
  dispatcher->set_operation("opener.open_url", open_link("url"));

  // Dev and release builds use separate identifiers, so each has its own entry file.
  const fs::path entry =
      autostart_entry_path(app->env.is_dev ? paths::kDevAppIdentifier : paths::kAppIdentifier);
  dispatcher->set_operation("autostart.is_enabled", [entry](const commands::Payload&, commands::Responder r) {
    r.resolve(is_autostart_enabled(entry) ? "true" : "false");
  });
  dispatcher->set_operation("autostart.enable", [entry](const commands::Payload&, commands::Responder r) {
    std::error_code ec;
    // The entry must name this process's real executable; /proc/self/exe gives its resolved path.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return r.reject_text(ec.message());
    if (auto failed = enable_autostart(entry, exe)) return r.reject_text(*failed);
    r.resolve("null");
  });
  dispatcher->set_operation("autostart.disable", [entry](const commands::Payload&, commands::Responder r) {
    if (auto failed = disable_autostart(entry)) return r.reject_text(*failed);
    r.resolve("null");
  });

  if (add_operations) add_operations(*dispatcher, spawn, emit);

  // Only after this does the slot hold the bridge, so emit calls made before it are dropped.
  auto bridge = std::make_shared<Bridge>(std::move(dispatcher), std::move(runtime));
  *slot = bridge;
  return bridge;
}

}  // namespace quorvelline::shell
