#pragma once

// The import page's commands: choosing a bookmark file and bringing it into a space.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/commands/args.h"
#include "app/commands/state.h"
#include "app/transfer/import_records.h"
#include "core/model/error.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::commands {

// The chosen file's path; nothing when the user cancels. Waits for the chooser.
Result<std::optional<std::string>> select_import_file(const AppContext& app);

// Reads and parses the file, then under the lock inserts the whole tree in one transaction,
// emitting `import-progress`. A failed insert is an answer with success false, not an error; a space
// that is not there (deleted elsewhere) is NOT_FOUND "空间不存在", and nothing is written.
Result<transfer::ImportResult> import_bookmarks_from_file(const AppContext& app, store::DbState& db,
                                                          const std::string& file_path,
                                                          const transfer::ImportOptions& options,
                                                          const std::string& space_id);

// The `options` argument, refused before the command runs when it does not read.
ArgResult<transfer::ImportOptions> import_options_arg(const Call& call, std::string_view key);

}  // namespace quorvelline::commands
