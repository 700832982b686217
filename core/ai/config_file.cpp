/*
 * Reads a file whole, and replaces a file by writing a hidden temporary beside it and renaming it
 * over the target. Missing parent directories are created first by a recursive helper. Both
 * functions call POSIX directly, retry reads and writes cut short by EINTR, and report failures
 * with strerror's text.
 */
#include "core/ai/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/paths/paths.h"

namespace quorvelline::ai {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// mkdir -p with 0700 for what it creates; existing directories are left as they are.
int create_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return 0;
  struct stat st {};
  // An existing path ends the walk: a directory succeeds as is, and anything else gives ENOTDIR.
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Parents are made before the child; the parent_path() != dir test stops at the root, whose
  // parent is itself.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (int err = create_dirs(dir.parent_path())) return err;
  }
  // EEXIST is tolerated in case the directory appeared between stat and mkdir.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

tl::expected<std::optional<std::string>, std::string> read_text_file(const std::filesystem::path& path) {
  struct stat st {};
  // Any stat failure, not only ENOENT, counts as no file.
  if (::stat(path.c_str(), &st) != 0) return std::optional<std::string>{};
  if (S_ISDIR(st.st_mode)) return tl::unexpected(errno_text(EISDIR));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(errno_text(errno));
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int err = errno;
      ::close(fd);
      return tl::unexpected(errno_text(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

tl::expected<void, FileWriteError> write_file_atomically(const std::filesystem::path& path,
                                                         std::string_view contents) {
  using Stage = FileWriteError::Stage;
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (int err = create_dirs(dir)) return tl::unexpected(FileWriteError{Stage::kCreateDir, errno_text(err)});

  // The temporary sits in the same directory, so rename stays within one filesystem. mkostemp
  // rewrites the XXXXXX in tmpl in place, so tmpl then holds the real name for unlink and rename.
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return tl::unexpected(FileWriteError{Stage::kWrite, errno_text(errno)});
  auto give_up = [&](int err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return tl::unexpected(FileWriteError{Stage::kWrite, errno_text(err)});
  };
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Syncing before the rename makes the data durable before the name points to it.
  if (::fsync(fd) != 0) return give_up(errno);
  // Not sent through give_up, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return tl::unexpected(FileWriteError{Stage::kWrite, errno_text(err)});
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return tl::unexpected(FileWriteError{Stage::kWrite, errno_text(err)});
  }
  // Persists the directory entry changed by the rename; its outcome is not checked.
  paths::sync_directory(dir);
  return {};
}

}  // namespace quorvelline::ai
