/*
 * Declares the handlers for the /spaces routes. Each takes the matched RouteInput and returns the
 * finished Response, and routes.cpp lists them with their methods and paths.
 */
#pragma once

#include "app/http/router.h"

namespace quorvelline::api {

http::Response get_all_spaces_handler(const http::RouteInput& in);
http::Response create_space_handler(const http::RouteInput& in);
http::Response get_default_space_handler(const http::RouteInput& in);
http::Response get_space_handler(const http::RouteInput& in);
http::Response update_space_handler(const http::RouteInput& in);
http::Response delete_space_handler(const http::RouteInput& in);
http::Response reorder_spaces_handler(const http::RouteInput& in);

}  // namespace quorvelline::api
