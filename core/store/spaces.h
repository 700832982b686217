#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.h"
#include "core/model/records.h"
#include "core/store/sql.h"

namespace quorvelline::store {

// One row of `SELECT * FROM spaces`, read by column name; is_default is true only when it holds 1.
Result<model::Space> row_to_space(const Row& row);

// NOT_FOUND "空间不存在" when no space has the id.
Result<model::Space> get_space(Connection& db, std::string_view id);
// NOT_FOUND "默认空间不存在" when no row is marked default.
Result<model::Space> get_default_space(Connection& db);
// Ordered by sort_order, then oldest first.
Result<std::vector<model::Space>> get_all_spaces(Connection& db);
Result<model::Space> create_space(Connection& db, model::CreateSpaceRequest req);
Result<model::Space> update_space(Connection& db, std::string_view id, model::UpdateSpaceRequest req);
// Removes the space with its bookmarks and tags; the default space cannot be deleted.
Result<void> delete_space(Connection& db, std::string_view id);
// Gives each listed space its position in the list, in one transaction of its own: call it with
// no transaction open on the connection.
Result<void> reorder_spaces(Connection& db, const std::vector<std::string>& ids);

}  // namespace quorvelline::store
