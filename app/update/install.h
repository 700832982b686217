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

// The prefix of the program at exe (<prefix>/bin/quorvelline_app) when the user may replace it: a
// folder holding only this program's tree, owned and writable by the user, in a writable folder.
// Otherwise the text to show: a system-wide install is the package manager's to update.
tl::expected<std::filesystem::path, std::string> updatable_prefix(const std::filesystem::path& exe);

// Unpacks a tar archive (gzip, xz, zstd or none) into the existing folder `into`. Refuses absolute
// entries, entries with "..", links leading outside the folder, hard links and special files.
tl::expected<void, std::string> unpack_archive(const std::filesystem::path& archive,
                                               const std::filesystem::path& into);

// Unpacks beside prefix, checks the tree holds the program, then swaps it in for prefix.
tl::expected<void, std::string> install_archive(const std::filesystem::path& archive,
                                                const std::filesystem::path& prefix);

}  // namespace quorvelline::update
