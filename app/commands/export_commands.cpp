#include "app/commands/export_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/model/ids.h"
#include "core/paths/paths.h"
#include "core/store/db_state.h"
#include "core/store/sql.h"

namespace quorvelline::commands {

namespace {

namespace fs = std::filesystem;

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

AppError write_error(int err) { return AppError::validation("Failed to write file: " + os_error_text(err)); }

// The chosen file, written beside itself under a passing name and put in its place whole at the end,
// so a failure part-way leaves the file that was there. Writing over the file kept its permissions
// and wrote through a link; the replacement does the same.
class ReplacementFile {
 public:
  ~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }

  Result<void> open(const fs::path& chosen) {
    target_ = chosen;
    std::error_code ec;
    if (fs::is_symlink(chosen, ec)) {
      if (auto resolved = fs::canonical(chosen, ec); !ec) target_ = resolved;
    }
    struct stat existing {};
    const bool replaces = ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    dir_ = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // Named after the file, cut so that the name with its 43 added bytes stays within the system's
    // 255, whatever name the user chose.
    std::string name = target_.filename().string();
    if (name.size() > 200) name.resize(200);
    temp_ = (dir_ / fmt::format(".{}.{}.part", name, generate_uuid())).string();
    // A new file gets the mode writing over the path gave it (0644 less the umask).
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      const int err = errno;
      temp_.clear();
      return fail(write_error(err));
    }
    if (replaces && ::fchmod(fd_, existing.st_mode & 07777) != 0) return fail(write_error(errno));
    return {};
  }

  Result<void> write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(write_error(errno));
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Result<void> commit() {
    // A full disk may show only when the data is flushed.
    if (::fsync(fd_) != 0) return fail(write_error(errno));
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(write_error(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(write_error(errno));
    temp_.clear();
    paths::sync_directory(dir_);
    return {};
  }

 private:
  fs::path target_;
  fs::path dir_;
  std::string temp_;
  int fd_ = -1;
};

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
  // The place first: the file is written straight from the rows once there is somewhere to put it,
  // and a cancel costs nothing.
  ChooserOptions options;
  options.title = fmt::format("导出 {} 空间的书签", space_name);
  options.file_name = proposed_file_name();
  options.filters = {{"HTML Files", {"html", "htm"}}};
  auto chosen = app.dialogs->save_file(options);
  if (!chosen) return std::optional<transfer::ExportResult>{};

  const std::string path = chosen->string();
  ReplacementFile file;
  if (auto opened = file.open(*chosen); !opened) return fail(opened.error());
  auto counts =
      transfer::write_bookmark_html(db, space_id, [&](std::string_view text) { return file.write(text); });
  if (!counts) return fail(counts.error());
  if (auto committed = file.commit(); !committed) return fail(committed.error());
  return std::optional<transfer::ExportResult>(
      transfer::ExportResult{true, path, counts->links, counts->folders});
}

}  // namespace quorvelline::commands
