#pragma once

#include "app/http/router.h"

namespace quorvelline::api {

http::Response get_bookmark_stats(const http::RouteInput& in);
http::Response get_bookmark_paths_handler(const http::RouteInput& in);

}  // namespace quorvelline::api
