#pragma once

// Serving the web UI over HTTP: the embedded files, and the index page with the API token written in.

#include <span>
#include <string>
#include <string_view>

#include "app/assets/embedded.h"

namespace quorvelline::assets {

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The index page of `set` with the token script in front of every "</head>", or the not-built page.
PageResponse index_page_with_token(std::span<const Asset> set, std::string_view token);

// The answer for a GET of the raw request target: the named file as stored, else the index page.
PageResponse page_for_target(std::span<const Asset> set, std::string_view token, std::string_view target);

// Both of the above for the set built into the program.
PageResponse index_page_with_token(std::string_view token);
PageResponse page_for_target(std::string_view token, std::string_view target);

}  // namespace quorvelline::assets
