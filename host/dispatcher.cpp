/*
 * Turns each decoded browser request into store calls or an AI action and wraps the outcome in a
 * NativeResponse. handle_request visits the request variant; store requests first resolve their
 * space through get_space_id_or_default, then list_or_error maps the store's Result to an error or
 * a typed answer. save_bookmark and create_folder both build a CreateBookmarkRequest for
 * store::create_bookmark. uses_store must name exactly the alternatives that touch a connection,
 * because any other alternative is answered on an unopened one; of those, only SuggestTags and
 * SuggestFolder receive store_done so they can give the store back before going on.
 */
#include "host/dispatcher.h"

#include <utility>

#include <fmt/format.h>

#include "core/log/debug_log.h"
#include "core/log/logging.h"
#include "core/store/bookmarks.h"
#include "core/store/host_queries.h"
#include "core/store/spaces.h"
#include "core/store/tags.h"
#include "core/text/text.h"
#include "host/ai/actions.h"

namespace quorvelline::host {

namespace {

// Logger target shared by the host's other files, so all their lines land under one name.
constexpr std::string_view kTarget = "quorvelline_native_host";

// The format string is checked at compile time by fmt; the finished text is handed to the debug
// log.
template <typename... Args>
void trace(fmt::format_string<Args...> f, Args&&... args) {
  log::debug_log(fmt::format(f, std::forward<Args>(args)...));
}

// The space is resolved before anything is moved out of req, and the logging uses req's fields, so
// it must stay above the moves into `create`; after them req holds moved-from values. og_image is
// stored as the screenshot.
NativeResponse save_bookmark(store::Connection& db, SaveBookmark req) {
  auto logger = log::logger(kTarget);
  logger->info("SaveBookmark request: original space_id={}, parent_id={}, tags={}",
               text::debug_opt(req.space_id), text::debug_opt(req.parent_id), text::debug_opt_list(req.tags));
  std::string space_id = get_space_id_or_default(db, req.space_id);
  logger->info("SaveBookmark: using actual_space_id={}", space_id);
  trace("[save_bookmark] 开始: url='{}', space_id='{}', tags={}", req.url, space_id,
        text::debug_opt_list(req.tags));
  logger->info("save_bookmark called: parent_id={}, description={}, og_image={}, space_id={}",
               text::debug_opt(req.parent_id), text::debug_opt(req.description), req.og_image.has_value(),
               space_id);

  model::CreateBookmarkRequest create;
  create.title = std::move(req.title);
  create.parent_id = std::move(req.parent_id);
  create.url = std::move(req.url);
  create.description = std::move(req.description);
  create.tags = std::move(req.tags);
  create.favicon = std::move(req.favicon);
  create.screenshot = std::move(req.og_image);
  create.is_folder = false;

  auto saved = store::create_bookmark(db, std::move(create), space_id);
  if (!saved) {
    trace("[save_bookmark] 失败: {}", saved.error().debug_string());
    // A duplicate is recognised only by this substring of the store's message, so a reworded store
    // error would reach the generic error answer instead of url_exists_error.
    if (saved.error().message.find("already exists") != std::string::npos) return respond::url_exists_error();
    return respond::error(saved.error().message);
  }
  trace("[save_bookmark] 成功: bookmark_id='{}'", saved->id);
  return respond::success_with_bookmark("Bookmark saved successfully", std::move(*saved));
}

// title and parent_id are copied, not moved, into the request because they are needed again for
// the FolderInfo after the store call; sort_order comes from the created record.
NativeResponse create_folder(store::Connection& db, CreateFolder req) {
  std::string space_id = get_space_id_or_default(db, std::move(req.space_id));
  model::CreateBookmarkRequest create;
  create.title = req.title;
  create.parent_id = req.parent_id;
  create.is_folder = true;
  auto created = store::create_bookmark(db, std::move(create), space_id);
  if (!created) return respond::error(created.error().message);
  return respond::folder_created(model::FolderInfo{std::move(created->id), std::move(req.parent_id),
                                                   std::move(req.title), created->sort_order});
}

// T is deduced from both arguments and must agree, so `ok` has to take exactly the Result's value
// type by value; a mismatch fails to compile.
template <typename T>
NativeResponse list_or_error(Result<T> r, NativeResponse (*ok)(T)) {
  if (!r) return respond::error(r.error().message);
  return ok(std::move(*r));
}

}  // namespace

std::string get_space_id_or_default(store::Connection& db, model::OptString space_id) {
  trace("[get_space_id_or_default] 输入 space_id: {}", text::debug_opt(space_id));
  // An empty string is treated like no space at all. Any error from get_space, not only a missing
  // row, leads to the fallback.
  if (space_id && !space_id->empty()) {
    auto space = store::get_space(db, *space_id);
    if (space) {
      trace("[get_space_id_or_default] space_id '{}' 验证通过", *space_id);
      return std::move(*space_id);
    }
    trace("[get_space_id_or_default] space_id '{}' 验证失败: {}", *space_id, space.error().debug_string());
    log::logger(kTarget)->warn("Space ID '{}' not found in database, falling back to default space",
                               *space_id);
  }
  auto fallback = store::get_default_space(db);
  if (fallback) {
    trace("[get_space_id_or_default] 使用默认空间: id='{}', name='{}'", fallback->id, fallback->name);
    return std::move(fallback->id);
  }
  trace("[get_space_id_or_default] 错误: 获取默认空间失败: {}", fallback.error().debug_string());
  log::logger(kTarget)->error("Failed to get default space: {}", fallback.error().to_string());
  trace("[get_space_id_or_default] 警告: 返回 'default' 字符串，可能导致 FK 错误!");
  // Reached only when the default-space lookup also failed; callers go on with this id.
  return "default";
}

// A new request kind that reads or writes the store has to be added here, or answer() hands it an
// empty Connection.
bool uses_store(const NativeRequest& request) {
  return std::visit(
      [](const auto& req) {
        using T = std::decay_t<decltype(req)>;
        return std::is_same_v<T, SaveBookmark> || std::is_same_v<T, CheckUrl> ||
               std::is_same_v<T, GetSpaces> || std::is_same_v<T, GetFolders> || std::is_same_v<T, GetTags> ||
               std::is_same_v<T, CreateFolder> || std::is_same_v<T, SuggestTags> ||
               std::is_same_v<T, SuggestFolder>;
      },
      request);
}

// The if-constexpr chain is resolved per alternative at compile time; the last branch takes every
// alternative not named above.
NativeResponse handle_request(store::Connection& db, ai::AiServices& ai, NativeRequest request,
                              const std::function<void()>& store_done) {
  return std::visit(
      [&db, &ai, &store_done](auto&& req) -> NativeResponse {
        using T = std::decay_t<decltype(req)>;
        if constexpr (std::is_same_v<T, SaveBookmark>) {
          return save_bookmark(db, std::move(req));
        } else if constexpr (std::is_same_v<T, CheckUrl>) {
          std::string space_id = get_space_id_or_default(db, std::move(req.space_id));
          return list_or_error(store::url_exists(db, req.url, space_id), respond::url_check);
        } else if constexpr (std::is_same_v<T, Ping>) {
          return respond::ping_response(false);
        } else if constexpr (std::is_same_v<T, GetSpaces>) {
          return list_or_error(store::get_all_spaces(db), respond::spaces);
        } else if constexpr (std::is_same_v<T, GetFolders>) {
          std::string space_id = get_space_id_or_default(db, std::move(req.space_id));
          return list_or_error(store::get_all_folders(db, space_id), respond::folders);
        } else if constexpr (std::is_same_v<T, GetTags>) {
          std::string space_id = get_space_id_or_default(db, std::move(req.space_id));
          return list_or_error(store::get_all_tags(db, space_id), respond::tags);
        } else if constexpr (std::is_same_v<T, CreateFolder>) {
          return create_folder(db, std::move(req));
        } else if constexpr (std::is_same_v<T, SuggestTags> || std::is_same_v<T, SuggestFolder>) {
          return ai::handle_ai_action(db, ai, std::move(req), store_done);
        } else {
          return ai::handle_ai_action(db, ai, std::move(req));
        }
      },
      std::move(request));
}

}  // namespace quorvelline::host
