/*
 * Unpacks a tar update archive into a hidden staging folder beside the install prefix, checks
 * every entry, and then exchanges that folder with the prefix in one rename. updatable_prefix
 * first decides whether the running program's prefix may be replaced at all. It uses
 * is_own_install_entry to require that the folder holds only this program's files, and
 * unpack_archive applies the same test to each archive entry so that the next update accepts the
 * new tree. install_archive runs unpack_archive, rewrites the desktop entry to absolute paths,
 * checks for the program, swaps, and deletes the old tree now at the staging path.
 * remove_stale_staging clears staging folders left by interrupted runs, matched by the name that
 * staging_prefix builds.
 */
#include "app/update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/log/logging.h"
#include "core/text/desktop_entry.h"

namespace quorvelline::update {

namespace fs = std::filesystem;

namespace {

// The name the running executable must have in updatable_prefix, and the program's name under bin/
// in both the new tree and the rewritten desktop entry.
constexpr std::string_view kProgram = "quorvelline_app";

auto install_log() { return log::logger("quorvelline_app_lib::updater"); }

// Splits on '/' and drops empty parts, so "a//b/" gives {"a", "b"} and "" gives an empty vector;
// "." and ".." are kept as parts. The views point into path, so the caller's string must outlive
// the result.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > pos) parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return parts;
}

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

// Deleters let unique_ptr free each libarchive handle on every early return of unpack_archive.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Entry names as stored, without any leading "./"; "" for the archive's root folder.
std::string relative_name(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  // Both "." and "./" come out as "", which unpack_archive takes as the root entry; "./bin/" comes
  // out as "bin".
  if (name == ".") return "";
  while (name.ends_with("/")) name.remove_suffix(1);
  return std::string(name);
}

// A relative link target stays inside the folder when no ".." climbs above it from the link's folder.
bool link_stays_inside(std::string_view entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // Depth starts at the number of folders above the link: for entry "bin/x" it is 1, so target
  // "../y" reaches 0 and stays inside, while "../../y" reaches -1 and is refused. Empty and
  // absolute targets are refused above.
  long depth = static_cast<long>(components(entry).size()) - 1;
  for (std::string_view part : components(target)) {
    if (part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

// libarchive reports a failed write (a full disk among them) as a warning with the system's errno.
std::string archive_failure(archive* a) {
  // The errno text is appended only when the message does not already contain it, so the same
  // cause is not shown twice.
  const char* text = archive_error_string(a);
  std::string out = text != nullptr ? text : "unknown error";
  const int err = archive_errno(a);
  if (err > 0 && out.find(std::strerror(err)) == std::string::npos)
    out += fmt::format(": {}", std::strerror(err));
  return out;
}

using Digest = std::array<std::uint8_t, crypto_generichash_BYTES>;

// What one entry of the archive left in the folder, for the check after unpacking.
struct Unpacked {
  // File-type bits only (the S_IFMT part), compared with lstat's st_mode & S_IFMT in
  // check_unpacked.
  mode_t type = 0;
  // Size and digest are filled only for regular files, from the bytes as they were read out of the
  // archive.
  std::uint64_t size = 0;
  Digest digest{};
  // Link target, kept only for error messages; follow_link reads the target back from the disk
  // instead.
  std::string link;
};

// Result of follow_link: the walk ended below root, climbed above it or through an absolute
// target, or expanded more than 40 links.
enum class LinkEnd { inside, outside, circle };

// Follows a link of the unpacked tree through the links it meets, as the system would when the
// program opens it: two links each fine alone ("a -> .", "b -> a/..") may together lead out.
LinkEnd follow_link(const fs::path& root, std::string_view rel) {
  // The walk starts in the link's own folder, and the link's name is the only part left, so the
  // first step lands on the link itself and expands it. Example with "a -> ." and "b -> a/..": at
  // b, the parts become {a, ..}; a expands to "." and leaves {., ..}; ".." then finds at empty and
  // returns outside.
  std::vector<std::string> at;  // where the walk is, below root
  std::deque<std::string> left;
  auto parts = components(rel);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) at.emplace_back(parts[i]);
  left.emplace_back(parts.back());
  // Each expanded link counts, so a loop such as "x -> y", "y -> x" ends as circle after more than
  // 40 expansions instead of walking forever.
  int expansions = 0;
  while (!left.empty()) {
    const std::string part = std::move(left.front());
    left.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (at.empty()) return LinkEnd::outside;
      at.pop_back();
      continue;
    }
    at.push_back(part);
    fs::path here = root;
    for (const std::string& p : at) here /= p;
    struct stat st {};
    // A part that is not a link, including one that does not exist, is an ordinary folder step and
    // stays in at.
    if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (++expansions > 40) return LinkEnd::circle;
    std::error_code ec;
    const std::string target = fs::read_symlink(here, ec).string();
    // A target that cannot be read counts as outside. Otherwise the link's own name is dropped and
    // its target's parts are walked next from the link's folder, ahead of what was still left.
    if (ec || target.empty() || target.front() == '/') return LinkEnd::outside;
    at.pop_back();
    auto next = components(target);
    left.insert(left.begin(), next.begin(), next.end());
  }
  return LinkEnd::inside;
}

// Reads the file back, compares it with what the archive held and flushes it to the disk.
tl::expected<void, std::string> check_file(const fs::path& path, const std::string& rel,
                                           const Unpacked& want) {
  // O_NOFOLLOW makes the open fail if a link now stands where the file was, so no other file is
  // hashed in its place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(fmt::format("Cannot read back {}: {}", rel, std::strerror(errno)));
  crypto_generichash_state state;
  // The hash uses the same unkeyed parameters as unpack_archive, so equal bytes give equal
  // digests.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
  std::vector<std::uint8_t> buf(1 << 16);
  std::uint64_t size = 0;
  int err = 0;
  while (true) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // EINTR only retries the read. Any other error is kept, and the loop ends on end of file or on
    // an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    crypto_generichash_update(&state, buf.data(), static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  // fsync runs only after a clean read. A read or fsync failure is reported as a write failure,
  // because the file cannot be shown to be on the disk.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::close(fd);
  if (err != 0) return tl::unexpected(fmt::format("Cannot write {}: {}", rel, std::strerror(err)));
  Digest digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  // Both the byte count and the digest must match. The size alone would miss the same length
  // holding other bytes.
  if (size != want.size || digest != want.digest) {
    return tl::unexpected(
        fmt::format("{} was not written whole ({} of {} bytes, or other bytes)", rel, size, want.size));
  }
  return {};
}

// Flushes the folder itself so the names created inside it survive a power cut. errno is taken
// before close so close cannot change it.
tl::expected<void, std::string> sync_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return tl::unexpected(fmt::format("Cannot write {}: {}", dir.string(), std::strerror(err)));
  }
  ::close(fd);
  return {};
}

