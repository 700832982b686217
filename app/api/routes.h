#pragma once

#include <vector>

#include "app/http/router.h"

namespace quorvelline::api {

// The routes under /api, in registration order. A handler file adds its functions to routes.cpp.
std::vector<http::Route> api_router();

}  // namespace quorvelline::api
