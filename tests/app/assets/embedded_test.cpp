/*
 * Checks the front-end files built into the program. The plain set from Assets must match
 * frontend/dist byte for byte and be sorted by path. window_assets holds the same files
 * compressed, in the same order, keyed by path with a leading slash. The tests also pin exact
 * matching in find_asset, the backslash tolerance of Assets::get, and the mapping from extension
 * to content type.
 */
#include "app/assets/embedded.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace quorvelline::assets {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps every byte as stored, so line endings cannot differ from the embedded copy.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EmbeddedSets, PlainSetIsTheFrontEndBuild) {
  // QV_SOURCE_DIR has to name the source root at compile time; the built files are read from
  // there.
  const fs::path dist = fs::path(QV_SOURCE_DIR) / "frontend" / "dist";
  std::set<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    // Paths are made relative to dist and written with forward slashes, so they compare equal to
    // the embedded keys on any platform.
    if (e.is_regular_file()) on_disk.insert(e.path().lexically_relative(dist).generic_string());
  }
  std::set<std::string> embedded;
  for (const auto& a : Assets::entries()) {
    embedded.insert(std::string(a.path));
    EXPECT_EQ(a.bytes, read_file(dist / std::string(a.path))) << a.path;
  }
  // Set equality catches both a stale embedded file and a built file that is missing from the set.
  EXPECT_EQ(embedded, on_disk);
}

TEST(EmbeddedSets, HaveTheShapeThePageNeeds) {
  int scripts = 0, sheets = 0;
  for (const auto& a : Assets::entries()) {
    // Only paths under assets/ count, so index.html and the images at the root are never counted
    // as scripts or sheets.
    if (a.path.starts_with("assets/") && a.path.ends_with(".js")) ++scripts;
    if (a.path.starts_with("assets/") && a.path.ends_with(".css")) ++sheets;
  }
  // The main script, the two on-demand wrappers and the pages fetched when first shown.
  EXPECT_GE(scripts, 3);
  EXPECT_EQ(sheets, 1);
  for (auto name : {"index.html", "favicon.png", "logo.png"}) EXPECT_TRUE(Assets::get(name)) << name;

  // 32 x 32, 8-bit RGBA: the IHDR chunk right after the signature.
  auto icon = Assets::get("favicon.png");
  ASSERT_TRUE(icon);
  // 26 bytes reach the colour-type byte at index 25, so the indexing below stays in range.
  ASSERT_GE(icon->bytes.size(), 26u);
  // Byte 0 of the signature is not text, so the check starts at byte 1.
  EXPECT_EQ(icon->bytes.substr(1, 3), "PNG");
  EXPECT_EQ(icon->bytes.substr(12, 4), "IHDR");
  // Width and then height, each a four-byte big-endian number.
  EXPECT_EQ(icon->bytes.substr(16, 8), std::string_view("\0\0\0\x20\0\0\0\x20", 8));
  EXPECT_EQ(icon->bytes[24], 8);
  EXPECT_EQ(icon->bytes[25], 6);
}

TEST(EmbeddedSets, PlainIsSortedByteWise) {
  auto entries = Assets::entries();
  ASSERT_FALSE(entries.empty());
  // Strict less-than also rules out duplicate paths. string_view compares bytes, so uppercase
  // letters sort before lowercase ones.
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].path, entries[i].path);
}

TEST(EmbeddedSets, CompressedSetDecompressesToThePlainSet) {
  auto plain = Assets::entries();
  // Entry i of each set is the same file. The compressed key is the plain path with a slash in
  // front, and loading it gives back the plain bytes and the type from content_type_for.
  auto compressed = window_assets();
  ASSERT_EQ(plain.size(), compressed.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const std::string key = "/" + std::string(plain[i].path);
    EXPECT_EQ(compressed[i].path, key);
    auto loaded = load_window_asset(key);
    ASSERT_TRUE(loaded) << key;
    EXPECT_EQ(loaded->bytes, plain[i].bytes) << key;
    EXPECT_EQ(loaded->content_type, content_type_for(plain[i].path)) << key;
  }
}

TEST(EmbeddedSets, WindowAssetsAreKeyedWithTheLeadingSlash) {
  auto index = find_window_asset("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->encoding, "br");
  EXPECT_EQ(index->content_type, "text/html");
  // The index is stored brotli-encoded and is smaller than its plain bytes.
  EXPECT_LT(index->compressed.size(), Assets::get("index.html")->bytes.size());

  // Keys match exactly: no missing, doubled or case-changed characters, and no directory or empty
  // key.
  for (auto key : {"index.html", "//index.html", "/INDEX.HTML", "/", "", "/assets"}) {
    EXPECT_FALSE(find_window_asset(key)) << key;
    EXPECT_FALSE(load_window_asset(key)) << key;
  }
}

TEST(AssetLookup, IsExact) {
  // The table is in byte order of path. The cases probe the neighbours of each entry (prefixes, a
  // trailing slash, a trailing space) to show that no prefix or nearest match is ever returned.
  static constexpr Asset kTable[] = {
      {"a", "1"}, {"a/b.js", "2"}, {"ab", "3"}, {"assets/x.css", "4"}, {"index.html", "5"}};
  struct Case {
    std::string_view path;
    std::optional<std::string_view> bytes;
  };
  const Case cases[] = {
      {"a", "1"},
      {"a/b.js", "2"},
      {"ab", "3"},
      {"assets/x.css", "4"},
      {"index.html", "5"},
      {"", std::nullopt},
      {"A", std::nullopt},
      {"a/", std::nullopt},
      {"assets", std::nullopt},
      {"assets/", std::nullopt},
      {"index.htm", std::nullopt},
      {"index.html ", std::nullopt},
      {"zzz", std::nullopt},
      {"/index.html", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = find_asset(kTable, c.path);
    if (c.bytes) {
      ASSERT_TRUE(got) << c.path;
      EXPECT_EQ(got->bytes, *c.bytes) << c.path;
    } else {
      EXPECT_FALSE(got) << c.path;
    }
  }
  // An empty table finds nothing.
  EXPECT_FALSE(find_asset({}, "a"));
}

TEST(AssetLookup, BuiltInSetTakesBackslashesAsSlashes) {
  auto js = std::find_if(Assets::entries().begin(), Assets::entries().end(),
                         [](const Asset& a) { return a.path.ends_with(".js"); });
  ASSERT_NE(js, Assets::entries().end());
  // The first slash of a .js path becomes a backslash. Assets::get still finds the entry and
  // returns it under its stored slash path.
  std::string backslashed(js->path);
  backslashed[backslashed.find('/')] = '\\';
  auto got = Assets::get(backslashed);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, js->path);
  // Case and a leading slash are not normalised, unlike backslashes.
  EXPECT_FALSE(Assets::get("Index.html"));
  EXPECT_FALSE(Assets::get("/index.html"));
}

TEST(ContentType, ByExtensionOfTheLastSegment) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"assets/index-abc.js", "text/javascript"},
      {"assets/index-abc.css", "text/css"},
      {"favicon.png", "image/png"},
      {"index.html", "text/html"},
      {"INDEX.HTML", "text/html"},
      {"a.b/c", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {".png", "application/octet-stream"},
      {"dir/.hidden", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"vendor.min.js", "text/javascript"},
      {"icon.svg", "image/svg+xml"},
      {"font.woff2", "font/woff2"},
      {"data.unknownext", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  // Only the text after the last dot of the last segment counts, compared without regard to case.
  // A name with no dot, one that only starts with a dot, or one that ends in a dot gets the
  // octet-stream fallback.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace quorvelline::assets