// Every entry is on the disk as the archive holds it, and stays there through a power cut.
tl::expected<void, std::string> check_unpacked(const fs::path& into,
                                               const std::map<std::string, Unpacked>& tree) {
  // The first pass uses lstat, so links are not followed. Each entry must still exist with exactly
  // the recorded type; regular files are read back, and links are walked only now that every link
  // in the tree exists.
  for (const auto& [rel, want] : tree) {
    const fs::path path = into / rel;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != want.type) {
      return tl::unexpected(fmt::format("{} is missing after unpacking", rel));
    }
    if (want.type == AE_IFREG) {
      if (auto ok = check_file(path, rel, want); !ok) return ok;
    } else if (want.type == AE_IFLNK) {
      switch (follow_link(into, rel)) {
        case LinkEnd::inside:
          break;
        case LinkEnd::outside:
          return tl::unexpected(fmt::format(
              "The update archive holds a link leading outside its folder: {} -> {}", rel, want.link));
        case LinkEnd::circle:
          return tl::unexpected(fmt::format(
              "The update archive holds a link that leads in a circle: {} -> {}", rel, want.link));
      }
    }
  }
  // Folders last and deepest first, so each one's entries are written before the folder itself.
  std::set<std::string> folders;
  // The set holds every folder an entry lies in, including ones the archive never listed.
  // "share/icons/x" adds "share" and "share/icons". A child sorts after its parent in std::set, so
  // the reverse walk flushes "share/icons" before "share", and into itself comes last.
  for (const auto& [rel, want] : tree) {
    if (want.type == AE_IFDIR) folders.insert(rel);
    for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
      folders.insert(rel.substr(0, slash));
    }
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (auto ok = sync_folder(into / *it); !ok) return ok;
  }
  if (auto ok = sync_folder(into); !ok) return ok;
  return {};
}

}  // namespace

