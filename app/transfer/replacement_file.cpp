#include "app/transfer/replacement_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

constexpr std::size_t kNameKept = 200;
constexpr std::size_t kUuidSize = 36;
constexpr std::string_view kPassingSuffix = ".part";

AppError write_error(int err) {
  return AppError::validation(fmt::format("Failed to write file: {} (os error {})", std::strerror(err), err));
}

bool is_uuid(std::string_view s) {
  if (s.size() != kUuidSize || s[14] != '4') return false;
  if (s[19] != '8' && s[19] != '9' && s[19] != 'a' && s[19] != 'b') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f');
    if (dash ? s[i] != '-' : !hex) return false;
  }
  return true;
}

// "." + the chosen file's name (at most kNameKept bytes of it) + "." + a UUID as generate_uuid makes
// them + ".part": the names open() writes under, and no others.
bool is_passing_name(std::string_view name) {
  const std::size_t fixed = 1 + 1 + kUuidSize + kPassingSuffix.size();
  if (name.size() <= fixed || name.size() > fixed + kNameKept) return false;
  if (name.front() != '.' || !name.ends_with(kPassingSuffix)) return false;
  name.remove_suffix(kPassingSuffix.size());
  return is_uuid(name.substr(name.size() - kUuidSize)) && name[name.size() - kUuidSize - 1] == '.';
}

// A writer holds its passing file locked from the moment it makes it until the file is renamed or
// removed, and the system drops the lock with the writer. So a passing file that can be locked
// belongs to no export still running, in this process or another, and is what a killed one left.
void remove_leftovers(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const int dfd = ::dirfd(d);
  while (const dirent* entry = ::readdir(d)) {
    if (!is_passing_name(entry->d_name)) continue;
    const int fd = ::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      (void)::unlinkat(dfd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(d);
}

bool still_named(int fd, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
  // Removed before the lock goes with the descriptor.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

Result<void> ReplacementFile::open(const fs::path& chosen) {
  target_ = chosen;
  std::error_code ec;
  if (fs::is_symlink(chosen, ec)) {
    if (auto resolved = fs::canonical(chosen, ec); !ec) target_ = resolved;
  }
  struct stat existing {};
  const bool replaces = ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  if (replaces) {
    // Opened for writing and closed again, the file left as it is: the system's own answer, which
    // also knows read-only mounts and files that may not be changed.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(write_error(errno));
    ::close(fd);
  }

  dir_ = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  remove_leftovers(dir_);
  // Named after the file, cut so that the name with its 43 added bytes stays within the system's
  // 255, whatever name the user chose.
  std::string name = target_.filename().string();
  if (name.size() > kNameKept) name.resize(kNameKept);
  // Another export's clean-up may lock and remove the new file in the moment before it is locked
  // here; then it is made again under a new name.
  for (int attempt = 0; attempt < 3; ++attempt) {
    temp_ = (dir_ / fmt::format(".{}.{}{}", name, generate_uuid(), kPassingSuffix)).string();
    // A new file gets the mode writing over the path gave it (0644 less the umask).
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      const int err = errno;
      temp_.clear();
      // A folder that takes no new file still has its writable file written over, as always.
      if (!replaces) return fail(write_error(err));
      fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) return fail(write_error(errno));
      return {};
    }
    // A file system without these locks has clean-ups that remove nothing, so the export goes on.
    (void)::flock(fd_, LOCK_EX);
    if (still_named(fd_, temp_)) {
      if (replaces && ::fchmod(fd_, existing.st_mode & 07777) != 0) return fail(write_error(errno));
      return {};
    }
    ::close(fd_);
    fd_ = -1;
    temp_.clear();
  }
  return fail(write_error(ENOENT));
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
  if (!temp_.empty()) {
    // Renamed while still locked, so no clean-up takes the finished file.
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail(write_error(errno));
    temp_.clear();
    paths::sync_directory(dir_);
  }
  // Flushed already, so closing has nothing left to fail on.
  ::close(fd_);
  fd_ = -1;
  return {};
}

}  // namespace quorvelline::transfer
