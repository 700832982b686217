/*
 * Builds the HTTP answers for the web UI from an asset table. The index page is sent with a script
 * that sets the API token on window, inserted before each "</head>". An empty path or one naming
 * no file also gets that page, so client-side routes load the app, while a known file is sent with
 * the type from its extension. The overloads without a table use the plain set.
 */
#include "app/assets/page.h"

#include "core/text/text.h"

#include <algorithm>
#include <cstdint>

namespace quorvelline::assets {

namespace {

constexpr std::string_view kHtmlUtf8 = "text/html; charset=utf-8";
constexpr std::string_view kHeadEnd = "</head>";
constexpr std::string_view kNotBuiltPage =
    "<html><body><h1>Frontend not built</h1><p>Please run <code>npm run build</code> "
    "first.</p></body></html>";

// Appends the text between matches and puts the replacement in place of each non-overlapping
// match, left to right; "xabyab" with "ab" replaced by "Z" gives "xZyZ". The search string must be
// non-empty, or from never advances.
std::string replace_all(const std::string& text, std::string_view what, std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from);
    out += with;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The path of a raw request target; neither the query nor a fragment names a file.
std::string_view target_path(std::string_view target) {
  // find gives npos for a missing mark, so min picks the earlier of the two, and with neither
  // present substr keeps the whole target; "/a.js?v=2#x" gives "/a.js".
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

}  // namespace

PageResponse index_page_with_token(std::span<const Asset> set, std::string_view token) {
  auto index = find_asset(set, "index.html");
  // Without index.html the answer is 404 with a fixed HTML page asking for a front-end build.
  if (!index) return PageResponse{404, std::string(kHtmlUtf8), std::string(kNotBuiltPage)};

  std::string script = "<script>window.__QUORVELLINE_API_TOKEN__ = \"";
  script += token;
  script += "\";</script>";
  script += kHeadEnd;
  // The stored bytes pass through text::utf8_lossy before replacement, and each "</head>" is
  // swapped for the script followed by its own "</head>".
  return PageResponse{200, std::string(kHtmlUtf8),
                      replace_all(text::utf8_lossy(index->bytes), kHeadEnd, script)};
}

PageResponse page_for_target(std::span<const Asset> set, std::string_view token, std::string_view target) {
  std::string_view path = target_path(target);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return index_page_with_token(set, token);

  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  auto file = find_asset(set, key);
  // Unknown paths are routes of the single-page app, which loads them from the index page.
  if (!file) return index_page_with_token(set, token);
  // The content type comes from the request path, and the file's bytes are copied into the
  // response.
  return PageResponse{200, std::string(content_type_for(path)), std::string(file->bytes)};
}

PageResponse index_page_with_token(std::string_view token) {
  return index_page_with_token(Assets::entries(), token);
}

PageResponse page_for_target(std::string_view token, std::string_view target) {
  return page_for_target(Assets::entries(), token, target);
}

}  // namespace quorvelline::assets