// Empty or "/"-only paths give no parts and are refused. The lambda accepts a path that equals a
// pattern or is a leading part of it, with "*" matching any single part; longer paths are refused.
// Example: "share/icons" passes as a folder on the way, while
// "share/icons/hicolor/48x48/apps/x.png" fits the pattern but fails the file-name check on
// parts[5].
bool is_own_install_entry(std::string_view relative) {
  auto parts = components(relative);
  if (parts.empty()) return false;
  auto is = [&](std::initializer_list<std::string_view> expected) {
    if (parts.size() > expected.size()) return false;
    std::size_t i = 0;
    for (std::string_view e : expected) {
      if (i == parts.size()) return true;  // a folder on the way
      if (e != "*" && parts[i] != e) return false;
      ++i;
    }
    return true;
  };
  // Under bin only the folder itself and the two named programs pass; "bin/x" and
  // "bin/quorvelline_app/y" are refused.
  if (parts[0] == "bin") {
    return parts.size() == 1 ||
           (parts.size() == 2 && (parts[1] == "quorvelline_app" || parts[1] == "quorvelline_native_host"));
  }
  if (is({"share", "applications", "com.quorvelline.app.desktop"})) return true;
  if (is({"share", "icons", "hicolor", "*", "apps", "*"})) {
    return parts.size() < 6 || parts[5] == "com.quorvelline.app.png" || parts[5] == "com.quorvelline.app.svg";
  }
  return false;
}

// exe is taken as <prefix>/bin/quorvelline_app. A prefix that is empty or the file-system root is
// refused, and an error while checking for CMakeCache.txt counts as the file being absent.
tl::expected<fs::path, InstallBlocker> updatable_prefix(const fs::path& exe) {
  const fs::path bin = exe.parent_path();
  const fs::path prefix = bin.parent_path();
  // A build tree has its programs in bin/ too; its cache file tells it from an install.
  std::error_code cache_ec;
  if (exe.filename() != kProgram || bin.filename() != "bin" || prefix.empty() ||
      prefix == prefix.root_path() || fs::exists(prefix / "CMakeCache.txt", cache_ec)) {
    return tl::unexpected(InstallBlocker{
        false,
        fmt::format("This copy of Quorvelline ({}) is not an installed one, so it cannot update itself",
                    exe.string())});
  }
  // This blocker sets package_manager, so the caller can point to the package manager rather than
  // report a failure.
  const InstallBlocker system_wide{
      true,
      fmt::format("Quorvelline is installed in {}, which this user may not change. A system-wide install "
                  "is updated by the system's package manager.",
                  prefix.string())};
  // The system's own folders belong to the package manager, even for root.
  if (prefix == "/usr" || prefix == "/usr/local") return tl::unexpected(system_wide);
  // stat follows links. The prefix must be owned by the effective user, and both the prefix and
  // its parent must be writable, because the exchange rename changes names in the parent.
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0 || st.st_uid != ::geteuid() || ::access(prefix.c_str(), W_OK) != 0 ||
      ::access(prefix.parent_path().c_str(), W_OK) != 0) {
    return tl::unexpected(system_wide);
  }
  // The swap replaces the whole folder: it must hold nothing but this program's tree.
  std::error_code ec;
  // Every entry at any depth is checked, and the first foreign one stops the walk with its
  // relative path in the message.
  for (auto it = fs::recursive_directory_iterator(prefix, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(prefix).generic_string();
    if (!is_own_install_entry(rel)) {
      return tl::unexpected(InstallBlocker{
          false,
          fmt::format("Quorvelline is installed in {}, a folder it shares with other files ({}); update "
                      "it with the new package instead",
                      prefix.string(), rel)});
    }
  }
  // An error while walking the folder blocks the update without marking it as a package-manager
  // install.
  if (ec) {
    return tl::unexpected(
        InstallBlocker{false, fmt::format("Cannot read {}: {}", prefix.string(), system_error_text(ec))});
  }
  return prefix;
}

