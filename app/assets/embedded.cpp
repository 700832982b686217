/*
 * Looks up and serves the built-in web files. Both tables are sorted by path, so find_asset does a
 * binary search for an exact key. The plain set is read as stored, while a window entry is found
 * by its "/"-prefixed key and can be Brotli-decompressed into a new string. content_type_for maps
 * the extension of the last path segment, ignoring ASCII case, through a fixed table.
 */
#include "app/assets/embedded.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "app/assets/embedded_data.h"

namespace quorvelline::assets {

namespace {

// The common web types; the build only produces the first four extensions.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"js", "text/javascript"},    {"css", "text/css"},          {"png", "image/png"},
    {"html", "text/html"},        {"htm", "text/html"},         {"mjs", "text/javascript"},
    {"json", "application/json"}, {"map", "application/json"},  {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},         {"webp", "image/webp"},       {"avif", "image/avif"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
    {"otf", "font/otf"},          {"wasm", "application/wasm"}, {"txt", "text/plain"},
    {"xml", "text/xml"},
}};

// Case folding covers only A to Z, so other bytes must match exactly; "PNG" equals "png". The
// four-iterator std::equal returns false when the lengths differ.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// Decodes through a 64 KiB buffer, appending what each pass wrote, and loops while the decoder
// asks for more output room. Since all input is given at once, a truncated stream stops with a
// request for more input and yields nothing.
std::optional<std::string> brotli_decompress(std::string_view in) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!s) return std::nullopt;
  std::string out;
  std::array<uint8_t, 64 * 1024> buf;
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
  std::size_t avail_in = in.size();
  BrotliDecoderResult r;
  do {
    uint8_t* next_out = buf.data();
    std::size_t avail_out = buf.size();
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // buf.size() - avail_out is what this pass wrote; for example, 65536 - 1000 leaves 64536 bytes
    // to append.
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // The decoder is destroyed before the result checks, so it is freed on both the success and
  // failure paths.
  BrotliDecoderDestroyInstance(s);
  // Trailing bytes after the stream's end mean it is not the stream that was built in.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Asset> find_asset(std::span<const Asset> table, std::string_view path) {
  // lower_bound depends on the table being sorted by string_view's byte-wise <, the same order the
  // generated tables use.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  // lower_bound gives the first entry not less than the path; the equality check keeps "app" from
  // matching "app.js".
  if (it != table.end() && it->path == path) return *it;
  return std::nullopt;
}

std::optional<Asset> Assets::get(std::string_view path) {
  std::string p(path);
  // Only backslashes are rewritten. Case and a leading "/" are kept, so "/index.html" is not found
  // in this set.
  std::replace(p.begin(), p.end(), '\\', '/');
  return find_asset(embedded::plain_set(), p);
}

std::span<const Asset> Assets::entries() { return embedded::plain_set(); }

std::string_view content_type_for(std::string_view path) {
  constexpr std::string_view kOctetStream = "application/octet-stream";
  const auto slash = path.rfind('/');
  // Only the part after the last "/" is searched for a dot, so in "v1.2/readme" the dot does not
  // give an extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // ".hidden" names a file without an extension.
  if (dot == std::string_view::npos || dot == 0) return kOctetStream;
  const std::string_view ext = name.substr(dot + 1);
  for (const auto& [e, type] : kTypes) {
    if (iequals_ascii(e, ext)) return type;
  }
  return kOctetStream;
}

std::optional<WindowAsset> find_window_asset(std::string_view key) {
  auto a = find_asset(embedded::brotli_set(), key);
  if (!a) return std::nullopt;
  // The type comes from the stored path, and the encoding is always "br" because this set holds
  // only compressed bytes.
  return WindowAsset{a->bytes, content_type_for(a->path), "br"};
}

std::optional<LoadedAsset> load_window_asset(std::string_view key) {
  auto a = find_window_asset(key);
  if (!a) return std::nullopt;
  auto bytes = brotli_decompress(a->compressed);
  if (!bytes) return std::nullopt;
  // The content type views a constant, either kTypes or the octet-stream literal, so it outlives
  // this call.
  return LoadedAsset{std::move(*bytes), a->content_type};
}

std::span<const Asset> window_assets() { return embedded::brotli_set(); }

}  // namespace quorvelline::assets
