#include "app/transfer/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/model/ids.h"
#include "core/paths/paths.h"

namespace quorvelline::transfer {

namespace {

namespace fs = std::filesystem;

AppError write_error(int err) {
  return AppError::validation(fmt::format("Failed to write file: {} (os error {})", std::strerror(err), err));
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<void> ReplacementFile::open(const fs::path& chosen) {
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

Result<void> ReplacementFile::write(std::string_view text) {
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

Result<void> ReplacementFile::commit() {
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

}  // namespace quorvelline::transfer
