/*
 * Declares the route handlers that change bookmarks. Each takes the matched RouteInput and returns
 * the finished Response, and routes.cpp registers each under its method and path.
 */
#pragma once

#include "app/http/router.h"

namespace quorvelline::api {

http::Response create_bookmark(const http::RouteInput& in);
http::Response update_bookmark(const http::RouteInput& in);
http::Response delete_bookmark(const http::RouteInput& in);
http::Response batch_delete_bookmarks(const http::RouteInput& in);
http::Response move_bookmark(const http::RouteInput& in);
http::Response toggle_favorite(const http::RouteInput& in);

}  // namespace quorvelline::api
