/*
 * Builds the table of /api routes. Each entry pairs a method and a path pattern with the handler's
 * name string, the handler, how the request body is used and, for the AI routes, a blocking flag.
 * Routes whose handlers call read_json_body are marked with the JSON body use, and the others omit
 * it and take Route's default. A handler file's functions reach the server only by being listed
 * here.
 */
#include "app/api/routes.h"

#include "app/api/ai_settings.h"
#include "app/api/ai_suggest.h"
#include "app/api/bookmark_reads.h"
#include "app/api/bookmark_stats.h"
#include "app/api/bookmark_writes.h"
#include "app/api/spaces.h"
#include "app/api/tags.h"

namespace quorvelline::api {

using http::BodyUse;

// The AI routes reach the keyring, the settings file and the chat service: off the I/O threads.
constexpr bool kBlocking = true;
// The AI GET entries spell this out only because the blocking flag comes after the body use, so
// the body use cannot be left off.
constexpr auto kNoBody = BodyUse::kNone;

// Builds and returns a new vector on each call; nothing is cached between calls.
std::vector<http::Route> api_router() {
  // This is local shorthand for the body use of routes that parse a JSON body. toggle_favorite and
  // the DELETE routes read no body and leave it out.
  constexpr auto json = BodyUse::kJson;
  // The fields of each entry are the method, the path pattern, the name (spelled as the function),
  // the handler, then optionally the body use and blocking flag. A :id segment reaches the handler
  // as in.id. Literal paths such as /bookmarks/tree share their prefix with /bookmarks/:id, so
  // which one matches is up to the router's matching rules.
  return {
      {"GET", "/bookmarks", "get_all_bookmarks", &get_all_bookmarks},
      {"POST", "/bookmarks", "create_bookmark", &create_bookmark, json},
      {"GET", "/bookmarks/:id", "get_bookmark", &get_bookmark},
      {"PATCH", "/bookmarks/:id", "update_bookmark", &update_bookmark, json},
      {"DELETE", "/bookmarks/:id", "delete_bookmark", &delete_bookmark},
      {"POST", "/bookmarks/batch-delete", "batch_delete_bookmarks", &batch_delete_bookmarks, json},
      {"POST", "/bookmarks/:id/move", "move_bookmark", &move_bookmark, json},
      {"POST", "/bookmarks/:id/favorite", "toggle_favorite", &toggle_favorite},
      {"GET", "/bookmarks/tree", "get_bookmark_tree", &get_bookmark_tree},
      {"GET", "/bookmarks/search", "search_bookmarks", &search_bookmarks},
      {"POST", "/bookmarks/paths", "get_bookmark_paths_handler", &get_bookmark_paths_handler, json},
      {"GET", "/bookmarks/stats", "get_bookmark_stats", &get_bookmark_stats},
      {"GET", "/bookmarks/favorites", "get_favorites", &get_favorites},
      {"GET", "/bookmarks/recently-added", "get_recently_added", &get_recently_added},
      {"GET", "/bookmarks/by-url", "find_bookmark_by_url", &find_bookmark_by_url},
      {"GET", "/bookmarks/by-chrome-id", "find_bookmark_by_chrome_id", &find_bookmark_by_chrome_id},
      {"GET", "/bookmarks/tags", "get_all_tags", &get_all_tags},
      {"GET", "/bookmarks/by-tag", "get_bookmarks_by_tag", &get_bookmarks_by_tag},
      {"POST", "/bookmarks/tags/rename", "rename_tag", &rename_tag, json},
      {"POST", "/bookmarks/tags/delete", "delete_tag", &delete_tag, json},
      {"PATCH", "/bookmarks/tags/:id", "update_tag_handler", &update_tag_handler, json},
      {"POST", "/bookmarks/tags/cleanup", "cleanup_orphan_tags_handler", &cleanup_orphan_tags_handler, json},
      {"GET", "/folders/:id/children", "get_folder_children", &get_folder_children},
      {"GET", "/folders/root/children", "get_root_children", &get_root_children},
      {"GET", "/folders/bookmark-counts", "get_folder_bookmark_counts", &get_folder_bookmark_counts},
      {"GET", "/spaces", "get_all_spaces_handler", &get_all_spaces_handler},
      {"POST", "/spaces", "create_space_handler", &create_space_handler, json},
      {"GET", "/spaces/default", "get_default_space_handler", &get_default_space_handler},
      {"GET", "/spaces/:id", "get_space_handler", &get_space_handler},
      {"PATCH", "/spaces/:id", "update_space_handler", &update_space_handler, json},
      {"DELETE", "/spaces/:id", "delete_space_handler", &delete_space_handler},
      {"POST", "/spaces/reorder", "reorder_spaces_handler", &reorder_spaces_handler, json},
      {"GET", "/ai/config", "get_ai_config_handler", &get_ai_config_handler, kNoBody, kBlocking},
      {"POST", "/ai/config", "set_ai_config_handler", &set_ai_config_handler, json, kBlocking},
      {"GET", "/ai/tags/config", "get_ai_tags_config_handler", &get_ai_tags_config_handler, kNoBody,
       kBlocking},
      {"POST", "/ai/tags/config", "set_ai_tags_config_handler", &set_ai_tags_config_handler, json, kBlocking},
      {"GET", "/ai/summary/config", "get_ai_summary_config_handler", &get_ai_summary_config_handler, kNoBody,
       kBlocking},
      {"POST", "/ai/summary/config", "set_ai_summary_config_handler", &set_ai_summary_config_handler, json,
       kBlocking},
      {"GET", "/ai/folder/config", "get_ai_folder_config_handler", &get_ai_folder_config_handler, kNoBody,
       kBlocking},
      {"POST", "/ai/folder/config", "set_ai_folder_config_handler", &set_ai_folder_config_handler, json,
       kBlocking},
      {"GET", "/ai/title/config", "get_ai_title_config_handler", &get_ai_title_config_handler, kNoBody,
       kBlocking},
      {"POST", "/ai/title/config", "set_ai_title_config_handler", &set_ai_title_config_handler, json,
       kBlocking},
      {"POST", "/ai/title/generate", "generate_title_handler", &generate_title_handler, json, kBlocking},
      {"POST", "/ai/tags/suggest", "suggest_tags_handler", &suggest_tags_handler, json, kBlocking},
  };
}

}  // namespace quorvelline::api
