#pragma once

// The folder-proposal commands. Each checks the settings, gathers under the database lock where it
// needs the database, releases the lock and only then asks the chat service. Nothing is written.

#include <string>
#include <vector>

#include "app/commands/state.h"
#include "core/ai/organize_records.h"
#include "core/model/error.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::commands {

// The most bookmarks one single-phase proposal covers, counted after the gathering.
inline constexpr std::size_t kMaxAnalyzeBookmarks = 150;

Result<ai::OrganizeResult> ai_organize_analyze(const AppContext& app, store::DbState& db,
                                               const std::vector<std::string>& bookmark_ids,
                                               const std::string& locale);
Result<ai::Phase1Result> ai_organize_phase1(const AppContext& app, store::DbState& db,
                                            const std::vector<std::string>& bookmark_ids,
                                            const std::string& locale);
Result<ai::Phase2Result> ai_organize_phase2_batch(const AppContext& app, ai::Phase2Input input,
                                                  const std::string& locale);

}  // namespace quorvelline::commands
