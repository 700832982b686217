#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http/router.h"
#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::api {

http::Response get_all_bookmarks(const http::RouteInput& in);
http::Response get_bookmark(const http::RouteInput& in);
http::Response get_bookmark_tree(const http::RouteInput& in);
http::Response search_bookmarks(const http::RouteInput& in);
http::Response get_favorites(const http::RouteInput& in);
http::Response get_recently_added(const http::RouteInput& in);
http::Response find_bookmark_by_url(const http::RouteInput& in);
http::Response find_bookmark_by_chrome_id(const http::RouteInput& in);
http::Response get_folder_children(const http::RouteInput& in);
http::Response get_root_children(const http::RouteInput& in);

// The folders and bookmarks below root_id (the top level when absent) in sort order, each folder with
// its subtree and every row with its tags. One query per level; a folder met again on its own chain
// of parents is listed but not descended into, so looping parent links still end the walk.
Result<std::vector<model::BookmarkWithChildren>> build_tree(store::Connection& db,
                                                            const std::optional<std::string>& root_id,
                                                            std::string_view space_id);

}  // namespace quorvelline::api
