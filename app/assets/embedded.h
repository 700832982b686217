#pragma once

// The web UI built into the program, twice: as stored, for the HTTP server, and Brotli-compressed, for the
// desktop window. Both sets hold the same files.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvelline::assets {

struct Asset {
  std::string_view path;
  std::string_view bytes;
};

// The plain set: paths relative to the front-end build, no leading "/".
class Assets {
 public:
  // Exact, case-sensitive lookup; backslashes count as "/".
  static std::optional<Asset> get(std::string_view path);
  static std::span<const Asset> entries();
};

// Exact lookup in a table sorted byte-wise by path.
std::optional<Asset> find_asset(std::span<const Asset> table, std::string_view path);

// Content type by the extension of the last path segment; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view path);

// An entry of the compressed set, as the desktop window's scheme handler serves it.
struct WindowAsset {
  std::string_view compressed;  // Brotli stream
  std::string_view content_type;
  std::string_view encoding;  // "br"
};

// Lookup by request path with its leading "/", e.g. "/index.html"; exact and case-sensitive.
std::optional<WindowAsset> find_window_asset(std::string_view key);

struct LoadedAsset {
  std::string bytes;  // decompressed
  std::string_view content_type;
};
// The decompressed file for a key; none when no file has that key (or its built-in stream were damaged).
std::optional<LoadedAsset> load_window_asset(std::string_view key);
// Every key of the compressed set.
std::span<const Asset> window_assets();

}  // namespace quorvelline::assets
