#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelline::shell {

struct UiFile {
  std::string content_type;
  std::string bytes;
};

// Finds a file of the window's UI by its path ("/index.html", "/assets/app.js").
using UiFileLookup = std::function<std::optional<UiFile>(std::string_view path)>;

// The UI built into this program (its compressed set, decompressed here).
UiFileLookup builtin_ui_files();

// The files of a folder, read at each request (tests show pages of their own this way). Paths that
// climb out of the folder find nothing.
UiFileLookup folder_ui_files(std::filesystem::path dir);

struct SchemeAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};

// "/" means the index page; a path naming no file gets the index page too, so a reload on a route
// of the single-page UI works, except under /assets/ or with a file extension, which get a 404.
SchemeAnswer answer_ui_request(const UiFileLookup& files, std::string_view path);

}  // namespace quorvelline::shell
