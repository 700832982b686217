/*
 * Adapts the page module's answers to the HTTP server's response type: both handlers ask it for a
 * page, then carry over its status, content type and body.
 */
#include "app/assets/static_handler.h"

#include <utility>

#include "app/assets/page.h"

namespace quorvelline::assets {

namespace {

http::Response to_http(PageResponse page) {
  return http::Response{page.status, {{"content-type", std::move(page.content_type)}}, std::move(page.body)};
}

}  // namespace

http::Response index_html_with_token(const std::string& token) {
  return to_http(index_page_with_token(token));
}

http::Response static_handler(const http::ApiState& state, std::string_view uri) {
  // When the server has no token, this empty string is passed, so the page gets an empty token.
  static const std::string kNoToken;
  return to_http(page_for_target(state.api_token ? *state.api_token : kNoToken, uri));
}

}  // namespace quorvelline::assets
