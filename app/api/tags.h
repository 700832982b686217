/*
 * Declares the tag handlers that routes.cpp registers under /bookmarks/tags and /bookmarks/by-tag.
 */
#pragma once

#include "app/http/router.h"

namespace quorvelline::api {

http::Response get_all_tags(const http::RouteInput& in);
http::Response get_bookmarks_by_tag(const http::RouteInput& in);
http::Response rename_tag(const http::RouteInput& in);
http::Response delete_tag(const http::RouteInput& in);
http::Response update_tag_handler(const http::RouteInput& in);
http::Response cleanup_orphan_tags_handler(const http::RouteInput& in);

}  // namespace quorvelline::api
