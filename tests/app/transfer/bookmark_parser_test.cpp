#include "app/transfer/bookmark_parser.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/transfer/bookmark_fixture.h"
#include "tests/tools/bookmark_files.h"

namespace quorvelline::transfer {
namespace {

// Folders as Name[children], links as Name<url>@date, items joined by ", ".
std::string render(const std::vector<ParsedBookmark>& items) {
  std::string out;
  for (const ParsedBookmark& item : items) {
    if (!out.empty()) out += ", ";
    out += item.title;
    if (item.is_folder) {
      out += "[" + render(item.children) + "]";
    } else {
      out += "<" + (item.url ? *item.url : std::string("none")) + ">";
    }
    if (item.add_date) out += "@" + std::to_string(*item.add_date);
  }
  return out;
}

std::string parse(const std::string& html) {
  std::ostringstream trace;
  auto items = parse_bookmark_html(html, trace);
  return items ? render(*items) : "error: " + items.error();
}

// A file, the items it reads into, and how many of its links stay unread.
struct ReadCase {
  const char* what;
  std::string html;
  std::string items;
  std::uint32_t unread;
};

void expect_reads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    std::ostringstream trace;
    std::uint32_t unread = 0;
    auto items = parse_bookmark_html(c.html, trace, unread);
    ASSERT_TRUE(items) << c.what << ": " << items.error();
    EXPECT_EQ(render(*items), c.items) << c.what;
    EXPECT_EQ(unread, c.unread) << c.what;
  }
}

using test_tools::bookmark_fixture;

TEST(BookmarkParser, BrowserFiles) {
  EXPECT_EQ(parse(bookmark_fixture("chrome.html")),
            "Bookmarks bar[Example<https://example.com/>@1700000001, "
            "Docs[A & B<https://docs.example.org/a?x=1&y=2>@1700000003]@1700000002, "
            "Empty[]@1700000004]@1700000000, "
            "Other<https://other.example/>@1700000005");
  // The folder lists sit inside the DD of the folder's description.
  EXPECT_EQ(parse(bookmark_fixture("firefox.html")),
            "Reading[Post<https://blog.example/post>@1700000002, "
            "News<https://news.example/>@1700000004]@1700000000, "
            "Bookmarks Toolbar[Tool<https://tool.example/>@1700000007]@1700000005, "
            "Recent<place:sort=8&maxResults=10>");
  EXPECT_EQ(parse(bookmark_fixture("safari.html")),
            "Favorites[Apple<https://apple.example/>], Reading List[Read <later><https://read.example/>], "
            "Loose<https://loose.example/>");
}

