#include "app/transfer/plain_markup.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/transfer/html5_tree.h"
#include "tests/app/transfer/bookmark_fixture.h"
#include "tests/tools/bookmark_files.h"

namespace quorvelline::transfer {
namespace {

using test_tools::bookmark_fixture;

std::string parsers_outline(const std::string& html) {
  auto tree = read_html5_tree(html);
  return tree ? outline(*tree) : "refused: " + tree.error();
}

// Nothing when the builder leaves the document to the full parser.
std::optional<std::string> plain_outline(const std::string& html) {
  auto tree = build_plain_tree(html);
  if (!tree) return std::nullopt;
  return outline(*tree);
}

// The files browsers write, whole, and markup a hand-edited file may hold: the builder takes them
// and gives the full parser's tree, node for node (texts, names, the link attributes).
TEST(PlainMarkup, BuildsTheFullParsersTree) {
  struct Case {
    const char* what;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"chrome export", bookmark_fixture("chrome.html")},
      {"firefox export", bookmark_fixture("firefox.html")},
      {"safari export", bookmark_fixture("safari.html")},
      {"safari export without a list around it", bookmark_fixture("safari-top-level.html")},
      {"an export whose folders' links stand in second lists", bookmark_fixture("second-lists.html")},
      {"generated export", test_tools::bookmark_file({.links = 300, .folders = 12, .depth = 3})},
      {"generated firefox export",
       test_tools::bookmark_file(
           {.links = 300, .folders = 12, .depth = 3, .style = test_tools::Style::Firefox})},
      {"generated safari export",
       test_tools::bookmark_file(
           {.links = 300, .folders = 12, .depth = 3, .style = test_tools::Style::Safari})},
      {"empty", ""},
      {"text only", "  hello  "},
      {"a byte order mark", "\xEF\xBB\xBF<DL><DT><A HREF=x>y</A></DL>"},
      {"line ends", "<DL>\r\n<DT><A HREF=\"a\r\nb\">x\ry\r\n</A>\r</DL>"},
      {"references",
       "<DL><DT><A HREF='a&amp;b&lt;&gt;&quot;&#39;&#x27;&apos;' ICON=&amp;>&nbsp;&#233;&#x1F600; &</A>"},
      {"bare ampersands", "<DL><DT><A HREF=\"a& b&\" ICON='&'>a & b &< &&amp;</A>"},
      {"attribute forms",
       "<DL><DT><A HREF ADD_DATE = 12 icon=x/y/ =odd \"q=1 a/>t</A><DT><H3 add_date='-5'>f</H3>"},
      {"unclosed items and paragraphs", "<DL><p><DT><H3>f<DL><p><DT><A HREF=u>l</A><DD>d<DT>t</DL><p>x</DL>"},
      {"stray end tags",
       "</p></dl></dt></a></x><DL></dd></h3><DT></p><A HREF=u>l</A></DT></span>x</DL></DL>"},
      {"headings", "<DL><DT><H3>a<H4>b</H3>c</h6><h1>d<DT>e</DL>"},
      {"a description before the list",
       "<DL><DT><H3>F</H3>\n<DD>about\n<DL><p><DT><A HREF=u>x</A></DL><p></DL>"},
      {"head content",
       "<!DOCTYPE x><!-- c --><html a=b><!--d--> <head> <meta x> <title>t&amp;u</title>\n"
       "<link y></head> <!--e--> <meta z><title></title>  <body><DL></DL>"},
      {"head closed by text", "<title>t</title>\n  text <DL><DT><A HREF=u>x</A></DL>"},
      {"body elements", "<DL><meta a><title>t</title><hr><br><DT><hr><A HREF=u>x</A><br></DL>"},
      {"after the end", "<DL><DT><A HREF=u>x</A>\n</HTML>\n<!--c-->\n<DT>more</body> y <!--d--></html>\n"},
      {"comments",
       "<DL><!--a--><!-->x<!--->y<!-- - -- --!><DT><!--b--><A HREF=u>x<!--c-->y</A></DL><?pi>z</ q>w"},
      {"lone markup characters", "<DL> < <3 </ > a</DL> <"},
      {"text around comments", "<DL>a<!--c-->b</x>c<html>d<body>e<!doctype x>f</DL>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::string> plain = plain_outline(c.html);
    ASSERT_TRUE(plain) << "left to the full parser";
    EXPECT_EQ(*plain, parsers_outline(c.html));
  }
}

// Where the parser's tree has links with an address that the markup wrote.
std::vector<std::uint32_t> parsers_link_tags(const std::string& html) {
  std::vector<std::uint32_t> out;
  auto tree = read_html5_tree(html);
  if (!tree) return out;
  for (std::uint32_t i = 0; i < tree->size(); ++i) {
    if (tree->is(i, KnownTag::A) && !tree->node(i).copy &&
        tree->link_attribute_view(i, &LinkAttributes::href))
      out.push_back(tree->tag_end(i));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The link start tags found in the markup are those the parser makes links with an address of,
// where no element takes the markup as text: comments and tags are read as the tokenizer reads them.
TEST(PlainMarkup, FindsTheLinkStartTagsTheParserMakesLinksOf) {
  const std::vector<std::string> cases = {
      "<DL><DT><A HREF=u>x</A><dt><a href='v'>y</a></DL>",
      "<!-- <a href=1> --><!--> <a href=2><!---> <a href=3><!-- --!> <a href=4>",
      "<!x <a href=5> <a href=6><?pi <a href=7> <a href=8></ x <a href=9> <a href=10>",
      "</b title='>' <a href=11> <a href=12></> <a href=13>",
      "<a/href=14><A\nHREF=15><abbr href=16><a title='<a href=17>'>x</a><a x=\"1\"href=18>",
      "<a =href=19><a hreff=20><a data-href=21><a href>t</a><a href=''>",
      "<svg><a href=22></a></svg><table><a href=23>x</table><template><a href=24></template>",
      "<a href=25><a href=26><b><a href=27></b>x",
      "<DL><DT><A HREF=u>cut off<a href=28",
      "<!-- <a href=29>",
  };
  for (const std::string& html : cases) EXPECT_EQ(link_start_tags(html), parsers_link_tags(html)) << html;
  // The text the parser makes of an element never closed holds them too: it took them from the file.
  EXPECT_EQ(link_start_tags("<textarea><a href=1></textarea><title><a href=2>").size(), 1u);
  EXPECT_TRUE(parsers_link_tags("<textarea><a href=1></textarea><title><a href=2>").empty());
}

// The text of a text-only element closed again holds no link start tag: neither a script's strings
// nor an example in a text area is a link of the file. Unless it took items of the file with it (a
// text area left open in a title and closed in a later one): the links of those items are there.
TEST(PlainMarkup, FindsNoLinkStartTagsInTheTextOfAClosedTextOnlyElement) {
  const std::vector<std::string> cases = {
      "<script>'<a href=1>'</script><style><a href=2></style ><xmp><a href=3></XMP>",
      "<iframe><a href=4></iframe/><noembed><a href=5></noembed><noframes><a href=6></noframes>",
      "<textarea><a href=7></textarea><title><!--</title>--><a href=8></title>",
      "<svg><![CDATA[a > b <a href=9>]]></svg><math><![CDATA[x]]><a href=10></math>",
      "<script><a href=11></scripts></script><title></title><a href=12>",
  };
  for (const std::string& html : cases) EXPECT_EQ(link_start_tags(html), parsers_link_tags(html)) << html;
  const std::string took_items = "<DL><DT><A HREF=1>a <textarea></A>\n<DT><A HREF=2>b</A></textarea></DL>";
  EXPECT_EQ(link_start_tags(took_items).size(), 2u);
  EXPECT_EQ(parsers_link_tags(took_items).size(), 1u);
}

std::string many_attributes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=v";
  return out;
}

TEST(PlainMarkup, LeavesTheRestToTheFullParser) {
  struct Case {
    const char* what;
    std::string html;
  };
  const std::vector<Case> cases = {
      {"other elements", "<DL><DT><A HREF=u><b>x</b></A></DL>"},
      {"a div", "<div><DL></DL></div>"},
      {"a link left open", "<DL><DT><A HREF=u>x<DT><A HREF=v>y</A></DL>"},
      {"a link inside a link", "<DL><DT><A HREF=u><A HREF=v>y</A></DL>"},
      {"a list closed inside a link", "<DL><DT><A HREF=u>x</DL>"},
      {"an unknown named reference", "<DL><DT><A HREF=u>&copy;</A></DL>"},
      {"a reference without semicolon", "<DL><DT><A HREF=u>&amp</A></DL>"},
      {"a reference the parser replaces", "<DL><DT><A HREF=u>&#128;</A></DL>"},
      {"a NUL", std::string("<DL><DT><A HREF=u>a\0b</A></DL>", 30)},
      {"not UTF-8", "<DL><DT><A HREF=u>\xFF</A></DL>"},
      {"a control character", "<DL><DT><A HREF=u>\x01</A></DL>"},
      {"a tag cut off", "<DL><DT><A HREF=u"},
      {"a comment cut off", "<DL><!-- x"},
      {"a script", "<script>x</script><DL></DL>"},
      {"an end br", "<DL></br></DL>"},
      // The parser keeps the first of two; kept from recording errors, it may join a repeated name
      // without a value to the next name.
      {"a repeated attribute", "<DL><DT><A HREF=x HREF=y ADD_DATE=5>t</A></DL>"},
      {"a repeated attribute without a value", "<DL><DT><A HREF=x HREF ADD_DATE=5>t</A></DL>"},
      {"more attributes than an export writes on a tag", "<DL><DT><A" + many_attributes(33) + ">t</A></DL>"},
  };
  for (const Case& c : cases) EXPECT_FALSE(build_plain_tree(c.html)) << c.what;
  EXPECT_TRUE(build_plain_tree("<DL><DT><A" + many_attributes(32) + ">t</A></DL>"));
}

// Nested as deep as a crafted file may: built in one pass, no end tag searches the whole stack.
TEST(PlainMarkup, BuildsDeepListsInOnePass) {
  std::string deep = "<DL><p>";
  for (int i = 0; i < 100'000; ++i) deep += "<DT><H3>f</H3><DL><p>";
  for (int i = 0; i < 100'000; ++i) deep += "</DL><p>";
  auto tree = build_plain_tree(deep);
  ASSERT_TRUE(tree);
  std::size_t lists = 0;
  for (std::uint32_t i = 0; i < tree->size(); ++i) lists += tree->is(i, KnownTag::Dl) ? 1 : 0;
  EXPECT_EQ(lists, 100'001u);
}

// The builder keeps to the full parser's memory budget: a document whose nodes would pass it is left
// to the full parser, which refuses it at the same budget, so that a plain file of tiny elements
// cannot take gigabytes where it once took a fixed number of tags.
TEST(PlainMarkup, KeepsToTheParsersMemoryBudget) {
  const std::string html = test_tools::bookmark_file({.links = 1'000, .folders = 10});
  auto built = build_plain_tree(html);
  ASSERT_TRUE(built);
  const std::uint64_t needed = built->size() * sizeof(DocNode);
  EXPECT_TRUE(build_plain_tree(html, needed));
  EXPECT_FALSE(build_plain_tree(html, needed - 1));
  EXPECT_FALSE(read_html5_tree(html, needed - 1, parser_time_budget(html.size())));
}

// Random documents of the pieces the builder follows, and some it does not: whatever it builds is
// the full parser's tree, and the link start tags found in the markup are the parser's links.
TEST(PlainMarkup, RandomDocumentsGiveTheFullParsersTree) {
  const std::vector<std::string> pieces = {"<DL>",
                                           "</DL>",
                                           "<dl>",
                                           "<p>",
                                           "</p>",
                                           "<DT>",
                                           "</dt>",
                                           "<DD>",
                                           "</dd>",
                                           "<H3>",
                                           "</H3>",
                                           "<h1>",
                                           "</h2>",
                                           "<h4 id=1>",
                                           "<A HREF=\"u\">",
                                           "<a href=x add_date=5 icon='i'>",
                                           "<A>",
                                           "</A>",
                                           "</a>",
                                           "<HR>",
                                           "<br>",
                                           "<br/>",
                                           "<meta x=1>",
                                           "<link>",
                                           "<title>t</title>",
                                           "<TITLE>a&amp;b</TITLE>",
                                           "<html>",
                                           "</html>",
                                           "<head>",
                                           "</head>",
                                           "<body>",
                                           "</body>",
                                           "<!--c-->",
                                           "<!-->",
                                           "<!doctype html>",
                                           "<?x>",
                                           "</x>",
                                           "</>",
                                           "x",
                                           "y z",
                                           " ",
                                           "\n",
                                           "\r\n",
                                           "\r",
                                           "&amp;",
                                           "&#39;",
                                           "&lt;",
                                           " & ",
                                           "<",
                                           "<b>",
                                           "</b>",
                                           "<div>",
                                           "</div>",
                                           "<span>",
                                           "&copy;",
                                           "</br>",
                                           "<dl/>",
                                           "<A HREF='a&amp;b'>",
                                           "\t"};
  std::mt19937 random(20251215);
  std::uniform_int_distribution<std::size_t> length(1, 60);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  int built = 0;
  for (int run = 0; run < 4000; ++run) {
    std::string html;
    for (std::size_t n = length(random); n > 0; --n) html += pieces[piece(random)];
    ASSERT_EQ(link_start_tags(html), parsers_link_tags(html)) << html;
    const std::optional<std::string> plain = plain_outline(html);
    if (!plain) continue;
    ++built;
    ASSERT_EQ(*plain, parsers_outline(html)) << html;
  }
  // Most documents hold a piece the builder leaves to the full parser; enough of them do not.
  EXPECT_GT(built, 400);
}

}  // namespace
}  // namespace quorvelline::transfer
