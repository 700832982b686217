/*
 * Reads and writes the spaces table; each write validates its input, writes, and then reads the
 * row back through get_space, so callers get the stored values. Names are trimmed, must not be
 * empty, and are probed for duplicates before writing. create_space never makes a default space,
 * and delete_space refuses the default one. New spaces go after the highest sort_order, and
 * reorder_spaces renumbers a given id list 0..n-1 in one immediate transaction.
 */
#include "core/store/spaces.h"

#include <cstdint>
#include <limits>

#include "core/model/ids.h"
#include "core/text/text.h"
#include "core/time/timestamp.h"

namespace quorvelline::store {

namespace {

// Validation messages shared by create_space and update_space.
constexpr const char* kEmptyName = "空间名称不能为空";
constexpr const char* kNameTaken = "空间名称已存在";

// A failing uniqueness probe counts as no conflict; the unique index still refuses a duplicate.
bool name_taken(Connection& db, std::string_view sql, const Params& params) {
  auto n = db.query_value<std::int64_t>(sql, params);
  return n && *n > 0;
}

}  // namespace

// Columns are read by name, so SELECT * works whatever the column order; any column that fails to
// convert fails the whole space.
Result<model::Space> row_to_space(const Row& row) {
  model::Space s;
  auto id = row.get<std::string>("id");
  if (!id) return fail(id.error());
  auto name = row.get<std::string>("name");
  if (!name) return fail(name.error());
  auto icon = row.get<std::optional<std::string>>("icon");
  if (!icon) return fail(icon.error());
  auto color = row.get<std::optional<std::string>>("color");
  if (!color) return fail(color.error());
  auto is_default = row.get<std::int32_t>("is_default");
  if (!is_default) return fail(is_default.error());
  auto sort_order = row.get<std::int32_t>("sort_order");
  if (!sort_order) return fail(sort_order.error());
  auto created = row.get<std::string>("created_at");
  if (!created) return fail(created.error());
  auto updated = row.get<std::string>("updated_at");
  if (!updated) return fail(updated.error());
  s.id = std::move(*id);
  s.name = std::move(*name);
  s.icon = std::move(*icon);
  s.color = std::move(*color);
  // Only the value 1 reads as default; any other integer reads as false.
  s.is_default = *is_default == 1;
  s.sort_order = *sort_order;
  s.created_at = std::move(*created);
  s.updated_at = std::move(*updated);
  return s;
}

Result<model::Space> get_space(Connection& db, std::string_view id) {
  auto s = db.query_opt("SELECT * FROM spaces WHERE id = ?1", {id}, row_to_space);
  if (!s) return fail(s.error());
  // A missing row becomes not_found, kept apart from a failed read.
  if (!*s) return fail(AppError::not_found("空间不存在"));
  return std::move(**s);
}

Result<model::Space> get_default_space(Connection& db) {
  auto s = db.query_opt("SELECT * FROM spaces WHERE is_default = 1", {}, row_to_space);
  if (!s) return fail(s.error());
  if (!*s) return fail(AppError::not_found("默认空间不存在"));
  return std::move(**s);
}

Result<std::vector<model::Space>> get_all_spaces(Connection& db) {
  // created_at breaks ties, so spaces with equal sort_order are ordered by that column's text.
  return db.query_map("SELECT * FROM spaces ORDER BY sort_order, created_at", {}, row_to_space);
}

Result<model::Space> create_space(Connection& db, model::CreateSpaceRequest req) {
  std::string name(text::trim(req.name));
  if (name.empty()) return fail(AppError::validation(kEmptyName));
  // The probe uses the trimmed name, so "  Work " collides with an existing "Work".
  if (name_taken(db, "SELECT COUNT(*) FROM spaces WHERE name = ?1", {name}))
    return fail(AppError::validation(kNameTaken));

  const std::string id = generate_uuid();
  const std::string now = timeutil::now_rfc3339();
  // Next after the highest position; 0 for an empty table or a failed read. Saturates so the new
  // row still reads back as a 32-bit position.
  std::int32_t sort_order = 0;
  if (auto max = db.query_value<std::optional<std::int32_t>>("SELECT MAX(sort_order) FROM spaces");
      max && *max) {
    // Example: a highest position of 4 gives 5, while INT32_MAX stays INT32_MAX, so the new space
    // shares the last position.
    sort_order = **max == std::numeric_limits<std::int32_t>::max() ? **max : **max + 1;
  }

  // ?6 is bound to both timestamps, so a new space has equal created_at and updated_at.
  auto ins = db.execute(
      "INSERT INTO spaces (id, name, icon, color, is_default, sort_order, created_at, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?6)",
      {id, name, req.icon, req.color, sort_order, now});
  if (!ins) return fail(ins.error());
  return get_space(db, id);
}

Result<model::Space> update_space(Connection& db, std::string_view id, model::UpdateSpaceRequest req) {
  auto current = get_space(db, id);
  if (!current) return current;

  // An absent name keeps the current one; a given name is trimmed and must still not be empty, so
  // a name of spaces only fails.
  std::string name = req.name ? std::string(text::trim(*req.name)) : current->name;
  if (name.empty()) return fail(AppError::validation(kEmptyName));
  // Probed only when the name changes, and this row is excluded, so keeping the same name is never
  // a conflict.
  if (name != current->name &&
      name_taken(db, "SELECT COUNT(*) FROM spaces WHERE name = ?1 AND id != ?2", {name, id}))
    return fail(AppError::validation(kNameTaken));

  // An absent icon or color keeps the current value, so these two can be replaced but never
  // cleared.
  auto icon = req.icon ? req.icon : current->icon;
  auto color = req.color ? req.color : current->color;
  // The given position is written as is; other spaces are not renumbered, so positions can repeat.
  std::int32_t sort_order = req.sort_order.value_or(current->sort_order);
  const std::string now = timeutil::now_rfc3339();

  auto upd = db.execute(
      "UPDATE spaces SET name = ?1, icon = ?2, color = ?3, sort_order = ?4, updated_at = ?5 WHERE id = ?6",
      {name, icon, color, sort_order, now, id});
  if (!upd) return fail(upd.error());
  return get_space(db, id);
}

Result<void> delete_space(Connection& db, std::string_view id) {
  auto space = get_space(db, id);
  if (!space) return fail(space.error());
  // The default space is refused before any delete is tried.
  if (space->is_default) return fail(AppError::validation("无法删除默认空间"));
  auto del = db.execute("DELETE FROM spaces WHERE id = ?1", {id});
  if (!del) return fail(del.error());
  return {};
}

Result<void> reorder_spaces(Connection& db, const std::vector<std::string>& ids) {
  // Takes the write lock up front so a busy database is waited for at BEGIN, not mid-way.
  auto tx = db.transaction(TxBehavior::Immediate);
  if (!tx) return fail(tx.error());
  auto stmt = db.prepare("UPDATE spaces SET sort_order = ?1 WHERE id = ?2");
  if (!stmt) return fail(stmt.error());
  std::int32_t position = 0;
  // Positions follow list order: ids {b, a} give b 0 and a 1, and spaces not listed keep their old
  // sort_order.
  for (const auto& id : ids) {
    if (auto r = stmt->execute({position, id}); !r) return fail(r.error());
    ++position;
  }
  return tx->commit();
}

}  // namespace quorvelline::store
