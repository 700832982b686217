#pragma once

#include "app/http/router.h"

namespace quorvelline::api {

http::Response get_bookmark_stats(const http::RouteInput& in);
http::Response get_bookmark_paths_handler(const http::RouteInput& in);
// {"root": n, "folders": {"<parent id>": n, ...}}: the bookmarks directly under the top level and under
// each parent of the space (parents with none are left out), so a folder tree read without its
// bookmarks can still say how many lie beneath each folder.
http::Response get_folder_bookmark_counts(const http::RouteInput& in);

}  // namespace quorvelline::api
