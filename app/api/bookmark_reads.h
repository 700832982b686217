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

// The rows of a statement over `bookmarks` as the JSON array of their records with tags, written
// straight from the rows (no records): what the list routes answer.
Result<std::string> list_json(store::Connection& db, std::string_view sql, const store::Params& params);

// The answer of store::build_tree as JSON text, written from the rows without building its records:
// what the tree route answers.
Result<std::string> tree_json(store::Connection& db, std::optional<std::string_view> root,
                              std::string_view space);

}  // namespace quorvelline::api
