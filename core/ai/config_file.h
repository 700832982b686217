#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvelline::ai {

// Reads a whole file. Nothing when its status cannot be obtained (missing file, dangling link,
// unsearchable directory); an error with the system's text when it exists but cannot be read.
tl::expected<std::optional<std::string>, std::string> read_text_file(const std::filesystem::path& path);

struct FileWriteError {
  enum class Stage { kCreateDir, kWrite };
  Stage stage = Stage::kWrite;
  std::string message;  // the system's error text
};

// Creates missing parent directories (0700), writes a temporary file beside `path` (0600),
// syncs it and renames it over `path`, so readers see the old or the new file, never a part.
tl::expected<void, FileWriteError> write_file_atomically(const std::filesystem::path& path,
                                                         std::string_view contents);

}  // namespace quorvelline::ai
