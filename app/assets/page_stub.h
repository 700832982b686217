#pragma once

#include <string>
#include <string_view>

#include "app/http/api_state.h"
#include "app/http/message.h"

namespace quorvelline::assets {

// Index page with the token script, until the built web UI is embedded.
http::Response index_html_with_token(const std::string& token);
// The router's fallback for GET: every path gets the index page for now.
http::Response static_handler(const http::ApiState& state, std::string_view uri);

}  // namespace quorvelline::assets
