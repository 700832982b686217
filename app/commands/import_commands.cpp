#include "app/commands/import_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/transfer/bookmark_import.h"
#include "app/transfer/bookmark_parser.h"
#include "core/log/logging.h"
#include "core/store/bookmarks.h"
#include "core/store/db_state.h"
#include "core/store/spaces.h"
#include "core/store/sql.h"
#include "core/text/text.h"

namespace quorvelline::commands {

namespace {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Checked in place: a large file is not copied for it. Runs of ASCII are checked a word at a time.
bool is_utf8(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const text::Utf8Step step = text::utf8_step(bytes, i);
    if (step.length == 0) return false;
    i += step.length;
  }
  return true;
}

// The whole file as UTF-8 text, or the reason it is not. A file over the reader's size limit is
// refused before it fills memory. The file is read straight into a buffer of its size.
tl::expected<std::string, std::string> read_utf8_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(os_error_text(errno));
  const std::string too_large = transfer::file_too_large_message();
  struct stat st {};
  std::size_t expected = 0;
  if (::fstat(fd, &st) == 0) {
    if (static_cast<std::uint64_t>(st.st_size) > transfer::kMaxBookmarkFileBytes) {
      ::close(fd);
      return tl::unexpected(too_large);
    }
    expected = static_cast<std::size_t>(st.st_size);
  }
  // One byte more than the size, so that the end shows in the first pass.
  std::string content(expected + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got > transfer::kMaxBookmarkFileBytes) {
      ::close(fd);
      return tl::unexpected(too_large);
    }
    // A file that grew since, or one whose size the system does not tell.
    if (got == content.size()) content.resize(content.size() + std::max<std::size_t>(content.size(), 65536));
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return tl::unexpected(os_error_text(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.resize(got);
  if (!is_utf8(content)) return tl::unexpected(std::string("stream did not contain valid UTF-8"));
  return content;
}

Result<void> check_import_target(store::Connection& db, std::string_view target, std::string_view space_id) {
  auto exists = store::bookmark_exists(db, target);
  if (!exists) return fail(exists.error());
  if (!*exists) return {};
  auto folder = store::is_folder(db, target);
  if (!folder) return fail(folder.error());
  if (!*folder) return fail(AppError::validation("Target must be a folder"));
  return store::check_parent_space(db, target, space_id, store::kTargetOfAnotherSpace);
}

}  // namespace

Result<std::optional<std::string>> select_import_file(const AppContext& app) {
  if (!app.dialogs) return fail(AppError::validation("No file chooser is available"));
  ChooserOptions options;
  options.filters = {{"Bookmark HTML", {"html", "htm"}}};
  auto chosen = app.dialogs->pick_file(options);
  if (!chosen) return std::optional<std::string>{};
  return std::optional<std::string>(chosen->string());
}

Result<transfer::ImportResult> import_bookmarks_from_file(const AppContext& app, store::DbState& db,
                                                          const std::string& file_path,
                                                          const transfer::ImportOptions& options,
                                                          const std::string& space_id) {
  std::chrono::steady_clock::time_point started;
  auto elapsed_ms = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
  };
  transfer::ParseResult items;
  std::uint32_t unread_links = 0;
  const auto import_log = log::logger("quorvelline_app_lib::commands::import");
  {
    auto content = read_utf8_file(file_path);
    if (!content) return fail(AppError::validation("Failed to read file: " + content.error()));
    import_log->debug("Importing {} ({} bytes) into space {}", file_path, content->size(), space_id);
    // A lock that can no longer be taken fails the command before any event, as it always did.
    if (db.poisoned()) return fail(store::DbState::poisoned_error());
    started = std::chrono::steady_clock::now();
    // Read before the lock: however long a large or hostile file takes, every other request and
    // command goes on meanwhile.
    transfer::emit_progress(app.emit, "parsing", 0, 0, std::nullopt);
    items = transfer::parse_bookmark_html(*content, std::cout, unread_links);
  }
  if (!items) return fail(AppError::database(items.error()));
  const transfer::ParsedCounts counts = transfer::count_items(*items);
  const std::uint32_t total = counts.links + counts.folders;
  import_log->debug("Read {} bookmarks and {} folders in {} ms", counts.links, counts.folders, elapsed_ms());
  transfer::emit_progress(app.emit, "parsing", total, total, "Parsing completed");

  auto guard = db.lock();
  if (!guard) return fail(guard.error());
  store::Connection& conn = **guard;

  // Immediate: the native host may write to the same file between our reads and writes.
  auto transaction = conn.transaction(store::TxBehavior::Immediate);
  if (!transaction) return fail(transaction.error());

  // A space another client deleted answers as the API does, not with the engine's foreign-key text.
  if (auto space = store::get_space(conn, space_id); !space) return fail(space.error());

  transfer::WalkCounters counters;
  std::optional<std::string_view> parent;
  if (options.target_folder_id) {
    parent = *options.target_folder_id;
    // A target that names no row still fails the first insert, as it always did; one that is no folder
    // or lies in another space would hide everything imported below it from every tree.
    if (auto target = check_import_target(conn, *parent, space_id); !target) return fail(target.error());
  }
  auto walked = transfer::import_items_recursive(app.emit, conn, *items, parent, counters, total, space_id);
  if (!walked) {
    import_log->debug("Import stopped and rolled back: {}", walked.error());
    (void)transaction->rollback();
    transfer::ImportResult failed;
    failed.error = walked.error();
    failed.duration_ms = elapsed_ms();
    return failed;
  }
  // A failed commit leaves the transaction to the guard's rollback, so the shared connection does
  // not stay inside it.
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());

  transfer::emit_progress(app.emit, "importing", total, total, "Import completed");
  transfer::ImportResult result;
  result.success = true;
  result.bookmarks_count = counters.links;
  result.folders_count = counters.folders;
  // The file's links the reader could not make items of are not imported either: counted, not lost unseen.
  result.skipped_count = counters.skipped + unread_links;
  result.oversize_skipped_count = counters.oversize_skipped;
  result.oversize_trimmed_count = counters.oversize_trimmed;
  result.duration_ms = elapsed_ms();
  import_log->debug(
      "Imported {} bookmarks and {} folders ({} skipped, {} oversize skipped, {} trimmed) in {} ms",
      result.bookmarks_count, result.folders_count, result.skipped_count, result.oversize_skipped_count,
      result.oversize_trimmed_count, result.duration_ms);
  return result;
}

ArgResult<transfer::ImportOptions> import_options_arg(const Call& call, std::string_view key) {
  auto value = any_arg(call, key);
  if (!value) return tl::unexpected(std::move(value.error()));
  auto read = transfer::read_import_options(**value);
  if (!read) return tl::unexpected(invalid_args_text(key, call.command, read.error().to_string()));
  return std::move(*read);
}

}  // namespace quorvelline::commands
