#include "app/api/routes.h"

#include "app/api/ai_settings.h"
#include "app/api/spaces.h"

namespace quorvelline::api {

using http::BodyUse;

// The AI routes reach the keyring, the settings file and the chat service: off the I/O threads.
constexpr bool kBlocking = true;
constexpr auto kNoBody = BodyUse::kNone;

std::vector<http::Route> api_router() {
  constexpr auto json = BodyUse::kJson;
  return {
      {"GET", "/bookmarks", "get_all_bookmarks", nullptr},
      {"POST", "/bookmarks", "create_bookmark", nullptr, json},
      {"GET", "/bookmarks/:id", "get_bookmark", nullptr},
      {"PATCH", "/bookmarks/:id", "update_bookmark", nullptr, json},
      {"DELETE", "/bookmarks/:id", "delete_bookmark", nullptr},
      {"POST", "/bookmarks/batch-delete", "batch_delete_bookmarks", nullptr, json},
      {"POST", "/bookmarks/:id/move", "move_bookmark", nullptr, json},
      {"POST", "/bookmarks/:id/favorite", "toggle_favorite", nullptr},
      {"GET", "/bookmarks/tree", "get_bookmark_tree", nullptr},
      {"GET", "/bookmarks/search", "search_bookmarks", nullptr},
      {"POST", "/bookmarks/paths", "get_bookmark_paths_handler", nullptr, json},
      {"GET", "/bookmarks/stats", "get_bookmark_stats", nullptr},
      {"GET", "/bookmarks/favorites", "get_favorites", nullptr},
      {"GET", "/bookmarks/recently-added", "get_recently_added", nullptr},
      {"GET", "/bookmarks/by-url", "find_bookmark_by_url", nullptr},
      {"GET", "/bookmarks/by-chrome-id", "find_bookmark_by_chrome_id", nullptr},
      {"GET", "/bookmarks/tags", "get_all_tags", nullptr},
      {"GET", "/bookmarks/by-tag", "get_bookmarks_by_tag", nullptr},
      {"POST", "/bookmarks/tags/rename", "rename_tag", nullptr, json},
      {"POST", "/bookmarks/tags/delete", "delete_tag", nullptr, json},
      {"PATCH", "/bookmarks/tags/:id", "update_tag_handler", nullptr, json},
      {"POST", "/bookmarks/tags/cleanup", "cleanup_orphan_tags_handler", nullptr, json},
      {"GET", "/folders/:id/children", "get_folder_children", nullptr},
      {"GET", "/folders/root/children", "get_root_children", nullptr},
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
      {"POST", "/ai/title/generate", "generate_title_handler", nullptr, json},
      {"POST", "/ai/tags/suggest", "suggest_tags_handler", nullptr, json},
  };
}

}  // namespace quorvelline::api