// sodium_init must succeed before the generichash calls below. Entries are written one at a time,
// and the map of what each wrote is checked against the disk only after the archive is closed.
tl::expected<void, std::string> unpack_archive(const fs::path& archive_path, const fs::path& into) {
  if (sodium_init() < 0) return tl::unexpected(std::string("the signature library could not start"));
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return tl::unexpected(std::string("Cannot open the update archive: out of memory"));
  archive_read_support_filter_gzip(in.get());
  archive_read_support_filter_xz(in.get());
  archive_read_support_filter_zstd(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_gnutar(in.get());
  // Owners, special bits, ACLs and attributes of the archive are not taken over. Names are checked
  // below and then written as absolute paths inside `into`; nothing is written through a link.
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  // The archive is read in 64 KiB blocks.
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return tl::unexpected(
        fmt::format("The update archive cannot be read: {}", archive_error_string(in.get())));
  }
  archive_entry* entry = nullptr;
  std::map<std::string, Unpacked> tree;
  while (true) {
    // Any result other than ARCHIVE_OK, warnings included, stops the unpack.
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      return tl::unexpected(fmt::format("The update archive is damaged: {}", archive_failure(in.get())));
    }
    const char* raw = archive_entry_pathname(entry);
    const std::string shown = raw != nullptr ? raw : "";
    // An entry with no name is refused too, under the same message as an absolute one.
    if (shown.empty() || shown.front() == '/') {
      return tl::unexpected(fmt::format("The update archive holds an absolute path: {}", shown));
    }
    // The ".." test runs after leading "./" parts are stripped, on every part of the name.
    const std::string rel = relative_name(shown);
    for (std::string_view part : components(rel)) {
      if (part == "..")
        return tl::unexpected(fmt::format("The update archive holds a path with \"..\": {}", shown));
    }
    const mode_t type = archive_entry_filetype(entry);
    // Hard links are refused before the type is looked at, whatever type the entry reports.
    if (archive_entry_hardlink(entry) != nullptr) {
      return tl::unexpected(fmt::format("The update archive holds a hard link: {}", shown));
    }
    Unpacked record{.type = type};
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // Each link is checked here on its own. Chains of links that lead out together are caught
      // only by follow_link after unpacking.
      if (target == nullptr || !link_stays_inside(rel, target)) {
        return tl::unexpected(
            fmt::format("The update archive holds a link leading outside its folder: {} -> {}", shown,
                        target != nullptr ? target : ""));
      }
      record.link = target;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return tl::unexpected(fmt::format("The update archive holds a special file: {}", shown));
    }
    // The root entry has passed the type checks, but it is neither written nor recorded, because
    // into already exists.
    if (rel.empty()) continue;  // the archive's own root folder
    // Whatever the install folder holds must be the program's own, or the next update refuses the folder.
    if (!is_own_install_entry(rel)) {
      return tl::unexpected(
          fmt::format("The update archive holds {}, which is not part of Quorvelline's install", shown));
    }
    // The name is replaced with an absolute path inside into, so libarchive writes below into
    // whatever its working folder is.
    const std::string dest = (into / rel).string();
    archive_entry_set_pathname(entry, dest.c_str());
    // Anything but OK, a warning too, means the entry is not on the disk as the archive holds it:
    // libarchive reports a full disk as a warning.
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) {
      return tl::unexpected(fmt::format("Cannot unpack {}: {}", shown, archive_failure(out.get())));
    }
    // Only regular files carry data. Folders and links are complete after their header.
    if (type == AE_IFREG) {
      crypto_generichash_state state;
      crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      // Each block must begin where the last one ended. A block whose offset jumps ahead, as a
      // hole in a sparse file does, is refused: after a first block at 0 of 4096 bytes, the next
      // must start at 4096.
      while ((rc = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (static_cast<std::uint64_t>(offset) != record.size) {
          return tl::unexpected(fmt::format("The update archive holds a sparse file: {}", shown));
        }
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) {
          return tl::unexpected(fmt::format("Cannot unpack {}: {}", shown, archive_failure(out.get())));
        }
        // The digest covers the bytes as they come from the archive, and check_file compares it
        // with what it reads back from the disk.
        crypto_generichash_update(&state, static_cast<const std::uint8_t*>(block), size);
        record.size += size;
      }
      if (rc != ARCHIVE_EOF) {
        return tl::unexpected(fmt::format("The update archive is damaged: {}", archive_failure(in.get())));
      }
      crypto_generichash_final(&state, record.digest.data(), record.digest.size());
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) {
      return tl::unexpected(fmt::format("Cannot unpack {}: {}", shown, archive_failure(out.get())));
    }
    // Keyed by the stripped name, so a name seen twice keeps only the last record, matching the
    // entry that was written last.
    tree[rel] = std::move(record);
  }
  // The writer is closed before the check, because libarchive may still write to the disk when it
  // closes.
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return tl::unexpected(fmt::format("Cannot unpack the update: {}", archive_failure(out.get())));
  }
  // An archive holding nothing but its root folder also counts as empty.
  if (tree.empty()) return tl::unexpected(std::string("The update archive is empty"));
  return check_unpacked(into, tree);
}

