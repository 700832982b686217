#pragma once

#include <filesystem>

#include "core/model/error.h"

namespace quorvelline::backup {

// Asks the desktop's file manager to show the file selected (org.freedesktop.FileManager1
// ShowItems over the session bus); when that is refused, opens the folder that holds it instead.
// Returns once the helper program has started; VALIDATION_ERROR "Failed to open Finder: ..." when
// it cannot be started.
Result<void> reveal_in_file_manager(const std::filesystem::path& file);

}  // namespace quorvelline::backup
