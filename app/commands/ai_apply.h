#pragma once

// Carrying out a reviewed folder proposal: the proposed tree is made to exist (a folder of the same
// title at the same place is reused), then each named bookmark goes to the end of its target
// folder. One lock for the whole run and no transaction: what was done before a failure stays.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ai/organize_records.h"
#include "core/model/error.h"
#include "core/store/sql.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::commands {

// Path key ("A/B/C", names as sent) to folder id; a later folder with the same key replaces the
// earlier one.
using PathMap = std::map<std::string, std::string>;

Result<PathMap> create_folder_structure(store::Connection& db, const std::vector<ai::FolderNode>& nodes,
                                        const std::optional<std::string>& parent_id,
                                        const std::string& space_id);
Result<std::string> create_folder_recursive(store::Connection& db, const ai::FolderNode& node,
                                            const std::optional<std::string>& parent_id,
                                            const std::string& parent_path, PathMap& paths,
                                            const std::string& space_id);
Result<PathMap> create_folder_structure_from_phase1(store::Connection& db,
                                                    const std::vector<ai::FolderStructure>& nodes,
                                                    const std::optional<std::string>& parent_id,
                                                    const std::string& space_id);
Result<std::string> create_folder_from_phase1_recursive(store::Connection& db,
                                                        const ai::FolderStructure& node,
                                                        const std::optional<std::string>& parent_id,
                                                        const std::string& parent_path, PathMap& paths,
                                                        const std::string& space_id);

// The folder whose path key is the names joined with "/".
std::optional<std::string> resolve_target_folder(const PathMap& paths, const std::vector<std::string>& names);

// Re-parents the row to the end of the folder. Refused (VALIDATION_ERROR) when the row belongs to
// another space than `space_id` or the folder is the row itself or lies below it; an id that
// names no row changes nothing and succeeds.
Result<void> move_bookmark_to_folder(store::Connection& db, const std::string& bookmark_id,
                                     const std::string& folder_id, const std::string& space_id);

Result<ai::OrganizeApplyResult> ai_organize_apply(store::DbState& db, const ai::OrganizeResult& result,
                                                  const std::optional<std::string>& parent_id,
                                                  const std::string& space_id);
Result<ai::OrganizeApplyResult> ai_organize_apply_two_phase(store::DbState& db,
                                                            const ai::TwoPhaseOrganizeResult& result,
                                                            const std::optional<std::string>& parent_id,
                                                            const std::string& space_id);

}  // namespace quorvelline::commands
