#pragma once

// Installing a verified update: the artifact is an archive of the installed tree (bin/, share/),
// unpacked into a staging folder beside the install prefix and swapped in with one rename, so a
// failure at any step leaves the installed version as it was.

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvelline::update {

// True for a path (relative to the prefix) that an install of this program puts there, or one of
// its folders.
bool is_own_install_entry(std::string_view relative);

// Why this copy of the program cannot install an update.
struct InstallBlocker {
  bool package_manager = false;  // a system-wide install: the package manager updates it
  std::string message;
};

// The prefix of the program at exe (<prefix>/bin/quorvelline_app) when the user may replace it: a
// folder holding only this program's tree, owned and writable by the user, in a writable folder.
// Otherwise why not: a system-wide install (under /usr, or not the user's) is the package manager's.
tl::expected<std::filesystem::path, InstallBlocker> updatable_prefix(const std::filesystem::path& exe);

// Unpacks a tar archive (gzip, xz, zstd or none) into the existing folder `into`. Refuses absolute
// entries, entries with "..", entries that are not this program's own (see is_own_install_entry),
// links leading outside the folder (also through other links), hard links and special files. Returns
// once every file has been read back whole and the tree is flushed to the disk.
tl::expected<void, std::string> unpack_archive(const std::filesystem::path& archive,
                                               const std::filesystem::path& into);

// Unpacks beside prefix, checks the tree holds the program, then swaps it in for prefix.
tl::expected<void, std::string> install_archive(const std::filesystem::path& archive,
                                                const std::filesystem::path& prefix);

// Removes the staging folders an install that was cut short left beside prefix.
void remove_stale_staging(const std::filesystem::path& prefix);

}  // namespace quorvelline::update
