#include "app/shell/ui_assets.h"

namespace quorvelline::shell {

namespace {

// Shown until the built web UI is embedded in the program.
constexpr std::string_view kPlaceholderIndex = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quorvelline</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: #f6f7f9;
         font-family: sans-serif; color: #1f2937; }
  main { text-align: center; padding: 48px 64px; background: #fff; border-radius: 16px;
         box-shadow: 0 4px 24px rgba(15, 23, 42, 0.12); }
  h1 { margin: 0 0 12px; font-size: 40px; color: #2563eb; }
  p { margin: 0; font-size: 18px; color: #4b5563; }
</style>
</head>
<body>
<main>
  <h1>Quorvelline</h1>
  <p>AI-Powered Local Bookmark Manager</p>
</main>
</body>
</html>
)html";

bool has_extension(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.find('.') != std::string_view::npos;
}

}  // namespace

UiFileLookup builtin_ui_files() {
  return [](std::string_view path) -> std::optional<UiFile> {
    if (path == "/index.html") return UiFile{"text/html", std::string(kPlaceholderIndex)};
    return std::nullopt;
  };
}

SchemeAnswer answer_ui_request(const UiFileLookup& files, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  std::optional<UiFile> file = files(path);
  if (!file && path.substr(0, 8) != "/assets/" && !has_extension(path)) file = files("/index.html");
  if (!file) return {404, "text/plain", "Not Found"};
  return {200, std::move(file->content_type), std::move(file->bytes)};
}

}  // namespace quorvelline::shell