TEST(BookmarkParser, LinkAttributesAndIcon) {
  std::ostringstream trace;
  auto items = parse_bookmark_html(bookmark_fixture("chrome.html"), trace);
  ASSERT_TRUE(items);
  const ParsedBookmark& example = (*items)[0].children[0];
  EXPECT_EQ(example.icon, "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_FALSE((*items)[0].icon);
  EXPECT_FALSE((*items)[0].url);
}

struct Case {
  const char* name;
  std::string html;
  std::string expected;
};

class ParserCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParserCases, Reads) { EXPECT_EQ(parse(GetParam().html), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Shapes, ParserCases,
    ::testing::Values(
        Case{"no_list", "<html><body><a href='x'>x</a></body></html>",
             "error: No <DL> element found in the document"},
        Case{"empty_text", "", "error: No <DL> element found in the document"},
        Case{"empty_list", "<DL><p></DL>", ""},
        Case{"upper_and_lower_case", "<dl><dt><a HREF='u' add_date='42'>Name</a></dl>", "Name<u>@42"},
        Case{"only_first_top_list", "<DL><DT><A HREF='a'>A</A></DL><DL><DT><A HREF='b'>B</A></DL>", "A<a>"},
        Case{"no_href_kept_for_skip", "<DL><DT><A>Text</A></DL>", "Text<none>"},
        Case{"neither_text_nor_href", "<DL><DT><A> </A><DT><A HREF='b'>B</A></DL>", "B<b>"},
        Case{"href_as_title", "<DL><DT><A HREF='https://x.example/'></A></DL>",
             "https://x.example/<https://x.example/>"},
        Case{"empty_href_no_text", "<DL><DT><A HREF=''></A></DL>", "<>"},
        Case{"blank_folder_vanishes",
             "<DL><DT><H3> </H3><DL><DT><A HREF='in'>In</A></DL><DT><A HREF='out'>Out</A></DL>", "Out<out>"},
        Case{"blank_folder_alone_falls_back", "<DL><DT><H3> </H3><DL><DT><A HREF='in'>In</A></DL></DL>",
             "In<in>"},
        Case{"first_of_a_and_h3_decides", "<DL><DT><A HREF='a'>A</A><H3>F</H3></DL>", "A<a>"},
        Case{"h3_before_a_decides", "<DL><DT><H3>F</H3><A HREF='a'>A</A><DT><A HREF='b'>B</A></DL>",
             "F[], B<b>"},
        Case{"sibling_list", "<DL><DT><H3>F</H3></DT><DL><DT><A HREF='a'>A</A></DL></DL>", "F[A<a>]"},
        Case{"sibling_list_after_next_dt_not_taken",
             "<DL><DT><H3>F</H3></DT><DT><A HREF='b'>B</A></DT><DL><DT><A HREF='a'>A</A></DL></DL>",
             "F[], B<b>"},
        Case{"nested_items_collected_when_root_gives_none",
             "<DL><p><DL><DT><A HREF='a'>A</A></DL><DL><DT><A HREF='b'>B</A></DL></DL>", "A<a>, B<b>"},
        Case{"deep_folders", "<DL><DT><H3>1</H3><DL><DT><H3>2</H3><DL><DT><A HREF='x'>X</A></DL></DL></DL>",
             "1[2[X<x>]]"},
        Case{"entities_and_trim", "<DL><DT><A HREF='a?b=1&amp;c=2'>\n  Tom &amp; Jerry \t</A></DL>",
             "Tom & Jerry<a?b=1&c=2>"},
        // As the parser reads it when it keeps no errors: the repeated name runs into the next.
        Case{"repeated_attribute_without_value", "<DL><DT><A HREF='a' HREF ADD_DATE='5'>A</A></DL>", "A<a>"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(BookmarkParser, AddDate) {
  struct DateCase {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  const DateCase cases[] = {
      {"42", 42},
      {"+5", 5},
      {"-5", -5},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {" 42", std::nullopt},
      {"1.5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
  };
  for (const DateCase& c : cases) EXPECT_EQ(parse_add_date(c.text), c.expected) << c.text;
}

TEST(BookmarkParser, CountsEveryItem) {
  std::ostringstream trace;
  auto items = parse_bookmark_html(
      "<DL><DT><H3>F</H3><DL><DT><A>no url</A><DT><A HREF='a'>A</A></DL>"
      "<DT><H3>G</H3><DL></DL></DL>",
      trace);
  ASSERT_TRUE(items);
  const ParsedCounts counts = count_items(*items);
  EXPECT_EQ(counts.links, 2u);
  EXPECT_EQ(counts.folders, 2u);
}

TEST(BookmarkParser, RefusesListsNestedTooDeep) {
  auto nested = [](std::size_t folders) {
    std::string html = "<DL>";
    for (std::size_t i = 0; i < folders; ++i) html += "<DT><H3>f</H3><DL>";
    return html + "<DT><A HREF='u'>leaf</A>";
  };
  std::ostringstream trace;
  auto deepest = parse_bookmark_html(nested(kMaxListDepth), trace);
  ASSERT_TRUE(deepest);
  EXPECT_EQ(count_items(*deepest).folders, kMaxListDepth);
  EXPECT_EQ(parse(nested(kMaxListDepth + 1)), "error: " + std::string(kTooDeepMessage));
  // Far deeper, as a crafted file nests them: refused as soon.
  EXPECT_EQ(parse(nested(100'000)), "error: " + std::string(kTooDeepMessage));
}

// An export of 700,000 links writes 2.1 million tags (a DT, an A and its end tag each) and was refused
// as too large or too complex; any export within the file size limit is read.
TEST(BookmarkParser, ReadsExportsOfMoreThanTwoMillionTags) {
  // Short lines, in the layout an export writes, to keep the test quick.
  std::string html =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
  for (int folder = 0; folder < 1'000; ++folder) {
    html += "    <DT><H3 ADD_DATE=\"1\">F" + std::to_string(folder) + "</H3>\n    <DL><p>\n";
    for (int link = 0; link < 700; ++link) html += "        <DT><A HREF=\"u\" ADD_DATE=\"2\">L</A>\n";
    html += "    </DL><p>\n";
  }
  html += "</DL><p>\n";
  std::ostringstream trace;
  trace.setstate(std::ios::badbit);  // nothing of the trace is kept
  auto items = parse_bookmark_html(html, trace);
  ASSERT_TRUE(items) << items.error();
  const ParsedCounts counts = count_items(*items);
  EXPECT_EQ(counts.links, 700'000u);
  EXPECT_EQ(counts.folders, 1'000u);
}

// Links never closed, 2,100 of them in one list: the parser keeps the tree a few levels deep, and
// every link is read with its own text.
TEST(BookmarkParser, ReadsManyLinksLeftOpen) {
  std::string html = "<DL><p>\n";
  for (int i = 0; i < 2'100; ++i)
    html +=
        "    <DT><A HREF=\"https://example.com/" + std::to_string(i) + "\">Page " + std::to_string(i) + "\n";
  std::ostringstream trace;
  auto items = parse_bookmark_html(html + "</DL><p>\n", trace);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2'100u);
  EXPECT_EQ(render({items->front(), items->back()}),
            "Page 0<https://example.com/0>, Page 2099<https://example.com/2099>");
}

// Crafted files that crashed the reader (the parser's recursive release of a deep tree overflowed
// the stack) or kept it busy without end (each list without direct items reads every nested list
// again, so nested ones multiply). A tree 400,000 elements deep is read, its walks go without
// recursion.
TEST(BookmarkParser, ReadsOrRefusesCraftedFilesInsteadOfCrashingOrHanging) {
  std::string spans = "<DL><DT><A HREF='u'>";
  for (int i = 0; i < 400'000; ++i) spans += "<span>";
  EXPECT_EQ(parse(spans + "x</A></DL>"), "x<u>");

  auto lists_without_direct_items = [](int levels) {
    std::string html;
    for (int i = 0; i < levels; ++i) html += "<DL><DL><DT><H3>f</H3>";
    return html + "<DL><DT><A HREF='u'>x</A></DL>";
  };
  // Each folder once, in the folder above it, however many levels: what a folder's reading has read
  // is not read again.
  EXPECT_EQ(parse(lists_without_direct_items(3)), "f[f[f[x<u>]]]");
  for (const int levels : {60, 500}) {
    std::ostringstream trace;
    trace.setstate(std::ios::badbit);
    auto many = parse_bookmark_html(lists_without_direct_items(levels), trace);
    ASSERT_TRUE(many) << levels << ": " << many.error();
    const ParsedCounts counts = count_items(*many);
    EXPECT_EQ(counts.folders, static_cast<std::uint32_t>(levels));
    EXPECT_EQ(counts.links, 1u);
  }
}

// Formatting elements left open make the HTML5 parser open copies of them again before every later
// text: 242 KB took 14 s and 1.6 GB, and a 12 MB file made the parser's allocator stop the process.
// The parser's memory budget stops such a file.
TEST(BookmarkParser, RefusesMarkupThatMultipliesElements) {
  const std::string crafted = test_tools::reopened_formatting_file(20'000);
  EXPECT_EQ(crafted.size(), 241'954u);
  EXPECT_EQ(parse(crafted), "error: Bookmark file is too large or too complex to read");
  // A few texts after the same elements are read as usual.
  EXPECT_EQ(parse(test_tools::reopened_formatting_file(20)), "r<https://r.example/>");
}

// A file as Firefox writes it, with `description` in the top folder's description and `links`
// links two folders deep below it.
std::string described_export(std::string_view description, std::size_t links) {
  std::string html =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
      "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n<DL><p>\n"
      "    <DT><H3 ADD_DATE=\"1\">Reading</H3>\n    <DD>Saved pages " +
      std::string(description) + "\n    <DL><p>\n        <DT><H3>Later</H3>\n        <DL><p>\n";
  for (std::size_t i = 0; i < links; ++i) {
    html += "            <DT><A HREF=\"https://example.com/" + std::to_string(i) + "\" ADD_DATE=\"2\">Page " +
            std::to_string(i) + "</A>\n";
  }
  return html + "        </DL><p>\n    </DL><p>\n</DL>\n";
}

// One table, svg, noscript, nobr or ruby before the links, closed at once or left open, and the
// look-ahead took every later element for one more level down: a few hundred links were refused as
// nested more than 2048 levels deep, though the parser builds them a few levels deep.
TEST(BookmarkParser, ReadsFilesWithTablesAndOtherMarkupBeforeTheLinks) {
  const char* const descriptions[] = {
      "<table><tr><td>price</td><td>3</td></tr></table>",
      "<table><tr><td>price",
      "<svg width=\"16\"><path d=\"M0 0h16\"/></svg>",
      "<svg><g>",
      "<noscript>Scripts are off</noscript>",
      "<nobr>one line</nobr>",
      "<nobr>one line",
      "<ruby>\xE6\xBC\xA2<rt>kan</rt></ruby>",
      "<ruby>\xE6\xBC\xA2<rt>kan",
      "<math><mi>x</mi></math>",
      "<object data=\"a.swf\">Flash</object>",
  };
  for (const char* description : descriptions) {
    std::ostringstream trace;
    trace.setstate(std::ios::badbit);
    auto items = parse_bookmark_html(described_export(description, 3'000), trace);
    ASSERT_TRUE(items) << description << ": " << items.error();
    const ParsedCounts counts = count_items(*items);
    EXPECT_EQ(counts.links, 3'000u) << description;
    EXPECT_EQ(counts.folders, 2u) << description;
  }
}

// A formatting element left open in one title is opened again around every later link, so the link
// no longer stands straight in its DT: the links after it were dropped without a word.
TEST(BookmarkParser, ReadsLinksAfterATitleLeftInBoldItalicOrFont) {
  for (const char* opened : {"<b>", "<i>", "<font color=\"red\">"}) {
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int i = 0; i < 101; ++i) {
      html += "    <DT><A HREF=\"https://example.com/" + std::to_string(i) + "\">" + (i == 3 ? opened : "") +
              "Page " + std::to_string(i) + "</A>\n";
    }
    html += "    <DT><H3>Folder</H3>\n    <DL><p>\n        <DT><A HREF=\"https://in.example/\">In</A>\n";
    html += "    </DL><p>\n</DL><p>\n";
    std::ostringstream trace;
    std::uint32_t passed_over = 0;
    auto items = parse_bookmark_html(html, trace, passed_over);
    ASSERT_TRUE(items) << opened;
    ASSERT_EQ(items->size(), 102u) << opened;
    EXPECT_EQ(render({(*items)[3], (*items)[4], (*items)[100], (*items)[101]}),
              "Page 3<https://example.com/3>, Page 4<https://example.com/4>, "
              "Page 100<https://example.com/100>, Folder[In<https://in.example/>]")
        << opened;
    EXPECT_EQ(passed_over, 0u) << opened;
  }
}

// Each item reads the link or folder it holds into the list it belongs to, wherever the parser put
// it; the file's links that make no item are counted as unread, exactly.
TEST(BookmarkParser, ReadsEachItemIntoItsListAndCountsTheLinksLeftUnread) {
  const std::vector<ReadCase> cases = {
      // An anchor without an address never takes a link's place: a name left open in a folder's
      // title is opened again, empty, at the start of every later item.
      {"an anchor before the link", R"(<DL><DT><a name="x">anchor</a><A HREF="https://a/1">one</A></DL>)",
       "one<https://a/1>", 0},
      {"a name left open in a folder's title",
       "<DL><p>\n<DT><H3>FA <a name=\"anch\">anchor</H3>\n<DL><p>\n<DT><A HREF=\"https://a/1\">one</A>\n"
       "</DL><p>\n<DT><A HREF=\"https://a/2\">two</A>\n</DL>\n",
       "FA anchor[one<https://a/1>], two<https://a/2>", 0},
      // Items the parser put inside an element between a list and its items: a copy of a nobr left
      // open, opened again after an item's end tag; a paragraph tables left open.
      {"items in a copy of a nobr",
       "<DL>\n<DT><A HREF=\"https://a/1\"><nobr>one</A></DT>\n<DT><A HREF=\"https://a/2\">two</A></DT>\n"
       "<DT><A HREF=\"https://a/3\">three</A></DT>\n</DL>\n",
       "one<https://a/1>, two<https://a/2>, three<https://a/3>", 0},
      {"items in a paragraph tables left open",
       "<DL><p><table><table><table><DT><A HREF=\"https://a/0\">l0</A>\n<DT><A "
       "HREF=\"https://a/1\">l1</A>\n</DL>",
       "l0<https://a/0>, l1<https://a/1>", 0},
      // Not read into the folder above it, the folder itself lost.
      {"a folder in a copy of a nobr",
       "<DL><p><DT><H3><nobr>P</H3><DL>\n<DT><H3>F</H3><DL><DT><A HREF=\"https://a/1\">one</A>"
       "<DT><A HREF=\"https://a/2\">two</A></DL></DL></DL>",
       "P[F[one<https://a/1>, two<https://a/2>]]", 0},
      // A nobr in a title ends the link there and goes on in a copy of it: one link, one title.
      {"a title split by a nobr",
       "<DL><DT><A HREF='a'>A <nobr>x</A>\n<DT><A HREF='b'>B <nobr>one</nobr> line</A></DL>",
       "A x<a>, B one line<b>", 0},
      // Links that make no item.
      {"two links in one item", "<DL><DT><A HREF='a'>A</A> <A HREF='b'>B</A></DL>", "A<a>", 1},
      {"a folder's list in a link's item",
       "<DL><DT><A HREF='a'>A</A><H3>F</H3><DL><DT><A HREF='in'>In</A></DL></DL>", "A<a>", 1},
      {"a folder without a title",
       "<DL><DT><H3> </H3><DL><DT><A HREF='in'>In</A><DT><A HREF='in2'>In 2</A></DL><DT><A "
       "HREF='out'>Out</A></DL>",
       "Out<out>", 2},
      {"a second list beside the first", "<DL><DT><A HREF='a'>A</A></DL><DL><DT><A HREF='b'>B</A></DL>",
       "A<a>", 1},
      {"a link in a folder's title",
       "<DL><DT><H3>F <A HREF='h'>h</A></H3><DL><DT><A HREF='in'>In</A></DL></DL>", "F h[In<in>]", 1},
      // Neither links of the file nor unread: an address in a description's text, an anchor.
      {"a link in a description", "<DL><DT><A HREF='a'>A</A><DD>see <A HREF='d'>this</A></DL>", "A<a>", 0},
      {"an anchor beside a link", "<DL><DT><A HREF='a'>A</A><A NAME='n'>text</A></DL>", "A<a>", 0},
  };
  expect_reads(cases);
}

// A list whose items all stand in lists nested in it reads those lists' items as its own; the items of
// a folder found there were read a second time beside their folder, and those of its subfolders at
// every level above them.
TEST(BookmarkParser, ReadsEachLinkOnceIntoTheFolderThatHoldsIt) {
  const std::vector<ReadCase> cases = {
      {"a folder in a list the root holds",
       "<DL><p><DL><p><DT><H3>Inner</H3><DL><p><DT><A HREF='x'>X</A><DT><H3>Deeper</H3><DL><p>"
       "<DT><A HREF='y'>Y</A></DL><p></DL><p></DL><p></DL>",
       "Inner[X<x>, Deeper[Y<y>]]", 0},
      {"a second list right after the root's",
       "<DL><p>\n<DL><p>\n<DT><H3>F</H3>\n<DL><p>\n<DT><A HREF='a'>A</A>\n<DT><A HREF='b'>B</A>\n</DL><p>\n"
       "<DT><A HREF='c'>C</A>\n</DL><p>\n</DL><p>\n",
       "F[A<a>, B<b>], C<c>", 0},
      {"a folder whose list follows its item",
       "<DL><DL><DT><H3>F</H3></DT><DL><DT><A HREF='a'>A</A></DL></DL></DL>", "F[A<a>]", 0},
      // The folder's list has an item of its own, so the list nested in it stays unread: its link
      // is the folder's, not one of the level above.
      {"a list nested in a folder's list",
       "<DL><DL><DT><H3>F</H3><DL><DT><A HREF='a'>A</A><DL><DT><A HREF='b'>B</A></DL></DL></DL></DL>",
       "F[A<a>]", 1},
      // Lists without a folder are still read into the list around them.
      {"a folder whose items stand in a nested list",
       "<DL><DT><H3>F</H3><DL><p><DL><p><DT><A HREF='a'>A</A></DL><p></DL><p><DT><A HREF='b'>B</A></DL>",
       "F[A<a>], B<b>", 0},
  };
  expect_reads(cases);
}

// Files made only of the markup exports write (links, folders, lists), with lists nested in lists at
// random: every link is read once, into the folder that holds it, or counted as unread.
TEST(BookmarkParser, ReadsEveryLinkOfNestedListsOnceOrCountsIt) {
  for (std::uint32_t seed = 1; seed <= 240 && !HasFailure(); ++seed) {
    std::mt19937 random(seed);
    std::map<std::string, std::vector<int>> folders_of;
    int folders = 0;
    std::vector<int> path;
    std::function<void(std::string&, int)> list = [&](std::string& out, int depth) {
      const unsigned items = random() % 5;
      for (unsigned i = 0; i < items; ++i) {
        const unsigned roll = random() % 100;
        if (roll < 50 || depth >= 5) {
          const std::string url = "https://l.example/" + std::to_string(folders_of.size());
          out += "<DT><A HREF=\"" + url + "\">link</A>\n";
          folders_of[url] = path;
        } else if (roll < 75) {
          const int number = folders++;
          out += "<DT><H3>" + std::to_string(number) + "</H3>\n<DL><p>\n";
          path.push_back(number);
          list(out, depth + 1);
          path.pop_back();
          out += "</DL><p>\n";
        } else {
          out += "<DL><p>\n";
          list(out, depth + 1);
          out += "</DL><p>\n";
        }
      }
    };
    std::string html = "<DL><p>\n";
    list(html, 0);
    html += "</DL><p>\n";

    std::ostringstream trace;
    std::uint32_t unread = 0;
    auto items = parse_bookmark_html(html, trace, unread);
    if (!items) {
      // Only a file whose links all stay unread is refused.
      EXPECT_EQ(items.error(), no_link_read_message(static_cast<std::uint32_t>(folders_of.size())))
          << "seed " << seed;
      continue;
    }
    std::size_t read = 0;
    std::set<std::string> seen;
    std::function<void(const std::vector<ParsedBookmark>&)> visit = [&](const auto& level) {
      for (const ParsedBookmark& item : level) {
        if (item.is_folder) {
          path.push_back(std::stoi(item.title));
          visit(item.children);
          path.pop_back();
          continue;
        }
        ASSERT_TRUE(item.url);
        EXPECT_EQ(path, folders_of[*item.url])
            << "seed " << seed << ": " << *item.url << " in another folder";
        EXPECT_TRUE(seen.insert(*item.url).second) << "seed " << seed << ": " << *item.url << " read twice";
        ++read;
      }
    };
    visit(*items);
    EXPECT_EQ(read + unread, folders_of.size()) << "seed " << seed << "\n" << html;
  }
}

// An element whose content the parser reads as text (a title, a text area, ...) or whose content
// model drops tags (a select), left open in a title or a description, takes every later link with it:
// those links were lost while the answer said nothing was skipped. They are counted as unread; a file
// all of whose links went that way is refused. A link in a comment is not one of the file's links.
TEST(BookmarkParser, CountsTheLinksAnElementLeftOpenTurnsIntoText) {
  const auto file = [](std::string_view in_title, std::string_view in_description,
                       std::string_view third_title = "three") {
    return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<DL><p>\n"
           "<DT><A HREF=\"https://a/1\">one</A>\n"
           "<DT><A HREF=\"https://a/2\">How to style a " +
           std::string(in_title) + "</A>\n<DD>About it " + std::string(in_description) +
           "\n<DT><A HREF=\"https://a/3\">" + std::string(third_title) +
           "</A>\n"
           "<DT><H3>F</H3>\n<DL><p>\n<DT><A HREF=\"https://a/4\">four</A>\n</DL><p>\n"
           "<!-- <DT><A HREF=\"https://a/old\">old</A> -->\n</DL><p>\n";
  };
  struct Case {
    std::string html;
    std::uint32_t read;
  };
  const Case cases[] = {
      {file("<title>", ""), 2},
      {file("<textarea>", ""), 2},
      {file("<iframe>", ""), 2},
      {file("<noembed>", ""), 2},
      {file("<noframes>", ""), 2},
      {file("<plaintext>", ""), 2},
      {file("<xmp>", ""), 2},
      {file("<style>", ""), 2},
      {file("<script>", ""), 2},
      {file("", "<select>"), 2},
      {file("", "<textarea>"), 2},
      // Closed again in a later title: only the links between are lost.
      {file("<textarea>", "", "</textarea>three"), 3},
      {file("", ""), 4},
  };
  for (const Case& c : cases) {
    std::ostringstream trace;
    std::uint32_t unread = 0;
    auto items = parse_bookmark_html(c.html, trace, unread);
    ASSERT_TRUE(items) << c.html << ": " << items.error();
    std::set<std::string> read;
    std::function<void(const std::vector<ParsedBookmark>&)> visit = [&](const auto& level) {
      for (const ParsedBookmark& item : level) {
        if (item.url) read.insert(*item.url);
        visit(item.children);
      }
    };
    visit(*items);
    EXPECT_EQ(read.size(), c.read) << c.html;
    EXPECT_EQ(read.size() + unread, 4u) << c.html;
  }
  // Nothing but the swallowed links: refused. A folder whose heading swallowed them is still read.
  EXPECT_EQ(parse("<DL><p><DD>About <xmp><DT><A HREF='a'>A</A><DT><A HREF='b'>B</A></DL></DL>"),
            "error: None of the 2 links in the bookmark file could be read");
  expect_reads({{"a folder's heading",
                 "<DL><p><DT><H3>F <xmp></H3><DL><p><DT><A HREF='a'>A</A><DT><A HREF='b'>B</A></DL></DL>",
                 "F </H3><DL><p><DT><A HREF='a'>A</A><DT><A HREF='b'>B</A></DL></DL>[]", 2}});
}

// A file with links of which none could be read, and no folder, is refused, not read as an empty
// success (one with a folder: see ReadsTheFoldersOfAFileWhoseLinksAllStandInSecondLists).
TEST(BookmarkParser, RefusesAFileWhoseLinksAllStayUnread) {
  struct Case {
    const char* what;
    std::string html;
    std::string answer;
  };
  const Case cases[] = {
      {"links only in a folder without a title",
       "<DL><DT><H3> </H3><DL><DT><A HREF='a'>A</A></DL><DT><A>no address</A></DL>",
       "error: None of the 1 links in the bookmark file could be read"},
      {"links only in a second list", "<DL></DL><DL><DT><A HREF='a'>A</A><DT><A HREF='b'>B</A></DL>",
       "error: None of the 2 links in the bookmark file could be read"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.html), c.answer) << c.what;
  // Without any link there is nothing to refuse.
  EXPECT_EQ(parse("<DL><DT><H3>F</H3><DL></DL><DT><A>no address</A></DL>"), "F[], no address<none>");
}

// A select or a template closed at once in a description made 400 items of a small file count as
// too costly for the parser, which reads them in milliseconds: all 1,000 are read.
TEST(BookmarkParser, ReadsDescriptionsWithSelectsAndTemplates) {
  for (const char* markup :
       {"<select></select>", "<select><option>a</option></select>", "<template></template>"}) {
    std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    for (int i = 0; i < 1'000; ++i) {
      html += "    <DT><A HREF=\"https://example.com/" + std::to_string(i) + "\">Page " + std::to_string(i) +
              "</A>\n    <DD>d " + markup + " e\n";
    }
    html += "</DL><p>\n";
    std::ostringstream trace;
    std::uint32_t unread = 0;
    auto items = parse_bookmark_html(html, trace, unread);
    ASSERT_TRUE(items) << markup << ": " << items.error();
    EXPECT_EQ(items->size(), 1'000u) << markup;
    EXPECT_EQ(unread, 0u) << markup;
  }
}

// Files as browsers write them, with the markup people and pages leave in titles and descriptions:
// every link is read into its own folder or counted as unread, and none goes into another folder.
TEST(BookmarkParser, ReadsEveryLinkOfMarkedUpFilesIntoItsOwnFolderOrCountsIt) {
  for (std::uint32_t seed = 1; seed <= 24 && !HasFailure(); ++seed) {
    const test_tools::Style style = seed % 2 == 0 ? test_tools::Style::Firefox : test_tools::Style::Chrome;
    const test_tools::MarkedUpFile file = test_tools::marked_up_bookmark_file(seed, style, 3'000 + seed * 83);
    std::map<std::string, std::vector<std::size_t>> folders_of;
    for (const auto& link : file.links) folders_of[link.url] = link.folders;

    std::ostringstream trace;
    trace.setstate(std::ios::badbit);
    std::uint32_t unread = 0;
    auto items = parse_bookmark_html(file.html, trace, unread);
    ASSERT_TRUE(items) << "seed " << seed << ": " << items.error();
    std::size_t read = 0;
    std::set<std::string> seen;
    std::vector<std::size_t> path;
    std::function<void(const std::vector<ParsedBookmark>&)> visit = [&](const auto& list) {
      for (const ParsedBookmark& item : list) {
        if (item.is_folder) {
          // "Folder N" and then the markup's text; anything else is no folder of the file.
          std::size_t number = std::string::npos;
          if (item.title.rfind("Folder ", 0) == 0)
            number = std::strtoull(item.title.c_str() + 7, nullptr, 10);
          path.push_back(number);
          visit(item.children);
          path.pop_back();
          continue;
        }
        ASSERT_TRUE(item.url) << "seed " << seed << ": " << item.title;
        auto expected = folders_of.find(*item.url);
        ASSERT_NE(expected, folders_of.end()) << "seed " << seed << ": " << *item.url;
        EXPECT_EQ(path, expected->second) << "seed " << seed << ": " << *item.url << " is in another folder";
        EXPECT_TRUE(seen.insert(*item.url).second) << "seed " << seed << ": " << *item.url << " read twice";
        ++read;
      }
    };
    visit(*items);
    EXPECT_EQ(read + unread, file.links.size()) << "seed " << seed;
    EXPECT_EQ(unread, 0u) << "seed " << seed;
  }
}

// Safari writes its top-level folders and links straight after the heading, outside any list: the
// first list, Favorites' own, was read as the top level, and every other folder and link counted as
// unread. Items that stand outside any list before the first one make the top level; a file whose
// top level is one list reads that list, whatever stands after it, and of two lists side by side
// the first.
TEST(BookmarkParser, ReadsTheTopLevelThatStandsOutsideAnyList) {
  const std::vector<ReadCase> cases = {
      {"safari export", bookmark_fixture("safari-top-level.html"),
       "Favorites[Apple<https://apple.example/>, News<https://news.example/>, Maps<https://maps.example/>], "
       "Bookmarks Menu[Menu one<https://menu.example/1>, Travel[Trains & planes<https://travel.example/>], "
       "Menu two<https://menu.example/2>], Loose<https://loose.example/>, "
       "Reading List[Read <later><https://read.example/1>, Long read<https://read.example/2>]",
       0},
      {"a folder whose list follows its item",
       "<H1>B</H1><DT><H3>F</H3></DT><DL><DT><A HREF='a'>A</A></DL><DT><A HREF='b'>B</A>", "F[A<a>], B<b>",
       0},
      {"a folder without a title alone", "<DT><H3> </H3><DL><DT><A HREF='a'>A</A></DL>", "A<a>", 0},
      {"a list, then an item outside it", "<DL><DT><A HREF='a'>A</A></DL><DT><A HREF='b'>B</A>", "A<a>", 1},
      // The first list where it stands, also in a link's item; a second one is counted.
      {"a list after an item, beside it",
       "<DT><A HREF='a'>A</A></DT><DL><DT><A HREF='b'>B</A></DL><DL><DT><A HREF='c'>C</A></DL>", "A<a>, B<b>",
       1},
      {"a list in a link's item before it",
       "<DT><A HREF='x'>X</A>\n<DL><p><DT><A HREF='a'>A</A><DT><H3>F</H3><DL><DT><A HREF='b'>B</A></DL></DL>",
       "X<x>, A<a>, F[B<b>]", 0},
  };
  expect_reads(cases);
  // Without any list the file is still refused.
  EXPECT_EQ(parse("<DT><A HREF='a'>A</A><DT><A HREF='b'>B</A>"),
            "error: No <DL> element found in the document");
}

// A file whose Cake description holds `block` left open; the items after it are Recipes' own.
std::string recipes(std::string_view block) {
  return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>Recipes</H3>\n<DL><p>\n"
         "<DT><A HREF=\"https://r/1\">Cake</A>\n<DD>Ingredients: " +
         std::string(block) +
         "flour\n<DT><A HREF=\"https://r/2\">Bread</A>\n<DT><H3>Soups</H3>\n<DL><p>\n"
         "<DT><A HREF=\"https://r/3\">Leek</A>\n</DL><p>\n<DT><A HREF=\"https://r/4\">Pie</A>\n"
         "<DD>Serves four\n<DT><A HREF=\"https://r/5\">Tart</A>\n</DL><p>\n"
         "<DT><A HREF=\"https://r/6\">Top</A>\n</DL><p>\n";
}

// A description holding an element that keeps a later DT from closing it (a special element of the
// HTML parser but address, div and p) puts every later item of its list inside it: those items were
// passed over with the description's text and not even counted. They are items of the list that holds
// the description. An element that ends a scope also keeps the list's end tag from closing the list,
// and the file's later items stay inside the description too, where a browser shows them.
TEST(BookmarkParser, ReadsTheItemsADescriptionWithABlockElementHolds) {
  struct Block {
    const char* markup;
    bool ends_scope;
  };
  const Block blocks[] = {
      {"<ul><li>", false},
      {"<ol><li>", false},
      {"<li>", false},
      {"<menu>", false},
      {"<dir>", false},
      {"<blockquote>", false},
      {"<pre>", false},
      {"<listing>", false},
      {"<h1>", false},
      {"<h2>", false},
      {"<h3>", false},
      {"<h4>", false},
      {"<h5>", false},
      {"<h6>", false},
      {"<hgroup>", false},
      {"<article>", false},
      {"<aside>", false},
      {"<section>", false},
      {"<nav>", false},
      {"<header>", false},
      {"<footer>", false},
      {"<center>", false},
      {"<details><summary>", false},
      {"<summary>", false},
      {"<fieldset>", false},
      {"<figure><figcaption>", false},
      {"<figcaption>", false},
      {"<form>", false},
      {"<button>", false},
      {"<noscript>", false},
      {"<table>", true},
      {"<table><tr><td>", true},
      {"<template>", true},
      {"<object>", true},
      {"<applet>", true},
      {"<marquee>", true},
      {"<svg><foreignObject>", true},
      {"<svg><desc>", true},
      {"<math><mi>", true},
      {"<math><mo>", true},
      {"<math><mn>", true},
      {"<math><ms>", true},
      {"<math><mtext>", true},
      {"<math><annotation-xml encoding=\"text/html\">", true},
  };
  const std::string recipes_items =
      "Cake<https://r/1>, Bread<https://r/2>, Soups[Leek<https://r/3>], Pie<https://r/4>, Tart<https://r/5>";
  std::vector<ReadCase> cases;
  for (const Block& b : blocks) {
    cases.push_back({b.markup, recipes(b.markup),
                     b.ends_scope ? "Recipes[" + recipes_items + ", Top<https://r/6>]"
                                  : "Recipes[" + recipes_items + "], Top<https://r/6>",
                     0});
  }
  // A folder's description as Firefox writes it, its list after the block.
  cases.push_back(
      {"a folder's description",
       "<DL><p>\n<DT><H3>Recipes</H3>\n<DD>Family recipes: <ul><li>cakes\n<DL><p>\n"
       "<DT><A HREF=\"https://r/1\">Cake</A>\n</DL><p>\n<DT><A HREF=\"https://r/2\">Top</A>\n</DL><p>\n",
       "Recipes[Cake<https://r/1>], Top<https://r/2>", 0});
  // Below a description that an item holds, where no list holds them, they are counted.
  cases.push_back({"a description in an item",
                   "<DL><DT><A HREF='a'>A</A><ul><li><DD>d <ol><li>x<DT><A HREF='b'>B</A></DL>", "A<a>", 1});
  expect_reads(cases);
}

// A folder's DT that holds a second list after its own: its items were read into the top level when
// the root list began with a list around the others, and counted as unread when it did not. The second
// list, like any list after the folder's own and before the next item, is the folder's: its links are
// counted, those of its subfolders too, whichever way the file begins. So are those of a list after a
// link.
TEST(BookmarkParser, CountsTheListsAfterAnItemsOwnWhateverTheRootBeginsWith) {
  const std::string second =
      "<DL><p><DT><A HREF='b'>B</A><DT><H3>G</H3><DL><p><DT><A HREF='c'>C</A></DL><p></DL><p>";
  const struct {
    const char* what;
    std::string items;
    std::string read;
    std::uint32_t unread;
  } shapes[] = {
      {"in the folder's item", "<DT><H3>F</H3><DL><p><DT><A HREF='a'>A</A></DL><p>" + second, "F[A<a>]", 2},
      {"in the folder's description", "<DT><H3>F</H3><DD>about<DL><p><DT><A HREF='a'>A</A></DL><p>" + second,
       "F[A<a>]", 2},
      {"beside the folder's item", "<DT><H3>F</H3></DT><DL><p><DT><A HREF='a'>A</A></DL><p>" + second,
       "F[A<a>]", 2},
      {"in a link's item", "<DT><A HREF='a'>A</A>" + second, "A<a>", 2},
      {"in a link's description", "<DT><A HREF='a'>A</A><DD>about" + second, "A<a>", 2},
      {"beside a link's item", "<DT><A HREF='a'>A</A></DT>" + second, "A<a>", 2},
  };
  std::vector<ReadCase> cases;
  for (const auto& s : shapes) {
    const std::string rest = s.items + "<DT><A HREF='d'>D</A>";
    cases.push_back({s.what, "<DL><p>" + rest + "</DL><p>", s.read + ", D<d>", s.unread});
    cases.push_back({s.what, "<DL><p><DL><p>" + rest + "</DL><p></DL><p>", s.read + ", D<d>", s.unread});
  }
  expect_reads(cases);
}

// A folder whose own list is empty and whose links stand in a second list: when every link of the
// file stood so, the file was refused as one none of whose links could be read, its folders with it.
// The folders are read and the links counted, whichever way the file begins.
TEST(BookmarkParser, ReadsTheFoldersOfAFileWhoseLinksAllStandInSecondLists) {
  const std::string second =
      "<DL><p><DT><A HREF='b'>B</A><DT><H3>H</H3><DL><p><DT><A HREF='c'>C</A></DL><p></DL><p>";
  const struct {
    const char* what;
    std::string items;
    std::string read;
  } shapes[] = {
      {"in the folder's item", "<DT><H3>F</H3><DL><p></DL><p>" + second, "F[]"},
      {"in the folder's description", "<DT><H3>F</H3><DD>about<DL><p></DL><p>" + second, "F[]"},
      {"beside the folder's item", "<DT><H3>F</H3></DT><DL><p></DL><p>" + second, "F[]"},
      {"in a subfolder's item", "<DT><H3>F</H3><DL><p><DT><H3>G</H3><DL><p></DL><p>" + second + "</DL><p>",
       "F[G[]]"},
  };
  std::vector<ReadCase> cases;
  for (const auto& s : shapes) {
    cases.push_back({s.what, "<DL><p>" + s.items + "</DL><p>", s.read, 2});
    cases.push_back({s.what, "<DL><p><DL><p>" + s.items + "</DL><p></DL><p>", s.read, 2});
  }
  cases.push_back({"an export whose root list begins with a list around the others",
                   bookmark_fixture("second-lists.html"),
                   "Reading[]@1700000000, Work[Projects[]@1700000004]@1700000003", 3});
  // The file's other link stands in a folder without a title, which reads nothing.
  cases.push_back({"a folder beside a folder without a title",
                   "<DL><DT><H3> </H3><DL><DT><A HREF='a'>A</A></DL><DT><H3>F</H3></DL>", "F[]", 1});
  expect_reads(cases);
}

// Link markup in the text of a text-only element closed again (a script's strings, an example in a
// style, a text area or an SVG's character data) is no link of the file: it was counted as unread,
// and a file of folders only with such a script was refused. What such an element takes from the
// file's items, closed or not, is still counted (see above).
TEST(BookmarkParser, CountsNoLinkInTheTextOfAClosedTextOnlyElement) {
  const char* const elements[] = {
      "<script>var link = '<a href=\"https://x/\">';</script>",
      "<style>/* <a href=\"https://x/\"> */</style>",
      "<textarea><a href=\"https://x/\">x</a></textarea>",
      "<title><a href=\"https://x/\">x</a></title>",
      "<iframe><a href=\"https://x/\">x</a></iframe>",
      "<xmp><a href=\"https://x/\">x</a></xmp>",
      "<noembed><a href=\"https://x/\">x</a></noembed>",
      "<noframes><a href=\"https://x/\">x</a></noframes>",
      "<svg><![CDATA[if (a > b) show('<a href=\"https://x/\">');]]></svg>",
  };
  std::vector<ReadCase> cases;
  for (const char* element : elements) {
    cases.push_back(
        {element,
         "<DL><p>\n<DT><A HREF=\"https://a/1\">one</A>\n<DD>About it " + std::string(element) +
             " more\n<DT><H3>F</H3>\n<DL><p>\n<DT><A HREF=\"https://a/2\">two</A>\n</DL><p>\n</DL><p>\n",
         "one<https://a/1>, F[two<https://a/2>]", 0});
  }
  cases.push_back({"a script in the head",
                   "<HTML><HEAD><SCRIPT>document.write('<a href=\"https://x/\">x</a>')</SCRIPT></HEAD>\n"
                   "<DL><p><DT><A HREF=\"https://a/1\">one</A></DL>",
                   "one<https://a/1>", 0});
  expect_reads(cases);
  EXPECT_EQ(
      parse("<DL><p><DT><H3>F</H3><DD>x <script>'<a href=\"https://x/\">'</script>\n<DL><p></DL><p></DL>"),
      "F[]");
}

// A title of megabytes was written to the trace whole: a long title, address or text shows by its
// start there, cut before a whole character.
TEST(BookmarkParser, TraceShowsLongTitlesByTheirStart) {
  std::string title;
  for (int i = 0; i < 500'000; ++i) title += "\xC3\xA9";  // é, two bytes
  const std::string url = "https://example.com/" + std::string(1'000'000, 'u');
  std::ostringstream trace;
  auto items = parse_bookmark_html(
      "<DL>" + title + "<DT><H3>" + title + "</H3><DL><DT><A HREF='" + url + "'>" + title + "</A></DL></DL>",
      trace);
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0].title, title);
  EXPECT_EQ((*items)[0].children[0].url, url);
  const std::string shown = trace.str();
  EXPECT_LT(shown.size(), 5'000u);
  const std::string start = title.substr(0, 200) + "\xE2\x80\xA6";  // then …
  EXPECT_NE(shown.find("Found <H3> folder: '" + start + "'"), std::string::npos) << shown;
  EXPECT_NE(
      shown.find("Found <A>: title='" + start + "', url=Some(\"" + url.substr(0, 200) + "\xE2\x80\xA6\")"),
      std::string::npos)
      << shown;
  EXPECT_NE(shown.find("TEXT '" + start + "'"), std::string::npos) << shown;
}

TEST(BookmarkParser, TraceFollowsTheWalk) {
  std::ostringstream trace;
  ASSERT_TRUE(parse_bookmark_html(
      "<DL><p>\n<DT><H3>F</H3>\n<DL><p>\n<DT><A HREF='a\"b\\c'>L</A>\n</DL><p>\n</DL>", trace));
  EXPECT_EQ(trace.str(),
            "[DEBUG] Root DL found, analyzing children...\n"
            "[DEBUG] Child 0: <p> \n"
            "[DEBUG] Child 1: <dt> \n"
            "[DEBUG] parse_dl_element at depth 0\n"
            "[DEBUG]   child: <p>\n"
            "[DEBUG]   child: <dt>\n"
            "[DEBUG]   Found <H3> folder: 'F'\n"
            "[DEBUG]   find_nested_dl: checking for nested DL...\n"
            "[DEBUG]     Found DL inside DT\n"
            "[DEBUG]   parse_dl_element at depth 1\n"
            "[DEBUG]     child: <p>\n"
            "[DEBUG]     child: <dt>\n"
            "[DEBUG]     Found <A>: title='L', url=Some(\"a\\\"b\\\\c\")\n"
            "[DEBUG]     -> parsed item: L (is_folder: false, children: 0)\n"
            "[DEBUG]     found 1 DT children, parsed 1 items\n"
            "[DEBUG]   Folder 'F' has 1 children\n"
            "[DEBUG]   -> parsed item: F (is_folder: true, children: 1)\n"
            "[DEBUG]   found 1 DT children, parsed 1 items\n");
}

}  // namespace
}  // namespace quorvelline::transfer
