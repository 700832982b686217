#include "app/assets/page.h"

#include <algorithm>
#include <cstdint>

namespace quorvelline::assets {

namespace {

constexpr std::string_view kHtmlUtf8 = "text/html; charset=utf-8";
constexpr std::string_view kHeadEnd = "</head>";
constexpr std::string_view kNotBuiltPage =
    "<html><body><h1>Frontend not built</h1><p>Please run <code>npm run build</code> "
    "first.</p></body></html>";

// Invalid sequences become U+FFFD, one per maximal ill-formed subpart, as WHATWG decoders do.
std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(in[k]); };
  while (i < n) {
    const std::uint8_t b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < n) {
      const std::uint8_t c = byte(j);
      const std::uint8_t l = got == 0 ? lo : 0x80;
      const std::uint8_t h = got == 0 ? hi : 0xBF;
      if (c < l || c > h) break;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(in.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

std::string replace_all(const std::string& text, std::string_view what, std::string_view with) {
  std::string out;
  out.reserve(text.size() + with.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(text, from, at - from);
    out += with;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The path of a raw request target; neither the query nor a fragment names a file.
std::string_view target_path(std::string_view target) {
  return target.substr(0, std::min(target.find('?'), target.find('#')));
}

}  // namespace

PageResponse index_page_with_token(std::span<const Asset> set, std::string_view token) {
  auto index = find_asset(set, "index.html");
  if (!index) return PageResponse{404, std::string(kHtmlUtf8), std::string(kNotBuiltPage)};

  std::string script = "<script>window.__QUORVELLINE_API_TOKEN__ = \"";
  script += token;
  script += "\";</script>";
  script += kHeadEnd;
  return PageResponse{200, std::string(kHtmlUtf8), replace_all(utf8_lossy(index->bytes), kHeadEnd, script)};
}

PageResponse page_for_target(std::span<const Asset> set, std::string_view token, std::string_view target) {
  std::string_view path = target_path(target);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return index_page_with_token(set, token);

  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  auto file = find_asset(set, key);
  // Unknown paths are routes of the single-page app, which loads them from the index page.
  if (!file) return index_page_with_token(set, token);
  return PageResponse{200, std::string(content_type_for(path)), std::string(file->bytes)};
}

PageResponse index_page_with_token(std::string_view token) {
  return index_page_with_token(Assets::entries(), token);
}

PageResponse page_for_target(std::string_view token, std::string_view target) {
  return page_for_target(Assets::entries(), token, target);
}

}  // namespace quorvelline::assets
