#include "app/commands/export_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/bookmark_queries.h"
#include "core/store/db_state.h"
#include "core/store/sql.h"

namespace quorvelline::commands {

namespace {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Creates the file or replaces its whole content, in one write call where the system allows.
tl::expected<void, std::string> write_file(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return tl::unexpected(os_error_text(errno));
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return tl::unexpected(os_error_text(err));
    }
    written += static_cast<std::size_t>(n);
  }
  // A full disk may show only when the data is flushed.
  if (::close(fd) != 0) return tl::unexpected(os_error_text(errno));
  return {};
}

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
  return db.with([&](store::Connection& c) -> Result<nlohmann::ordered_json> {
    auto tree = build_tree(c, std::nullopt, space_id);
    if (!tree) return fail(tree.error());
    const transfer::TreeCounts counts = transfer::count_items(*tree);
    nlohmann::ordered_json out;
    out["bookmarksCount"] = counts.links;
    out["foldersCount"] = counts.folders;
    return out;
  });
}

Result<std::optional<transfer::ExportResult>> export_bookmarks(const AppContext& app, store::DbState& db,
                                                               const std::string& space_id,
                                                               const std::string& space_name) {
  // The lock covers only the tree: the chooser may stay open for as long as the user likes.
  auto tree = db.with([&](store::Connection& c) { return build_tree(c, std::nullopt, space_id); });
  if (!tree) return fail(tree.error());

  const std::string html = transfer::generate_bookmark_html(*tree);
  const transfer::TreeCounts counts = transfer::count_items(*tree);

  if (!app.dialogs) return fail(AppError::validation("No file chooser is available"));
  ChooserOptions options;
  options.title = fmt::format("导出 {} 空间的书签", space_name);
  options.file_name = proposed_file_name();
  options.filters = {{"HTML Files", {"html", "htm"}}};
  auto chosen = app.dialogs->save_file(options);
  if (!chosen) return std::optional<transfer::ExportResult>{};

  const std::string path = chosen->string();
  if (auto written = write_file(path, html); !written) {
    return fail(AppError::validation("Failed to write file: " + written.error()));
  }
  return std::optional<transfer::ExportResult>(
      transfer::ExportResult{true, path, counts.links, counts.folders});
}

}  // namespace quorvelline::commands
