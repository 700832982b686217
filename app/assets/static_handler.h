#pragma once

// The HTTP server's page handler: every GET or HEAD outside the API routes lands here.

#include <string>
#include <string_view>

#include "app/http/api_state.h"
#include "app/http/message.h"

namespace quorvelline::assets {

// The index page of the built-in web UI with the token script, or the not-built page (404).
http::Response index_html_with_token(const std::string& token);

// The built-in file the raw request target names, or the index page with the server's token.
http::Response static_handler(const http::ApiState& state, std::string_view uri);

}  // namespace quorvelline::assets
