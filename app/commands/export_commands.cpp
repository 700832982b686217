#include "app/commands/export_commands.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/transfer/replacement_file.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "core/store/sql.h"

namespace quorvelline::commands {

namespace {

std::string proposed_file_name() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &utc);
  return fmt::format("bookmarks_{}.html", stamp);
}

}  // namespace

Result<nlohmann::ordered_json> get_export_preview(store::DbState& db, const std::string& space_id) {
  // Counts over the indexes on a reader: the tree's rows are never read.
  auto counts = db.read([&](store::Connection& c) { return transfer::count_space_items(c, space_id); });
  if (!counts) return fail(counts.error());
  nlohmann::ordered_json out;
  out["bookmarksCount"] = counts->links;
  out["foldersCount"] = counts->folders;
  return out;
}

Result<std::optional<transfer::ExportResult>> export_bookmarks(const AppContext& app, store::DbState& db,
                                                               const std::string& space_id,
                                                               const std::string& space_name) {
  if (db.poisoned()) return fail(store::DbState::poisoned_error());
  if (!app.dialogs) return fail(AppError::validation("No file chooser is available"));
  // A space another client deleted is NOT_FOUND, as the API says it, and gets no file: looked up
  // before the chooser, again once it has closed, and before the written file takes its place.
  auto space_there = [&]() -> Result<void> {
    auto space = db.read([&](store::Connection& c) { return store::get_space(c, space_id); });
    if (!space) return fail(space.error());
    return {};
  };
  if (auto there = space_there(); !there) return fail(there.error());
  // The place first: the file is written straight from the rows once there is somewhere to put it,
  // and a cancel costs nothing.
  ChooserOptions options;
  options.title = fmt::format("导出 {} 空间的书签", space_name);
  options.file_name = proposed_file_name();
  options.filters = {{"HTML Files", {"html", "htm"}}};
  auto chosen = app.dialogs->save_file(options);
  if (!chosen) return std::optional<transfer::ExportResult>{};

  if (auto there = space_there(); !there) return fail(there.error());

  const std::string path = chosen->string();
  transfer::ReplacementFile file;
  if (auto opened = file.open(*chosen); !opened) return fail(opened.error());
  auto counts =
      transfer::write_bookmark_html(db, space_id, [&](std::string_view text) { return file.write(text); });
  if (!counts) return fail(counts.error());
  if (auto there = space_there(); !there) return fail(there.error());
  if (auto committed = file.commit(); !committed) return fail(committed.error());
  return std::optional<transfer::ExportResult>(
      transfer::ExportResult{true, path, counts->links, counts->folders});
}

}  // namespace quorvelline::commands
