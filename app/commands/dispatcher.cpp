/*
 * Routes named invocations from the page to the command functions. A static table pairs each
 * command name with its mode and a runner; the runner reads the command's inputs in order, from
 * the managed state or from payload members, stops at the first failure, calls the function and
 * turns its result into JSON text for the Responder. handle_invoke runs sync commands on the
 * calling thread and hands async ones to spawn_ with their own copies of the payload and state.
 * invoke_from_page wraps this with debug timing and sends module operations to the handlers
 * registered with set_operation.
 */
#include "app/commands/dispatcher.h"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/backup/scheduler.h"
#include "app/commands/ai_apply.h"
#include "app/commands/ai_gathering.h"
#include "app/commands/ai_proposals.h"
#include "app/commands/ai_settings.h"
#include "app/commands/backup.h"
#include "app/commands/bookmark_changes.h"
#include "app/commands/bookmark_queries.h"
#include "app/commands/export_commands.h"
#include "app/commands/import_commands.h"
#include "app/commands/info.h"
#include "app/commands/permissions.h"
#include "app/commands/tags_spaces.h"
#include "core/json/writer.h"
#include "core/log/logging.h"
#include "core/model/json_forms.h"
#include "core/store/db_state.h"

namespace quorvelline::commands {

namespace {

// Every log line of this file goes to the one named logger.
auto ipc_log() { return log::logger("quorvelline_app_lib::commands"); }

// ---------------------------------------------------------------------------------------------
// Inputs, in the order a command's table row lists them. The first that fails decides the answer.

struct Db {};
// Db, Token, App and Scheduler are empty markers that read a shared handle from the managed state;
// the others name the payload member they read.
struct Token {};
struct App {};
struct Scheduler {};
// Key is the camelCase member name, such as "spaceId".
struct Text {
  std::string_view key;
};
struct OptText {
  std::string_view key;
};
struct OptFlag {
  std::string_view key;
};
struct TextList {
  std::string_view key;
};
// T picks the record type that record_arg<T> reads the member as.
template <class T>
struct Rec {
  std::string_view key;
};
// Read by import_options_arg, which is separate from the generic record reader.
struct ImportOpts {
  std::string_view key;
};

// A null handle is refused with a text naming the state and the command. Otherwise the raw pointer
// is borrowed: the shared_ptr in the call's state keeps the object alive while the command runs.
template <class P>
ArgResult<P*> state_of(const Call& call, const std::shared_ptr<P>& p, std::string_view name) {
  if (!p) return tl::unexpected(missing_state_text(name, call.command));
  return p.get();
}

// Overloads chosen by marker type; take finds the right one and derives each command argument's
// type from its return type.
ArgResult<store::DbState*> read(const Call& c, Db) { return state_of(c, c.state.db, "db"); }
ArgResult<const std::string*> read(const Call& c, Token) { return state_of(c, c.state.token, "token"); }
ArgResult<const AppContext*> read(const Call& c, App) { return state_of(c, c.state.app, "app"); }
ArgResult<backup::BackupScheduler*> read(const Call& c, Scheduler) {
  return state_of(c, c.state.scheduler, "scheduler");
}
ArgResult<std::string> read(const Call& c, Text t) { return text_arg(c, t.key); }
ArgResult<std::optional<std::string>> read(const Call& c, OptText t) { return optional_text_arg(c, t.key); }
ArgResult<std::optional<bool>> read(const Call& c, OptFlag t) { return optional_flag_arg(c, t.key); }
ArgResult<std::vector<std::string>> read(const Call& c, TextList t) { return text_list_arg(c, t.key); }
template <class T>
ArgResult<T> read(const Call& c, Rec<T> t) {
  // The record reader's own fault text is wrapped into the invalid-args text for this key and
  // command.
  return record_arg<T>(c, t.key);
}
ArgResult<transfer::ImportOptions> read(const Call& c, ImportOpts t) { return import_options_arg(c, t.key); }

template <class R>
auto take(const Call& call, const R& reader, std::optional<std::string>& failure)
    -> std::optional<typename decltype(read(call, reader))::value_type> {
  // Once a reader has failed, the later ones are not run. Example: with readers Db{}, Text{"id"}
  // and no db, the answer is the missing-state text and a missing "id" is never reported.
  if (failure) return std::nullopt;
  auto value = read(call, reader);
  if (!value) {
    failure = std::move(value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

// ---------------------------------------------------------------------------------------------
// Answers: success values become JSON only here.

std::string to_text(const std::string& s) { return json::dump_compact(nlohmann::json(s)); }
// Plain digits, which are already valid JSON.
std::string to_text(std::int32_t n) { return std::to_string(n); }
std::string to_text(const nlohmann::json& j) { return json::dump_compact(j); }
std::string to_text(const nlohmann::ordered_json& j) { return json::dump_compact(j); }
// Generic fallback for records converted through model::to_json.
template <class T>
std::string to_text(const T& record) {
  return json::dump_compact(model::to_json(record));
}
// Records that write their own JSON text (found next to the record).
template <class T>
requires requires(const T& r) {
  { to_json_text(r) } -> std::same_as<std::string>;
}
// More constrained than the generic template, so a record with its own to_json_text uses it
// whenever both could apply.
std::string to_text(const T& record) { return to_json_text(record); }
// A record-or-nothing result: nothing is JSON null.
template <class T>
std::string to_text(const std::optional<T>& value) {
  // Example: a find_bookmark_by_url that matches nothing answers the text null.
  return value ? to_text(*value) : std::string("null");
}

// The string is JSON-encoded, so the page receives a quoted JSON string rather than bare text.
void send(const Responder& out, const std::string& text) { out.resolve(to_text(text)); }
void send(const Responder& out, const nlohmann::json& value) { out.resolve(to_text(value)); }
void send(const Responder& out, const nlohmann::ordered_json& value) { out.resolve(to_text(value)); }
// A void success answers the JSON null; a failure is rejected with the error's own JSON text
// rather than a plain message.
void send(const Responder& out, const Result<void>& r) {
  if (r) {
    out.resolve("null");
  } else {
    out.reject(r.error().to_json_text());
  }
}
template <class T>
void send(const Responder& out, const Result<T>& r) {
  if (r) {
    out.resolve(to_text(*r));
  } else {
    out.reject(r.error().to_json_text());
  }
}

// ---------------------------------------------------------------------------------------------
// The table.

using Runner = std::function<void(const Call&, const Responder&)>;

// info is what commands() lists; run reads the inputs, calls the function and answers.
struct Entry {
  CommandInfo info;
  Runner run;
};

template <class F, class... Rs>
Runner bind(F fn, Rs... readers) {
  return [fn, readers...](const Call& call, const Responder& out) {
    std::optional<std::string> failure;
    // Braces: the readers run left to right.
    auto values = std::tuple{take(call, readers, failure)...};
    if (failure) {
      out.reject_text(*failure);
      return;
    }
    // Reached only when no reader failed, so every optional is engaged and *v is safe. Each value
    // is moved into fn in reader order, so a reader's position must match its parameter.
    send(out, std::apply([&](auto&... v) { return fn(std::move(*v)...); }, values));
  };
}

template <class F, class... Rs>
Entry sync(std::string_view name, F fn, Rs... readers) {
  // Sync entries run on the caller's thread; task entries are handed to spawn_.
  return {{name, Mode::kSync, true}, bind(fn, readers...)};
}
template <class F, class... Rs>
Entry task(std::string_view name, F fn, Rs... readers) {
  return {{name, Mode::kAsync, true}, bind(fn, readers...)};
}

// Backup records write their own JSON forms.
template <class T>
Result<nlohmann::ordered_json> backup_json(const Result<T>& r) {
  // map converts only a success; an error passes through unchanged.
  return r.map([](const T& v) { return backup::to_json(v); });
}

using store::DbState;

const std::vector<Entry>& table() {
  // Built once on first use; the order here is the order commands() reports. Each row lists its
  // readers in the order of the lambda's parameters.
  static const std::vector<Entry> entries = {
      sync(
          "greet", [](std::string name) { return greet(name); }, Text{"name"}),
      sync(
          "get_app_info", [](const AppContext* app) { return get_app_info(app->env); }, App{}),
      sync(
          "get_api_token", [](const std::string* token) { return get_api_token(*token); }, Token{}),
      sync(
          "create_bookmark",
          [](DbState* db, model::CreateBookmarkRequest request, std::string space_id) {
            // Each lambda dereferences the state pointers its readers produced; they are never
            // null, since state_of refuses a null handle.
            return create_bookmark(*db, std::move(request), space_id);
          },
          Db{}, Rec<model::CreateBookmarkRequest>{"request"}, Text{"spaceId"}),
      sync(
          "toggle_favorite", [](DbState* db, std::string id) { return toggle_favorite(*db, id); }, Db{},
          Text{"id"}),
      sync(
          "get_favorites", [](DbState* db, std::string space_id) { return get_favorites(*db, space_id); },
          Db{}, Text{"spaceId"}),
      sync(
          "get_all_tags", [](DbState* db, std::string space_id) { return get_all_tags(*db, space_id); }, Db{},
          Text{"spaceId"}),
      sync(
          "get_bookmarks_by_tag",
          [](DbState* db, std::string tag, std::string space_id) {
            return get_bookmarks_by_tag(*db, tag, space_id);
          },
          Db{}, Text{"tag"}, Text{"spaceId"}),
      sync(
          "rename_tag",
          [](DbState* db, std::string old_name, std::string new_name, std::string space_id) {
            return rename_tag(*db, old_name, new_name, space_id);
          },
          Db{}, Text{"oldName"}, Text{"newName"}, Text{"spaceId"}),
      sync(
          "delete_tag",
          [](DbState* db, std::string name, std::string space_id) { return delete_tag(*db, name, space_id); },
          Db{}, Text{"name"}, Text{"spaceId"}),
      sync(
          "update_tag",
          [](DbState* db, std::string tag_id, model::UpdateTagRequest request, std::string space_id) {
            return update_tag(*db, tag_id, std::move(request), space_id);
          },
          Db{}, Text{"tagId"}, Rec<model::UpdateTagRequest>{"request"}, Text{"spaceId"}),
      sync(
          "cleanup_orphan_tags",
          [](DbState* db, std::string space_id) { return cleanup_orphan_tags(*db, space_id); }, Db{},
          Text{"spaceId"}),
      sync(
          "get_all_spaces", [](DbState* db) { return get_all_spaces(*db); }, Db{}),
      sync(
          "get_space", [](DbState* db, std::string id) { return get_space(*db, id); }, Db{}, Text{"id"}),
      sync(
          "get_default_space", [](DbState* db) { return get_default_space(*db); }, Db{}),
      sync(
          "create_space",
          [](DbState* db, model::CreateSpaceRequest request) {
            // The request record is moved into the call instead of being copied.
            return create_space(*db, std::move(request));
          },
          Db{}, Rec<model::CreateSpaceRequest>{"request"}),
      sync(
          "update_space",
          [](DbState* db, std::string id, model::UpdateSpaceRequest request) {
            return update_space(*db, id, std::move(request));
          },
          Db{}, Text{"id"}, Rec<model::UpdateSpaceRequest>{"request"}),
      sync(
          "delete_space", [](DbState* db, std::string id) { return delete_space(*db, id); }, Db{},
          Text{"id"}),
      sync(
          "reorder_spaces",
          [](DbState* db, std::vector<std::string> ids) { return reorder_spaces(*db, ids); }, Db{},
          TextList{"spaceIds"}),

      sync(
          "get_bookmark", [](DbState* db, std::string id) { return get_bookmark(*db, id); }, Db{},
          Text{"id"}),
      sync(
          "get_bookmarks_by_parent",
          [](DbState* db, std::optional<std::string> parent_id, std::string space_id) {
            // parentId may be absent or null, which both mean the top level.
            return get_bookmarks_by_parent(*db, parent_id, space_id);
          },
          Db{}, OptText{"parentId"}, Text{"spaceId"}),
      sync(
          "get_all_bookmarks",
          [](DbState* db, std::optional<bool> include_folders, std::string space_id) {
            return get_all_bookmarks(*db, include_folders, space_id);
          },
          Db{}, OptFlag{"includeFolders"}, Text{"spaceId"}),
      sync(
          "get_bookmark_tree",
          [](DbState* db, std::optional<std::string> root_id, std::string space_id) {
            return get_bookmark_tree(*db, root_id, space_id);
          },
          Db{}, OptText{"rootId"}, Text{"spaceId"}),
      sync(
          "search_bookmarks",
          [](DbState* db, model::SearchParams params, std::string space_id) {
            // The record reader fills in the defaults the header names, such as 50 results from
            // offset 0.
            return search_bookmarks(*db, params, space_id);
          },
          Db{}, Rec<model::SearchParams>{"params"}, Text{"spaceId"}),
      sync(
          "find_bookmark_by_url",
          [](DbState* db, std::string url, std::string space_id) {
            return find_bookmark_by_url(*db, url, space_id);
          },
          Db{}, Text{"url"}, Text{"spaceId"}),
      sync(
          "find_bookmark_by_chrome_id",
          [](DbState* db, std::string chrome_id) { return find_bookmark_by_chrome_id(*db, chrome_id); }, Db{},
          Text{"chromeId"}),
      sync(
          "get_bookmark_stats",
          [](DbState* db, std::string space_id) { return get_bookmark_stats(*db, space_id); }, Db{},
          Text{"spaceId"}),
      sync(
          "update_bookmark",
          [](DbState* db, std::string id, model::UpdateBookmarkRequest request, std::string space_id) {
            return update_bookmark(*db, id, std::move(request), space_id);
          },
          Db{}, Text{"id"}, Rec<model::UpdateBookmarkRequest>{"request"}, Text{"spaceId"}),
      sync(
          "delete_bookmark", [](DbState* db, std::string id) { return delete_bookmark(*db, id); }, Db{},
          Text{"id"}),
      sync(
          "delete_bookmarks",
          [](DbState* db, std::vector<std::string> ids) { return delete_bookmarks(*db, ids); }, Db{},
          TextList{"ids"}),
      sync(
          "move_bookmark",
          [](DbState* db, std::string id, model::MoveBookmarkRequest request, std::string space_id) {
            // The request is passed by reference here, since move_bookmark takes it as const.
            return move_bookmark(*db, id, request, space_id);
          },
          Db{}, Text{"id"}, Rec<model::MoveBookmarkRequest>{"request"}, Text{"spaceId"}),

      task(
          "get_ai_config", [](const AppContext* app) { return get_ai_config(*app); }, App{}),
      task(
          "set_ai_config",
          [](const AppContext* app, ai::AiConfig config) { return set_ai_config(*app, config); }, App{},
          Rec<ai::AiConfig>{"config"}),
      task(
          "ai_organize_analyze",
          [](const AppContext* app, DbState* db, std::vector<std::string> ids, std::string locale) {
            // The AI commands run as tasks, off the calling thread.
            return ai_organize_analyze(*app, *db, ids, locale);
          },
          App{}, Db{}, TextList{"bookmarkIds"}, Text{"locale"}),
      task(
          "ai_organize_phase1",
          [](const AppContext* app, DbState* db, std::vector<std::string> ids, std::string locale) {
            return ai_organize_phase1(*app, *db, ids, locale);
          },
          App{}, Db{}, TextList{"bookmarkIds"}, Text{"locale"}),
      task(
          "ai_organize_phase2_batch",
          [](const AppContext* app, ai::Phase2Input input, std::string locale) {
            return ai_organize_phase2_batch(*app, std::move(input), locale);
          },
          App{}, Rec<ai::Phase2Input>{"input"}, Text{"locale"}),
      task(
          "get_bookmarks_brief_for_analysis",
          [](DbState* db, std::vector<std::string> ids) {
            // Needs only the db, with no app context.
            return get_bookmarks_brief_for_analysis(*db, ids);
          },
          Db{}, TextList{"bookmarkIds"}),
      task(
          "ai_organize_apply",
          [](DbState* db, ai::OrganizeResult result, std::optional<std::string> parent_id,
             std::string space_id) { return ai_organize_apply(*db, result, parent_id, space_id); },
          Db{}, Rec<ai::OrganizeResult>{"result"}, OptText{"parentId"}, Text{"spaceId"}),
      task(
          "ai_organize_apply_two_phase",
          [](DbState* db, ai::TwoPhaseOrganizeResult result, std::optional<std::string> parent_id,
             std::string space_id) { return ai_organize_apply_two_phase(*db, result, parent_id, space_id); },
          Db{}, Rec<ai::TwoPhaseOrganizeResult>{"result"}, OptText{"parentId"}, Text{"spaceId"}),
      task(
          "test_ai_connection", [](const AppContext* app) { return test_ai_connection(*app); }, App{}),

      task(
          "get_backup_config",
          [](backup::BackupScheduler* s) { return backup::to_json(get_backup_config(*s)); }, Scheduler{}),
      task(
          "set_backup_config",
          [](backup::BackupScheduler* s,
             backup::BackupConfig config) { return set_backup_config(*s, std::move(config)); },
          Scheduler{}, Rec<backup::BackupConfig>{"config"}),
      task(
          "create_backup_now",
          [](DbState* db, backup::BackupScheduler* s) { return backup_json(create_backup_now(*db, *s)); },
          Db{}, Scheduler{}),
      task(
          "list_all_backups", [](backup::BackupScheduler* s) { return backup_json(list_all_backups(*s)); },
          Scheduler{}),
      task(
          "delete_backup",
          [](backup::BackupScheduler* s, std::string path) { return delete_backup(*s, path); }, Scheduler{},
          Text{"backupPath"}),
      task(
          "select_backup_directory", [](const AppContext* app) { return select_backup_directory(*app); },
          App{}),
      task(
          "select_backup_file", [](const AppContext* app) { return select_backup_file(*app); }, App{}),
      sync(
          "get_backup_info", [](std::string path) { return backup_json(get_backup_info(path)); },
          Text{"backupPath"}),
      sync("detect_cloud_dirs", [] { return backup::to_json(detect_cloud_dirs()); }),
      sync(
          "reveal_backup_in_folder", [](std::string path) { return reveal_backup_in_folder(path); },
          Text{"backupPath"}),
      sync(
          "restore_from_backup",
          [](const AppContext* app,
             std::string path) { return backup_json(restore_from_backup(*app, path)); },
          App{}, Text{"backupPath"}),
      sync(
          "get_pending_restore",
          [](const AppContext* app) {
            // No pending restore maps to a default ordered_json, which is null and is answered as
            // null.
            return get_pending_restore(*app).map([](const std::optional<backup::PendingRestore>& p) {
              return p ? backup::to_json(*p) : nlohmann::ordered_json();
            });
          },
          App{}),
      sync(
          "cancel_pending_restore", [](const AppContext* app) { return cancel_pending_restore(*app); }, App{}),
      task(
          "select_import_file", [](const AppContext* app) { return select_import_file(*app); }, App{}),
      sync(
          "import_bookmarks_from_file",
          [](const AppContext* app, DbState* db, std::string path, transfer::ImportOptions options,
             std::string space_id) {
            // Sync, so the import runs on the calling thread; a success becomes JSON through
            // transfer::to_json.
            return import_bookmarks_from_file(*app, *db, path, options, space_id).map([](const auto& r) {
              return transfer::to_json(r);
            });
          },
          App{}, Db{}, Text{"filePath"}, ImportOpts{"options"}, Text{"spaceId"}),
      task(
          "export_bookmarks",
          [](const AppContext* app, DbState* db, std::string space_id, std::string space_name) {
            return export_bookmarks(*app, *db, space_id, space_name).map([](const auto& r) {
              // An empty result becomes a default ordered_json, answered as null.
              return r ? transfer::to_json(*r) : nlohmann::ordered_json();
            });
          },
          App{}, Db{}, Text{"spaceId"}, Text{"spaceName"}),
      sync(
          "get_export_preview",
          [](DbState* db, std::string space_id) { return get_export_preview(*db, space_id); }, Db{},
          Text{"spaceId"}),
  };
  // The same vector on every call; entries are never added or removed after it is built.
  return entries;
}

// A linear scan over the table by exact name; the pointer it returns stays valid for the program's
// life, since the table is static.
const Entry* find_command(std::string_view name) {
  // Every name is 5 to 32 bytes long; anything else is not compared.
  if (name.size() < 5 || name.size() > 32) return nullptr;
  for (const Entry& e : table()) {
    if (e.info.name == name) return &e;
  }
  return nullptr;
}

// Nothing thrown inside a command may end the thread that runs it; the lock it held is poisoned.
void run_guarded(const Entry& entry, const Call& call, const Responder& out) {
  // Any exception, std::exception or not, becomes a rejection with the command's name and is
  // logged, so the caller still gets an answer.
  try {
    entry.run(call, out);
  } catch (const std::exception& e) {
    ipc_log()->error("Command {} failed: {}", entry.info.name, e.what());
    out.reject_text(fmt::format("Command {} failed: {}", entry.info.name, e.what()));
  } catch (...) {
    ipc_log()->error("Command {} failed", entry.info.name);
    out.reject_text(fmt::format("Command {} failed", entry.info.name));
  }
}

}  // namespace

// Used for module operations that have no registered handler.
std::string not_available_text(std::string_view name) {
  return fmt::format("Command {} is not available yet", name);
}

Dispatcher::Dispatcher(ManagedState state, Spawn spawn) : state_(std::move(state)), spawn_(std::move(spawn)) {
  // Supplies an empty context when none is given, so App readers never fail for a missing app.
  if (!state_.app) state_.app = std::make_shared<AppContext>();
}

const std::vector<CommandInfo>& Dispatcher::commands() {
  // Copied once from the table's infos, in table order.
  static const std::vector<CommandInfo> infos = [] {
    std::vector<CommandInfo> out;
    for (const Entry& e : table()) out.push_back(e.info);
    return out;
  }();
  return infos;
}

bool Dispatcher::handle_invoke(std::string_view name, const Payload& payload,
                               const Responder& responder) const {
  // Answers false only for an unknown name; a known command always answers through the responder,
  // now or later.
  const Entry* entry = find_command(name);
  if (entry == nullptr) return false;
  if (entry->info.mode == Mode::kSync) {
    // The Call names the command with the table's string, never the caller's view, which may not
    // outlive the call.
    run_guarded(*entry, Call{entry->info.name, payload, state_}, responder);
    return true;
  }
  // The task owns everything it reads: the payload and the state's shared handles.
  spawn_([entry, payload, state = state_, responder] {
    run_guarded(*entry, Call{entry->info.name, payload, state}, responder);
  });
  return true;
}

void Dispatcher::invoke_from_page(std::string_view name, const Payload& payload,
                                  const Responder& page_responder) const {
  // Names and outcomes only: arguments and answers may carry the AI key, the token or the user's data.
  Responder responder = page_responder;
  // The timing wrapper is built only when debug is enabled; otherwise the page's responder is used
  // unchanged.
  if (ipc_log()->should_log(spdlog::level::debug)) {
    ipc_log()->debug("Page call {}", name);
    // The name is copied into a std::string, since the view passed in may be gone by the time an
    // async command answers.
    responder = Responder([name = std::string(name), started = std::chrono::steady_clock::now(),
                           out = page_responder](Answer answer) {
      ipc_log()->debug(
          "Page call {} {} after {} ms", name, answer.ok ? "answered" : "refused",
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
              .count());
      // The answer is forwarded unchanged, only logged first.
      if (answer.ok) {
        out.resolve(std::move(answer.json));
      } else {
        out.reject(std::move(answer.json));
      }
    });
  }
  // Module operations go through their own check and a handler registered with set_operation; they
  // never reach the command table.
  if (is_module_operation(name)) {
    if (auto refused = check_module_operation(name, payload)) {
      ipc_log()->warn("Refused page call {}", name);
      responder.reject_text(*refused);
      return;
    }
    auto it = operations_.find(name);
    if (it == operations_.end()) {
      responder.reject_text(not_available_text(name));
      return;
    }
    // A std::exception from the handler becomes a rejection naming the operation.
    try {
      it->second(payload, responder);
    } catch (const std::exception& e) {
      responder.reject_text(fmt::format("Command {} failed: {}", name, e.what()));
    }
    return;
  }
  // Names that are neither operations nor table commands are refused with the not-found text.
  if (!handle_invoke(name, payload, responder)) responder.reject_text(command_not_found_text(name));
}

void Dispatcher::set_operation(std::string name, OperationHandler handler) {
  // A second registration under the same name replaces the first handler.
  operations_[std::move(name)] = std::move(handler);
}

}  // namespace quorvelline::commands
