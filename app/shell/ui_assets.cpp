/*
 * Serves the window's UI files from one of two lookups, the files built into the program or a
 * folder read at each request; answer_ui_request turns a lookup's answer into a status, type and
 * body.
 */
#include "app/shell/ui_assets.h"

#include <fstream>
#include <sstream>

#include "app/assets/embedded.h"

namespace quorvelline::shell {

namespace {

// Only the last segment counts: "/v1.2/route" has no extension, "/route/page.js" has one.
bool has_extension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.find('.') != std::string_view::npos;
}

}  // namespace

UiFileLookup builtin_ui_files() {
  return [](std::string_view path) -> std::optional<UiFile> {
    std::optional<assets::LoadedAsset> file = assets::load_window_asset(path);
    if (!file) return std::nullopt;
    return UiFile{std::string(file->content_type), std::move(file->bytes)};
  };
}

UiFileLookup folder_ui_files(std::filesystem::path dir) {
  return [dir = std::move(dir)](std::string_view path) -> std::optional<UiFile> {
    // "/x/../../etc" becomes "../etc", which leaves the folder, so it finds nothing; "/" becomes
    // empty.
    const std::filesystem::path rel = std::filesystem::path(path).relative_path().lexically_normal();
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    std::ifstream in(dir / rel, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return UiFile{std::string(assets::content_type_for(path)), std::move(bytes).str()};
  };
}

SchemeAnswer answer_ui_request(const UiFileLookup& files, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  std::optional<UiFile> file = files(path);
  // A route such as "/settings" falls back to the index page.
  if (!file && path.substr(0, 8) != "/assets/" && !has_extension(path)) file = files("/index.html");
  if (!file) return {404, "text/plain", "Not Found"};
  return {200, std::move(file->content_type), std::move(file->bytes)};
}

}  // namespace quorvelline::shell
