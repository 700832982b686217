/*
 * Tests page_for_target and index_page_with_token over a small asset table and over the built-in
 * set. A target names a stored file when, with its query dropped, leading slashes collapsed and
 * backslashes read as slashes, it matches a path exactly; that file is answered as stored. Any
 * other target gets index.html with a script carrying the API token written before each </head>,
 * served as UTF-8 HTML. Without index.html in the table, non-file targets answer 404 with a fixed
 * page.
 */
#include "app/assets/page.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvelline::assets {
namespace {

// A 64-character token. kScript must embed exactly this text.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The exact script the page writer is expected to insert, with the token in double quotes.
constexpr std::string_view kScript =
    "<script>window.__QUORVELLINE_API_TOKEN__ = "
    "\"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\";</script>";
// The body answered with 404 when the table has no index.html.
constexpr std::string_view kNotBuilt =
    "<html><body><h1>Frontend not built</h1><p>Please run <code>npm run build</code> "
    "first.</p></body></html>";

constexpr std::string_view kIndex =
    "<!doctype html><html><head><title>Q</title><script type=\"module\" src=\"/assets/main.js\"></script>"
    "</head><body><div id=\"root\"></div></body></html>";

// Kept in byte order of path, the same order as the built-in set.
constexpr Asset kSet[] = {
    {"assets/main.js", "console.log(1)"}, {"assets/style.css", "body{}"},
    {"favicon.png", "\x89PNG"},           {"index.html", kIndex},
    {"logo.png", "\x89PNG logo"},
};

// Counts non-overlapping matches: each search resumes after the end of the last match, so aa is
// found twice in aaaa.
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

// Builds the expected page by inserting kScript before the first </head>. kIndex has only one, so
// this agrees with a writer that inserts before every </head>.
std::string with_token(std::string_view page) {
  std::string out(page);
  out.insert(out.find("</head>"), kScript);
  return out;
}

TEST(PageForTarget, ServesFilesOrTheIndexPage) {
  struct Case {
    std::string_view target;
    std::string_view type;
    std::string body;
  };
  const std::string index = with_token(kIndex);
  // Query strings are dropped before lookup. A percent escape is not decoded, and a trailing
  // slash, a case change or a directory name finds no file, so those targets get the index page.
  // Only /index.html itself returns the stored file, without the token and as text/html with no
  // charset.
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", index},
      {"", "text/html; charset=utf-8", index},
      {"///", "text/html; charset=utf-8", index},
      {"/?x=1", "text/html; charset=utf-8", index},
      {"/settings/ai", "text/html; charset=utf-8", index},
      {"/ai/organize", "text/html; charset=utf-8", index},
      {"/api", "text/html; charset=utf-8", index},
      {"/api/nothing/here", "text/html; charset=utf-8", index},
      {"/assets", "text/html; charset=utf-8", index},
      {"/assets/", "text/html; charset=utf-8", index},
      {"/INDEX.HTML", "text/html; charset=utf-8", index},
      {"/favicon%2Epng", "text/html; charset=utf-8", index},
      {"/favicon.png/", "text/html; charset=utf-8", index},
      {"/index.html", "text/html", std::string(kIndex)},
      {"/favicon.png", "image/png", "\x89PNG"},
      {"//favicon.png", "image/png", "\x89PNG"},
      {"/logo.png", "image/png", "\x89PNG logo"},
      {"/assets/main.js", "text/javascript", "console.log(1)"},
      {"/assets/main.js?v=2", "text/javascript", "console.log(1)"},
      {"/assets/style.css", "text/css", "body{}"},
      {"/assets\\style.css", "text/css", "body{}"},
  };
  for (const auto& c : cases) {
    PageResponse r = page_for_target(kSet, kToken, c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.content_type, c.type) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
}

TEST(PageForTarget, WithoutAnIndexFileOnlyFilesAreFound) {
  constexpr Asset kNoIndex[] = {{"favicon.png", "\x89PNG"}};
  // /index.html is 404 as well: no file has that name, so it falls to the index page, which does
  // not exist.
  for (auto target : {"/", "/settings/ai", "/index.html"}) {
    PageResponse r = page_for_target(kNoIndex, kToken, target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(r.body, kNotBuilt);
  }
  PageResponse icon = page_for_target(kNoIndex, kToken, "/favicon.png");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.body, "\x89PNG");
  // An empty table makes the index writer answer 404 directly.
  EXPECT_EQ(index_page_with_token(std::span<const Asset>(), kToken).status, 404);
}

TEST(IndexPageWithToken, WritesTheScriptBeforeEveryHeadEnd) {
  struct Case {
    std::string_view index;
    std::string expected;
  };
  const std::string s(kScript);
  // The script goes before every </head>, matched only in lower case. A page with no lowercase
  // </head> goes out with no script.
  const Case cases[] = {
      {"<head></head><body></body>", "<head>" + s + "</head><body></body>"},
      {"<head></head></head>", "<head>" + s + "</head>" + s + "</head>"},
      {"</head></head>", s + "</head>" + s + "</head>"},
      {"<head><title>x</title><body>", "<head><title>x</title><body>"},
      {"</HEAD>", "</HEAD>"},
      // Invalid UTF-8 goes out replaced, one U+FFFD per broken sequence.
      {"\xff<head></head>\xe2\x82", "\xEF\xBF\xBD<head>" + s + "</head>\xEF\xBF\xBD"},
      {"\xed\xa0\x80</head>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" + s + "</head>"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</head>", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + s + "</head>"},
      {"\xc0\xaf\xf5</head>", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" + s + "</head>"},
      {"\xf0\x9f\x98</head>", "\xEF\xBF\xBD" + s + "</head>"},
  };
  for (const auto& c : cases) {
    const Asset set[] = {{"index.html", c.index}};
    PageResponse r = index_page_with_token(set, kToken);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(r.body, c.expected) << c.index;
  }
}

// Against the built-in set, the served index holds exactly one token script, and every other
// non-file route gets the same bytes.
TEST(BuiltInPage, CarriesTheTokenOnceAndServesTheBuiltFiles) {
  PageResponse page = page_for_target(kToken, "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(count(page.body, kScript), 1u);
  // The script ends exactly where the first </head> begins.
  EXPECT_EQ(page.body.find(kScript) + kScript.size(), page.body.find("</head>"));
  EXPECT_EQ(page_for_target(kToken, "/settings/ai").body, page.body);

  PageResponse stored = page_for_target(kToken, "/index.html");
  EXPECT_EQ(stored.content_type, "text/html");
  EXPECT_EQ(stored.body, Assets::get("index.html")->bytes);
  // The stored index.html carries no token, so a request for /index.html does not hand it out.
  EXPECT_EQ(count(stored.body, "__QUORVELLINE_API_TOKEN__"), 0u);

  for (const auto& a : Assets::entries()) {
    // A query such as ?v=2 does not stop a file from being found.
    PageResponse r = page_for_target(kToken, "/" + std::string(a.path) + "?v=2");
    EXPECT_EQ(r.status, 200) << a.path;
    EXPECT_EQ(r.body, a.bytes) << a.path;
    EXPECT_EQ(r.content_type, content_type_for(a.path)) << a.path;
  }
}

}  // namespace
}  // namespace quorvelline::assets
