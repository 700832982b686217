/*
 * Reads the options the page sends and writes progress events and the final result as JSON objects
 * whose keys keep the order they are written in. read_import_options lets the shared record reader
 * fill an ImportOptions through the table at the end. It then refuses any source outside the three
 * names below.
 */
#include "app/transfer/import_records.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace quorvelline::transfer {

namespace {
constexpr std::array<std::string_view, 3> kSourceNames = {"chrome", "raindrop", "auto"};
}

json::ReadResult<ImportOptions> read_import_options(const nlohmann::json& value) {
  auto options = json::read_value<ImportOptions>(value);
  if (!options) return options;
  // The comparison is exact and case-sensitive: "Chrome" is refused.
  for (std::string_view name : kSourceNames) {
    if (options->source == name) return options;
  }
  // The text follows the reader's own wording for an unknown variant.
  json::ReadError error;
  error.message =
      fmt::format("unknown variant `{}`, expected one of `chrome`, `raindrop`, `auto`", options->source);
  return tl::unexpected(std::move(error));
}

nlohmann::ordered_json to_json(const ImportProgress& progress) {
  nlohmann::ordered_json out;
  out["stage"] = progress.stage;
  out["current"] = progress.current;
  out["total"] = progress.total;
  // An absent item is written as null rather than left out, so every event carries all four keys.
  out["currentItem"] = progress.current_item ? nlohmann::ordered_json(*progress.current_item) : nullptr;
  return out;
}

nlohmann::ordered_json to_json(const ImportResult& result) {
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["bookmarksCount"] = result.bookmarks_count;
  out["foldersCount"] = result.folders_count;
  out["skippedCount"] = result.skipped_count;
  out["error"] = result.error ? nlohmann::ordered_json(*result.error) : nullptr;
  out["durationMs"] = result.duration_ms;
  out["oversizeSkippedCount"] = result.oversize_skipped_count;
  out["oversizeTrimmedCount"] = result.oversize_trimmed_count;
  return out;
}

}  // namespace quorvelline::transfer

namespace quorvelline::json {

const RecordTable<transfer::ImportOptions>& RecordTraits<transfer::ImportOptions>::table() {
  using transfer::ImportOptions;
  // A static local, so the table is built on the first call and shared after it.
  static const RecordTable<ImportOptions> t{"ImportOptions",
                                            {member("targetFolderId", &ImportOptions::target_folder_id),
                                             defaulted("source", &ImportOptions::source)}};
  return t;
}

}  // namespace quorvelline::json