namespace {

// For prefix "/opt/q" this gives ".q.update-". mkdtemp adds six characters, which
// remove_stale_staging counts on. Keeping the folder in the prefix's own parent keeps the swap
// within one file system.
std::string staging_prefix(const fs::path& prefix) { return "." + prefix.filename().string() + ".update-"; }

constexpr std::string_view kDesktopEntry = "share/applications/com.quorvelline.app.desktop";
constexpr std::string_view kScalableIcon = "share/icons/hicolor/scalable/apps/com.quorvelline.app.svg";

// The update archive's desktop entry cannot know where it is installed; a menu reads the entry
// without the prefix, so it names the program (and the icon) by absolute path, as an install does.
tl::expected<void, std::string> point_entry_at(const fs::path& tree, const fs::path& prefix) {
  // A missing entry, or one that is not a regular file, leaves nothing to rewrite and counts as
  // success. Only Exec= and Icon= lines change; every line is written back with "\n".
  const fs::path entry = tree / kDesktopEntry;
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(entry, std::ios::binary);
  std::string line, contents;
  // The icon is looked for in the staging tree, but the Icon line names its path under prefix,
  // where the tree will be after the swap.
  const bool has_icon = ::lstat((tree / kScalableIcon).c_str(), &st) == 0;
  while (std::getline(in, line)) {
    if (line.starts_with("Exec=")) {
      line = "Exec=" +
             text::desktop_entry_value(text::desktop_exec_argument((prefix / "bin" / kProgram).string()));
    } else if (line.starts_with("Icon=") && has_icon) {
      line = "Icon=" + text::desktop_entry_value((prefix / kScalableIcon).string());
    }
    contents += line + "\n";
  }
  if (in.bad()) return tl::unexpected(fmt::format("Cannot read {}: {}", kDesktopEntry, std::strerror(errno)));
  in.close();
  // The new text goes to a ".new" file that is flushed and then renamed over the entry, so the
  // entry always holds either the old text or all of the new.
  const fs::path temporary = entry.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  // Partial writes are continued. A write of 0 bytes counts as a failure, so the loop cannot spin.
  for (std::size_t done = 0; ok && done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // errno is saved before close. If writing worked and the rename failed, the rename's errno is
  // reported instead.
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (!ok || ::rename(temporary.c_str(), entry.c_str()) != 0) {
    const int cause = ok ? errno : err;
    ::unlink(temporary.c_str());
    return tl::unexpected(fmt::format("Cannot write {}: {}", kDesktopEntry, std::strerror(cause)));
  }
  // The rename is made durable by flushing the folder that holds the entry.
  return sync_folder(entry.parent_path());
}

}  // namespace

// Every failure before the swap removes the staging folder and leaves prefix untouched. After the
// swap, failures are only logged, because the new version is already in place.
tl::expected<void, std::string> install_archive(const fs::path& archive_path, const fs::path& prefix) {
  const fs::path parent = prefix.parent_path();
  std::string pattern = (parent / (staging_prefix(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return tl::unexpected(
        fmt::format("Cannot make a staging folder beside {}: {}", prefix.string(), std::strerror(errno)));
  }
  const fs::path staging = pattern;
  install_log()->debug("Unpacking the update into {}", staging.string());
  auto discard = [&](std::string error) -> tl::expected<void, std::string> {
    std::error_code ec;
    fs::remove_all(staging, ec);
    return tl::unexpected(std::move(error));
  };
  if (auto unpacked = unpack_archive(archive_path, staging); !unpacked) return discard(unpacked.error());
  if (auto pointed = point_entry_at(staging, prefix); !pointed) return discard(pointed.error());
  struct stat st {};
  const fs::path program = staging / "bin" / kProgram;
  // The program must be a regular file, not a link, with the owner's execute bit set.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    return discard("The update does not hold the program bin/quorvelline_app");
  }
  struct stat old {};
  // The staging folder takes the old prefix's permission bits, because after the exchange it
  // becomes the prefix. A failed stat or chmod is not checked.
  if (::stat(prefix.c_str(), &old) == 0) ::chmod(staging.c_str(), old.st_mode & 07777);
  // RENAME_EXCHANGE swaps both names in one step: prefix gets the new tree and the staging path
  // gets the old one. Both must exist. If it fails, nothing has moved. The parent folder is then
  // flushed, and a failure of that flush is only logged.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, prefix.c_str(), RENAME_EXCHANGE) != 0) {
    return discard(
        fmt::format("Cannot swap in the new version at {}: {}", prefix.string(), std::strerror(errno)));
  }
  // The swap itself is on the disk before the old tree goes.
  if (auto synced = sync_folder(parent); !synced) install_log()->warn("{}", synced.error());
  install_log()->debug("Swapped the new version in at {}", prefix.string());
  // The staging path now holds the old tree; the running program keeps its open files.
  std::error_code ec;
  // A failed removal leaves a folder whose name still matches the staging pattern, so a later
  // remove_stale_staging can clear it.
  fs::remove_all(staging, ec);
  if (ec)
    install_log()->warn("Could not remove the previous version at {}: {}", staging.string(), ec.message());
  return {};
}

// Only the prefix's parent is scanned, without recursion. An entry is removed only if its name is
// the staging prefix plus exactly six characters, it is a real folder rather than a link, and the
// effective user owns it. An error while listing ends the scan without a message.
void remove_stale_staging(const fs::path& prefix) {
  const std::string start = staging_prefix(prefix);
  std::error_code ec;
  for (auto it = fs::directory_iterator(prefix.parent_path(), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    if (name.size() != start.size() + 6 || !name.starts_with(start) ||
        ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed) {
      install_log()->warn("Could not remove {}, left by an interrupted update: {}", it->path().string(),
                          removed.message());
    } else {
      install_log()->info("Removed {}, left by an interrupted update", it->path().string());
    }
  }
}

}  // namespace quorvelline::update
