#include "app/update/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/log/logging.h"

namespace quorvelline::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProgram = "quorvelline_app";

auto install_log() { return log::logger("quorvelline_app_lib::updater"); }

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

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Entry names as stored, without any leading "./"; "" for the archive's root folder.
std::string relative_name(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  if (name == ".") return "";
  while (name.ends_with("/")) name.remove_suffix(1);
  return std::string(name);
}

// A relative link target stays inside the folder when no ".." climbs above it from the link's folder.
bool link_stays_inside(std::string_view entry, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  long depth = static_cast<long>(components(entry).size()) - 1;
  for (std::string_view part : components(target)) {
    if (part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

}  // namespace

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

tl::expected<fs::path, std::string> updatable_prefix(const fs::path& exe) {
  const fs::path bin = exe.parent_path();
  const fs::path prefix = bin.parent_path();
  if (exe.filename() != kProgram || bin.filename() != "bin" || prefix.empty() ||
      prefix == prefix.root_path()) {
    return tl::unexpected(fmt::format(
        "This copy of Quorvelline ({}) is not an installed one, so it cannot update itself", exe.string()));
  }
  const std::string system_wide = fmt::format(
      "Quorvelline is installed in {}, which this user may not change. A system-wide install is "
      "updated by the system's package manager.",
      prefix.string());
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0 || st.st_uid != ::geteuid() || ::access(prefix.c_str(), W_OK) != 0 ||
      ::access(prefix.parent_path().c_str(), W_OK) != 0) {
    return tl::unexpected(system_wide);
  }
  // The swap replaces the whole folder: it must hold nothing but this program's tree.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(prefix, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(prefix).generic_string();
    if (!is_own_install_entry(rel)) {
      return tl::unexpected(fmt::format(
          "Quorvelline is installed in {}, a folder it shares with other files ({}); update it with the "
          "new package instead",
          prefix.string(), rel));
    }
  }
  if (ec) return tl::unexpected(fmt::format("Cannot read {}: {}", prefix.string(), system_error_text(ec)));
  return prefix;
}

tl::expected<void, std::string> unpack_archive(const fs::path& archive_path, const fs::path& into) {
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
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return tl::unexpected(
        fmt::format("The update archive cannot be read: {}", archive_error_string(in.get())));
  }
  archive_entry* entry = nullptr;
  std::size_t count = 0;
  while (true) {
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      return tl::unexpected(fmt::format("The update archive is damaged: {}", archive_error_string(in.get())));
    }
    const char* raw = archive_entry_pathname(entry);
    const std::string shown = raw != nullptr ? raw : "";
    if (shown.empty() || shown.front() == '/') {
      return tl::unexpected(fmt::format("The update archive holds an absolute path: {}", shown));
    }
    const std::string rel = relative_name(shown);
    for (std::string_view part : components(rel)) {
      if (part == "..")
        return tl::unexpected(fmt::format("The update archive holds a path with \"..\": {}", shown));
    }
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr) {
      return tl::unexpected(fmt::format("The update archive holds a hard link: {}", shown));
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(rel, target)) {
        return tl::unexpected(
            fmt::format("The update archive holds a link leading outside its folder: {} -> {}", shown,
                        target != nullptr ? target : ""));
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return tl::unexpected(fmt::format("The update archive holds a special file: {}", shown));
    }
    if (rel.empty()) continue;  // the archive's own root folder
    const std::string dest = (into / rel).string();
    archive_entry_set_pathname(entry, dest.c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return tl::unexpected(fmt::format("Cannot unpack {}: {}", shown, archive_error_string(out.get())));
    }
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((rc = archive_read_data_block(in.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
          return tl::unexpected(fmt::format("Cannot unpack {}: {}", shown, archive_error_string(out.get())));
        }
      }
      if (rc != ARCHIVE_EOF) {
        return tl::unexpected(
            fmt::format("The update archive is damaged: {}", archive_error_string(in.get())));
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return tl::unexpected(fmt::format("Cannot unpack {}: {}", shown, archive_error_string(out.get())));
    }
    ++count;
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) {
    return tl::unexpected(fmt::format("Cannot unpack the update: {}", archive_error_string(out.get())));
  }
  if (count == 0) return tl::unexpected(std::string("The update archive is empty"));
  return {};
}

tl::expected<void, std::string> install_archive(const fs::path& archive_path, const fs::path& prefix) {
  const fs::path parent = prefix.parent_path();
  std::string pattern = (parent / ("." + prefix.filename().string() + ".update-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return tl::unexpected(
        fmt::format("Cannot make a staging folder beside {}: {}", prefix.string(), std::strerror(errno)));
  }
  const fs::path staging = pattern;
  auto discard = [&](std::string error) -> tl::expected<void, std::string> {
    std::error_code ec;
    fs::remove_all(staging, ec);
    return tl::unexpected(std::move(error));
  };
  if (auto unpacked = unpack_archive(archive_path, staging); !unpacked) return discard(unpacked.error());
  struct stat st {};
  const fs::path program = staging / "bin" / kProgram;
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    return discard("The update does not hold the program bin/quorvelline_app");
  }
  struct stat old {};
  if (::stat(prefix.c_str(), &old) == 0) ::chmod(staging.c_str(), old.st_mode & 07777);
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, prefix.c_str(), RENAME_EXCHANGE) != 0) {
    return discard(
        fmt::format("Cannot swap in the new version at {}: {}", prefix.string(), std::strerror(errno)));
  }
  // The staging path now holds the old tree; the running program keeps its open files.
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (ec)
    install_log()->warn("Could not remove the previous version at {}: {}", staging.string(), ec.message());
  return {};
}

}  // namespace quorvelline::update
