#pragma once

// The export page's commands: a space's counts, and the space written as a bookmark file.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/state.h"
#include "app/transfer/bookmark_export.h"
#include "core/model/error.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::commands {

// {"bookmarksCount": links, "foldersCount": folders} of the whole space.
Result<nlohmann::ordered_json> get_export_preview(store::DbState& db, const std::string& space_id);

// Asks where to save, then writes the file as the space's rows are read, on a reader (writes go on
// meanwhile), into a file beside the chosen one that takes its place once whole; nothing when the
// user cancels the chooser. A space that is not there (deleted elsewhere) is NOT_FOUND "空间不存在",
// and no file is written.
Result<std::optional<transfer::ExportResult>> export_bookmarks(const AppContext& app, store::DbState& db,
                                                               const std::string& space_id,
                                                               const std::string& space_name);

}  // namespace quorvelline::commands
