/*
 * Builds a fixed index page with the API token written into a script, and answers every GET with
 * that page, whatever the path.
 */
#include "app/assets/page_stub.h"

namespace quorvelline::assets {

http::Response index_html_with_token(const std::string& token) {
  std::string page =
      "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorvelline</title>"
      "<script>window.__QUORVELLINE_API_TOKEN__ = \"" +
      token + "\";</script></head><body><div id=\"root\"></div></body></html>";
  return http::Response{200, {{"content-type", "text/html; charset=utf-8"}}, std::move(page)};
}

http::Response static_handler(const http::ApiState& state, std::string_view) {
  // A server without a token gets the same page with an empty token string.
  return index_html_with_token(state.api_token ? *state.api_token : std::string());
}

}  // namespace quorvelline::assets
