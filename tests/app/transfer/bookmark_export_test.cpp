#include "app/transfer/bookmark_export.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvelline::transfer {
namespace {

using model::BookmarkWithChildren;

const std::string kHeader =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<!-- This is an automatically generated file.\n"
    "     It will be read and overwritten.\n"
    "     DO NOT EDIT! -->\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL><p>\n";

BookmarkWithChildren link(std::string title, std::optional<std::string> url,
                          std::optional<std::int64_t> add_date,
                          std::string created_at = "2024-01-02T03:04:05.678+00:00") {
  BookmarkWithChildren b;
  b.title = std::move(title);
  b.url = std::move(url);
  b.add_date = add_date;
  b.created_at = std::move(created_at);
  return b;
}

BookmarkWithChildren folder(std::string title, std::vector<BookmarkWithChildren> children,
                            std::optional<std::int64_t> add_date = 7) {
  BookmarkWithChildren f = link(std::move(title), std::nullopt, add_date);
  f.is_folder = true;
  f.children = std::move(children);
  return f;
}

TEST(BookmarkExport, EmptySpace) {
  EXPECT_EQ(generate_bookmark_html({}), kHeader + "</DL><p>\n");
  const TreeCounts counts = count_items({});
  EXPECT_EQ(counts.links, 0);
  EXPECT_EQ(counts.folders, 0);
}

TEST(BookmarkExport, WholeFile) {
  const std::vector<BookmarkWithChildren> tree = {
      link("A & B", "https://example.com/?a=1&b=2", 42),
      folder("Work", {link("<\"it's\">", std::nullopt, std::nullopt), folder("Empty", {}, 9)}),
      link("Already &amp;", "https://x.example/", std::nullopt, "not a time"),
  };
  EXPECT_EQ(generate_bookmark_html(tree),
            kHeader +
                "    <DT><A HREF=\"https://example.com/?a=1&amp;b=2\" ADD_DATE=\"42\">A &amp; B</A>\n"
                "    <DT><H3 ADD_DATE=\"7\">Work</H3>\n"
                "    <DL><p>\n"
                "        <DT><A HREF=\"\" ADD_DATE=\"1704164645\">&lt;&quot;it&#39;s&quot;&gt;</A>\n"
                "        <DT><H3 ADD_DATE=\"9\">Empty</H3>\n"
                "        <DL><p>\n"
                "        </DL><p>\n"
                "    </DL><p>\n"
                "    <DT><A HREF=\"https://x.example/\" ADD_DATE=\"0\">Already &amp;amp;</A>\n"
                "</DL><p>\n");
  const TreeCounts counts = count_items(tree);
  EXPECT_EQ(counts.links, 3);
  EXPECT_EQ(counts.folders, 2);
}

TEST(BookmarkExport, NegativeDate) {
  EXPECT_EQ(generate_bookmark_html({link("Old", "u", -5)}),
            kHeader + "    <DT><A HREF=\"u\" ADD_DATE=\"-5\">Old</A>\n</DL><p>\n");
}

TEST(BookmarkExport, Rfc3339Seconds) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00+00:00", 0},
      {"1970-01-01T00:00:00Z", 0},
      {"2024-01-02T03:04:05.999999999+00:00", 1704164645},
      {"2024-01-02T05:04:05+02:00", 1704164645},
      {"2024-01-01T22:04:05-05:00", 1704164645},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-01-02 03:04:05", std::nullopt},
      {"2024-01-02T03:04:05.+00:00", std::nullopt},
      {"2024-01-02T25:04:05Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339_to_unix_seconds(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvelline::transfer
