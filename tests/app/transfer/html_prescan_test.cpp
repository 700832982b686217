/*
 * Tests the pre-scan that estimates, before any real parse, what the HTML5 parser would build from
 * a bookmark file: its depth, a bound on its open-element stack, its work, its tags and the
 * formatting-element copies it would make. The scan then refuses files that pass its limits.
 * Helpers build browser-style exports, hand-written edge cases and random documents out of markup
 * pieces. Each estimate is checked against the tree gumbo really builds, which parse() walks to
 * measure depth and copies. parse() first asks read_html5_tree whether the document can be built
 * within budget, and only then parses it with gumbo directly.
 */
#include "app/transfer/html_prescan.h"

#include <gumbo.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/transfer/html5_tree.h"
#include "tests/app/transfer/bookmark_fixture.h"
#include "tests/tools/bookmark_files.h"

namespace quorvelline::transfer {
namespace {

using test_tools::bookmark_fixture;

// Reserves the whole result up front, so the appends never reallocate; with times 0 the result is
// empty.
std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// A browser export: `links` links spread over folders nested `depth` deep, with a description
// and an icon here and there, as Chrome and Firefox write them.
std::string browser_export(std::size_t links, std::size_t depth) {
  // Header lines of a Netscape-style bookmark file, then the outer list that every folder chain
  // below sits in and that the final return closes.
  std::string html =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file. -->\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
      "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
  // written counts links across all batches and numbers them; folder numbers every folder header
  // uniquely across batches.
  std::size_t written = 0;
  std::size_t folder = 0;
  // Each pass opens a fresh chain of depth nested folders, writes up to 50 links at its bottom and
  // closes the chain again. For example, links 120 and depth 2 give three passes of 50, 50 and 20
  // links and six folders.
  while (written < links) {
    for (std::size_t d = 0; d < depth; ++d) {
      html += std::string(4 * (d + 1), ' ') + "<DT><H3 ADD_DATE=\"1700000000\">Folder " +
              std::to_string(folder++) + "</H3>\n";
      // A description on every third level, starting with the second: with depth 10, levels 1, 4
      // and 7 get one.
      if (d % 3 == 1) html += "<DD>A folder description\n";
      html += std::string(4 * (d + 1), ' ') + "<DL><p>\n";
    }
    // The href carries a raw ampersand in its query and the title an escaped one, so both forms
    // are scanned. Every seventh link, those with written divisible by 7, gets a data-URL icon
    // attribute.
    for (int i = 0; i < 50 && written < links; ++i, ++written) {
      html += std::string(4 * (depth + 1), ' ') + "<DT><A HREF=\"https://example.com/page/" +
              std::to_string(written) + "?q=a&b=c\" ADD_DATE=\"1700000001\"" +
              (written % 7 == 0 ? " ICON=\"data:image/png;base64,iVBORw0KGgo=\"" : "") +
              ">Page title number " + std::to_string(written) + " &amp; more</A>\n";
    }
    // Closes the chain innermost first. The post-decrement in the condition runs d from depth-1
    // down to 0 and stops without wrapping the unsigned counter; depth 0 closes nothing.
    for (std::size_t d = depth; d-- > 0;) html += std::string(4 * (d + 1), ' ') + "</DL><p>\n";
  }
  // Closes the outer list opened in the header.
  return html + "</DL><p>\n";
}

// Real exports are accepted, and the depth reported for them is their shallow true depth, not a
// loose bound.
TEST(HtmlPrescan, BrowserExportsPassWithTheirTrueDepth) {
  for (const char* name : {"chrome.html", "firefox.html", "safari.html"}) {
    const HtmlCost cost = estimate_html_cost(bookmark_fixture(name));
    EXPECT_FALSE(cost.over_limit) << name;
    EXPECT_LT(cost.depth, 16u) << name;
  }
  // Large and deep: every folder level adds two elements (its DT and its DL), nothing piles up.
  const std::string big_export = browser_export(50'000, 10);
  const HtmlCost big = estimate_html_cost(big_export);
  EXPECT_FALSE(big.over_limit);
  // For depth 10 the allowed depth is 3 + 20 + 3 = 26: two per folder level plus a small constant
  // either side, independent of the 50,000 links.
  EXPECT_LE(big.depth, 3 + 2 * 10 + 3u);
  // The work must stay under half of what the default limit allows for a file of this size, so a
  // large export is accepted with margin rather than just under the line.
  EXPECT_LT(big.work, HtmlLimits{}.max_work_per_byte * big_export.size() / 2);
  // As deep as the reader goes.
  const HtmlCost deep = estimate_html_cost(browser_export(100, 512));
  // 512 nested folders must still pass; the allowed depth is 3 + 1024 + 3 = 1030, below the 2048
  // levels named in the depth refusal.
  EXPECT_FALSE(deep.over_limit);
  EXPECT_LE(deep.depth, 3 + 2 * 512 + 3u);
}

// Each case names the refusal message expected: the depth message for markup that really opens
// elements ever deeper, the general message for costs other than depth.
TEST(HtmlPrescan, RefusesWhatWouldKeepTheParserBusyForMinutes) {
  struct Case {
    const char* what;
    std::string html;
    const char* refusal;
  };
  // Kept as a std::string so each case can point into it with c_str(); the vector of cases lives
  // no longer than this string.
  const std::string too_deep = "Bookmark file nests its elements more than 2048 levels deep";
  // Self-closing spans count toward depth because a slash does not end a non-void element in
  // HTML5; the "one tag with many attributes" case is refused on cost, not depth, since it opens a
  // single element.
  const std::vector<Case> cases = {
      {"nested spans in a link", "<DL><DT><A HREF='u'>" + repeat("<span>", 400'000) + "x</A></DL>",
       too_deep.c_str()},
      {"a deep folder list", "<DL><p>" + repeat("<DT><H3>f</H3><DL><p>", 40'000), too_deep.c_str()},
      {"self-closing spans", "<DL><DT><A>" + repeat("<span/>", 10'000), too_deep.c_str()},
      {"unclosed divs", repeat("<div>", 3'000) + "<DL></DL>", too_deep.c_str()},
      {"groups in an svg", "<svg>" + repeat("<g>", 3'000), too_deep.c_str()},
      {"one tag with many attributes", "<DL><DT><A " + repeat("a x", 5'000) + ">x</A></DL>",
       "Bookmark file is too large or too complex to read"},
      {"headings deep down", repeat("<div>", 2'000) + repeat("<h3></h3>", 100'000),
       "Bookmark file is too large or too complex to read"},
      {"text in an open link deep down", repeat("<div>", 2'000) + "<a>" + std::string(1'000'000, 'x'),
       "Bookmark file is too large or too complex to read"},
      // The parser ignores them there, but only an estimate says so: not a depth the file has.
      {"divs in a select", "<select>" + repeat("<div>", 400'000),
       "Bookmark file is too large or too complex to read"},
  };
  for (const Case& c : cases) {
    // value_or turns acceptance into the word "accepted", so a file that should have been refused
    // shows up in the failure as that word rather than as an empty optional.
    EXPECT_EQ(check_html_limits(c.html).value_or("accepted"), c.refusal) << c.what;
  }
}

// Formatting elements left open across a block's end make the parser open copies of all of them
// before every later text, and keep each copy in its tree. The scan follows them as it goes and stops
// once the copies alone pass the parser's memory budget: the file is refused early, the scan's own
// time bounded by what it reached, not by what the whole file would make the parser build.
TEST(HtmlPrescan, RefusesFilesThatMakeTheParserCopyFormattingElementsOverAndOver) {
  // The large count checks that the scan gives up early: at 990,000 texts it must stop long before
  // reading them all, not only refuse in the end.
  for (std::size_t texts : {std::size_t{20'000}, std::size_t{990'000}}) {
    const std::string html = test_tools::reopened_formatting_file(texts);
    // over_limit from the raw estimate and the message from check_html_limits must agree for the
    // same file.
    const HtmlCost cost = estimate_html_cost(html);
    EXPECT_TRUE(cost.over_limit) << texts;
    EXPECT_EQ(check_html_limits(html).value_or("accepted"), kTooComplexMessage) << texts;
    // Each "<div>x</div>" is two tags; the scan stopped at a small part of them.
    EXPECT_LT(cost.tags, texts / 2) << texts;
  }
  // A few texts after the same elements are nothing to refuse.
  EXPECT_EQ(check_html_limits(test_tools::reopened_formatting_file(200)), std::nullopt);
}

// What the parser no longer lists it does not copy: a fourth identical formatting element drops the
// earliest from its list, and an end tag drops a closed one. Such files are read, not refused.
TEST(HtmlPrescan, CountsOnlyTheCopiesTheParserMakes) {
  // Builds a valid one-link list, then a div holding the opened formatting elements and closed at
  // once, then after_block, then 20,000 "<div>x</div>" texts. Before each text the parser would
  // rebuild whatever formatting elements are still listed.
  auto file = [](std::string_view opened, std::string_view after_block) {
    return "<DL><p><DT><A HREF=\"https://r.example/\">r</A></DL><p><div>" + std::string(opened) + "</div>" +
           std::string(after_block) + repeat("<div>x</div>", 20'000);
  };
  // Two hundred em elements, each with its own id, so none is identical to another and none is
  // dropped by the rule on identical ones; only end tags can remove them.
  std::string distinct;
  for (int i = 0; i < 200; ++i) distinct += "<em id=" + std::to_string(i) + ">";
  struct Case {
    const char* what;
    std::string html;
  };
  // The first two cases leave at most three identical elements listed; the last two remove listed
  // elements with end tags after the block, 200 </em> inside a div, or three </u>.
  const std::vector<Case> cases = {
      {"identical elements", file(repeat("<b class=k>", 200), "")},
      {"identical elements without attributes", file(repeat("<i>", 200), "")},
      {"distinct elements ended after the block", file(distinct, "<div>" + repeat("</em>", 200) + "</div>")},
      {"identical elements ended after the block", file(repeat("<u>", 200), repeat("</u>", 3))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_html_limits(c.html), std::nullopt) << c.what;
    // At most three copies for each of 20,001 places is 60,003; any higher count would mean the
    // scan counts copies the parser never makes.
    EXPECT_LE(estimate_html_cost(c.html).copies, 3 * 20'001u) << c.what;
    // The parser builds them within its budget.
    EXPECT_TRUE(read_html5_tree(c.html, parser_memory_budget(c.html.size()))) << c.what;
  }
}

// Ten spans inside raw text, a comment or a quoted attribute stay text, and the bound stays at 3,
// or 4 with the element holding the text. Where the markup ends before them, as with an end tag
// with attributes, an abrupt "<!-->", "--!>" or an early "</script>", they are read as tags,
// giving 13.
TEST(HtmlPrescan, RawTextAndCommentsHideNoTags) {
  struct Case {
    const char* what;
    std::string html;
    std::size_t nesting_bound;
  };
  const std::string spans = repeat("<span>", 10);
  const std::vector<Case> cases = {
      {"title text", "<title>" + spans + "</title>", 4},
      {"a title ended by an end tag with attributes", "<title></title x='>'>" + spans, 13},
      {"a comment", "<!--" + spans + "-->", 3},
      {"an abruptly closed comment", "<!-->" + spans, 13},
      {"a comment closed by --!>", "<!-- a --!>" + spans + "-->", 13},
      {"script text", "<script><span></script>" + spans, 13},
      {"an escaped script", "<script><!--<script></script>" + spans + "</script>-->" + "</script>", 4},
      {"a quoted attribute holding '>'", "<a title='>" + spans + "'>", 4},
      {"plaintext", "<plaintext>" + spans, 4},
  };
  // Only nesting_bound is compared, so each case pins the exact count of elements the scan
  // believes are open.
  for (const Case& c : cases) EXPECT_EQ(estimate_html_cost(c.html).nesting_bound, c.nesting_bound) << c.what;
}

// What parse() measures by walking gumbo's finished tree, to be compared with the scan's estimate.
struct Parsed {
  std::size_t depth = 0;   // of the deepest element, counted from the html element as 1
  std::size_t copies = 0;  // formatting elements opened again or cloned by the parser
};

// The tree the HTML5 parser builds; nothing for the few broken documents it stops on.
std::optional<Parsed> parse(const std::string& html) {
  // read_html5_tree applies the parser's memory and time budgets and reports documents the parser
  // stops on. Only documents it builds are parsed again below, so gumbo is never called directly
  // on input that would stop it.
  if (!read_html5_tree(html, parser_memory_budget(html.size()))) return std::nullopt;
  GumboOptions options = kGumboDefaultOptions;
  // With max_errors 0 gumbo records no parse errors; the tree it builds does not depend on them,
  // and random documents produce many.
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  Parsed parsed;
  // An explicit stack rather than recursion, because trees here can be thousands of levels deep.
  // The document node is depth 0, so the html element is 1 as the field says.
  std::vector<std::pair<const GumboNode*, std::size_t>> todo{{output->document, 0}};
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    parsed.depth = std::max(parsed.depth, depth);
    // A node counts as a copy when gumbo flags it as a reconstructed formatting element or as a
    // clone made by the adoption agency algorithm, the two ways the parser duplicates formatting
    // elements.
    if (node->parse_flags &
        (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED))
      ++parsed.copies;
    // Only document, element and template nodes have children. Text, comment and whitespace nodes
    // are leaves and end here after adding to the depth maximum.
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) children = &node->v.document.children;
    // gumbo keeps a template's children in the same element member as an ordinary element's.
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
      children = &node->v.element.children;
    if (children == nullptr) continue;
    for (unsigned i = 0; i < children->length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children->data[i]);
      // Text and comment children are not pushed, so the depth measured is that of elements alone.
      if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE)
        todo.emplace_back(child, depth + 1);
    }
  }
  // Frees the output with the same options it was parsed with.
  gumbo_destroy_output(&options, output);
  return parsed;
}

// Files whose links are never closed: the parser closes a link's DT (and the link with it) at the
// next DT, DD or list end, and drops the closed link from its formatting list at the next link, so
// the tree stays a few levels deep however many links follow. Estimated as built, not refused.
TEST(HtmlPrescan, LinksLeftOpenStayShallow) {
  // Each link is a DT with an opening A and its title but no </A>, followed by after_link; the
  // parser has to close these links itself.
  auto links = [](std::size_t count, std::string_view after_link) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
      out += "    <DT><A HREF=\"https://example.com/" + std::to_string(i) + "\" ADD_DATE=\"1\">Page " +
             std::to_string(i) + "\n" + std::string(after_link);
    return out;
  };
  // Each folder holds each open links and ends with </DL>, so the last link of a folder is closed
  // by the list's end rather than by a following DT.
  auto folders = [&](std::size_t count, std::size_t each, std::string_view after_link) {
    std::string out;
    for (std::size_t f = 0; f < count; ++f)
      out +=
          "<DT><H3>Folder " + std::to_string(f) + "</H3>\n<DL><p>\n" + links(each, after_link) + "</DL><p>\n";
    return out;
  };
  struct Case {
    const char* what;
    std::string html;
  };
  const std::string head =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n";
  // The last case nests 20 folders with two open links each, then 2,100 links at the bottom, and
  // closes all 21 lists. Depth must stay near 20 folders' worth, not grow with the links.
  const std::vector<Case> cases = {
      {"a flat list", head + "<DL><p>\n" + links(2'100, "") + "</DL><p>\n"},
      {"with descriptions", head + "<DL><p>\n" + links(2'100, "<DD>About this page\n") + "</DL><p>\n"},
      {"in folders", head + "<DL><p>\n" + folders(1'500, 3, "") + "</DL><p>\n"},
      {"in folders, the last link of each before its list's end",
       head + "<DL><p>\n" + folders(3'000, 1, "") + links(10, "") + "</DL>\n"},
      {"in nested folders", head + "<DL><p>\n" + repeat("<DT><H3>F</H3>\n<DL><p>\n" + links(2, ""), 20) +
                                links(2'100, "") + repeat("</DL><p>\n", 21)},
  };
  for (const Case& c : cases) {
    const HtmlCost cost = estimate_html_cost(c.html);
    // value() throws if the parser refused the file, which fails the test: these files must be
    // buildable.
    const std::size_t parsed = parse(c.html).value().depth;
    EXPECT_EQ(check_html_limits(c.html), std::nullopt) << c.what;
    // For these files the estimated depth must equal the real one exactly. The bound may exceed it
    // by at most 3, so it stays tight rather than just safe.
    EXPECT_EQ(cost.depth, parsed) << c.what;
    EXPECT_GE(cost.nesting_bound, parsed) << c.what;
    EXPECT_LE(cost.nesting_bound, parsed + 3) << c.what;
  }
}

// Pieces of markup that make the parsing rules tricky: implied ends, formatting elements opened
// again after a block closes them, raw text, comments, and links in lists.
const std::vector<std::string> kPlainPieces = {"<p>",
                                               "</p>",
                                               "<div>",
                                               "</div>",
                                               "<dl>",
                                               "</dl>",
                                               "<dt>",
                                               "</dt>",
                                               "<dd>",
                                               "</dd>",
                                               "<li>",
                                               "</li>",
                                               "<ul>",
                                               "</ul>",
                                               "<ol>",
                                               "</ol>",
                                               "<h3>",
                                               "</h3>",
                                               "<h1>",
                                               "</h1>",
                                               "<a href=x>",
                                               "<a>",
                                               "</a>",
                                               "<b>",
                                               "</b>",
                                               "<b id=1>",
                                               "<i>",
                                               "</i>",
                                               "<em>",
                                               "</em>",
                                               "<font>",
                                               "</font>",
                                               "<span>",
                                               "</span>",
                                               "<span/>",
                                               "<button>",
                                               "</button>",
                                               "<form>",
                                               "</form>",
                                               "<title>",
                                               "</title>",
                                               "<textarea>",
                                               "</textarea>",
                                               "<script>",
                                               "</script>",
                                               "<style>",
                                               "</style>",
                                               "<xmp>",
                                               "</xmp>",
                                               "<!--",
                                               "-->",
                                               "<!-->",
                                               "--!>",
                                               "x",
                                               " ",
                                               "\n",
                                               "<hr>",
                                               "<br>",
                                               "</br>",
                                               "<pre>",
                                               "</pre>",
                                               "<blockquote>",
                                               "</blockquote>",
                                               "<center>",
                                               "</center>",
                                               "<address>",
                                               "</address>",
                                               "<plaintext>",
                                               "\"",
                                               "'",
                                               "<a title=\"",
                                               "<![CDATA[",
                                               "]]>",
                                               "<?",
                                               ">",
                                               "</",
                                               "<!doctype html>",
                                               "<html>",
                                               "<body>",
                                               "</body>",
                                               "<head>",
                                               "</head>",
                                               "<menu>",
                                               "<dir>",
                                               "<listing>",
                                               "<main>",
                                               "<section>",
                                               "</section>",
                                               "<u>",
                                               "</u>",
                                               "<strong>",
                                               "</strong>",
                                               "<iframe>",
                                               "</iframe>",
                                               "<h2>",
                                               "</h2>",
                                               "<DL><p>",
                                               "<DT><A HREF=\"u\">",
                                               "</A>",
                                               "<DT><H3>",
                                               "</H3>",
                                               "<DD>"};
// Pieces whose rules change how the parser reads the pieces after them: tables, foreign content,
// elements read only in some versions of the rules or only in the head, selects, templates and
// framesets.
const std::vector<std::string> kTrickyPieces = {"<table>",
                                                "</table>",
                                                "<tr>",
                                                "</tr>",
                                                "<td>",
                                                "</td>",
                                                "<th>",
                                                "</th>",
                                                "<tbody>",
                                                "</tbody>",
                                                "<thead>",
                                                "<tfoot>",
                                                "<caption>",
                                                "</caption>",
                                                "<colgroup>",
                                                "</colgroup>",
                                                "<col>",
                                                "<svg>",
                                                "</svg>",
                                                "<svg/>",
                                                "<math>",
                                                "</math>",
                                                "<g>",
                                                "</g>",
                                                "<g/>",
                                                "<foreignObject>",
                                                "</foreignObject>",
                                                "<desc>",
                                                "<mi>",
                                                "</mi>",
                                                "<mglyph>",
                                                "<mtext>",
                                                "<annotation-xml>",
                                                "<font color=red>",
                                                "<noscript>",
                                                "</noscript>",
                                                "<nobr>",
                                                "</nobr>",
                                                "<ruby>",
                                                "</ruby>",
                                                "<rb>",
                                                "<rt>",
                                                "</rt>",
                                                "<rp>",
                                                "<rtc>",
                                                "<object>",
                                                "</object>",
                                                "<applet>",
                                                "</applet>",
                                                "<marquee>",
                                                "</marquee>",
                                                "<isindex>",
                                                "<menuitem>",
                                                "<input>",
                                                "<meta>",
                                                "<link>",
                                                "<noframes>",
                                                "</noframes>",
                                                "<noembed>",
                                                "<select>",
                                                "</select>",
                                                "<option>",
                                                "<optgroup>",
                                                "<template>",
                                                "</template>",
                                                "<frameset>",
                                                "</frameset>",
                                                "<frame>"};

// A document of 1 to 300 random pieces; tricky ones too in every other document.
std::string random_document(std::mt19937& random, bool tricky) {
  // Indices below plain pick a plain piece and the rest a tricky one. Without tricky the
  // distribution stops at plain - 1 and never reaches the tricky list.
  const std::size_t plain = kPlainPieces.size();
  std::uniform_int_distribution<std::size_t> piece(0, plain + (tricky ? kTrickyPieces.size() : 0) - 1);
  std::string html;
  // The piece count is drawn once, in the loop's initializer, between 1 and 300 inclusive.
  for (std::size_t n = std::uniform_int_distribution<std::size_t>(1, 300)(random); n > 0; --n) {
    const std::size_t k = piece(random);
    html += k < plain ? kPlainPieces[k] : kTrickyPieces[k - plain];
  }
  return html;
}

// Against the tree the parser builds, the depth counted is never deeper and the bound on its stack
// never shallower. The copies counted are never more than the parser makes (a frameset takes the body
// out of the tree with the copies in it: such documents are left out of that check).
void expect_within_the_parsers_tree(const std::string& html) {
  // Documents the parser refuses or stops on are skipped, since there is no tree to compare with.
  const std::optional<Parsed> parsed = parse(html);
  if (!parsed) return;
  const HtmlCost cost = estimate_html_cost(html);
  // The depth estimate may fall short of the real tree but never exceed it, while the nesting
  // bound must cover it. Together they bracket the parser's real depth.
  EXPECT_LE(cost.depth, parsed->depth) << html;
  EXPECT_GE(cost.nesting_bound, parsed->depth) << html;
  // The test is a plain substring search, so any document holding the "<frameset>" piece anywhere
  // skips the copy check, even if that piece has no effect there.
  if (html.find("<frameset>") == std::string::npos) {
    EXPECT_LE(cost.copies, parsed->copies) << html;
  }
}

TEST(HtmlPrescan, CountsNoDeeperThanTheParserBuildsAndBoundsItsStack) {
  // A fixed seed makes every run produce the same 20,000 documents, so a failure reproduces; the
  // failing document is printed through the << html on each check.
  std::mt19937 random(20250125);
  // Stops at the first failing document, so one fault does not print thousands of failures; odd
  // runs add the tricky pieces.
  for (int run = 0; run < 20'000 && !HasFailure(); ++run) {
    expect_within_the_parsers_tree(random_document(random, run % 2 == 1));
  }
}

// Documents on which longer random runs found earlier versions of the scan wrong: the adoption of
// what formatting elements hold, copies the parser may or may not make, tables, foreign content,
// the head, framesets, and end tags of names the parser does not know.
TEST(HtmlPrescan, StaysWithinTheParsersTreeWhereItWentWrongBefore) {
  // Fixed documents checked the same way as the random ones, so these cases stay covered whatever
  // the seed produces.
  const char* const documents[] = {
      R"x(</br><frameset><p>)x",
      R"x(</head><noscript><noscript><math>)x",
      R"x(<DL><p><a href=x></dl><noscript><mi><a><svg>)x",
      R"x(<DT><A HREF="u"><h3><li><listing><DT><H3><button><li><h2><font><a></br>)x",
      R"x(<DT><A HREF="u"><svg><desc><DT><A HREF="u"><isindex>)x",
      R"x(<DT><A HREF="u"><svg><desc><a><isindex>)x",
      R"x(<DT><H3></H3><b><?<iframe><b><dt><br></b></b><DT><A HREF="u">)x",
      R"x(<a href=x><i><button><a href=x><span><![CDATA[<br></i><i><mglyph>)x",
      R"x(<a title="<a title="</dt><listing><address><pre><dir><address><listing><section><center><button><a><br>)x",
      R"x(<a title="<a title="<blockquote><listing><h1><center><ul><h2><dl><div><DL><p><a><br>)x",
      R"x(<a><center><section><ol><![CDATA[<main><ul><section><section><li><form><main><a href=x></br>)x",
      R"x(<a><desc><table><a href=x></a></table><DT><A HREF="u"><isindex>)x",
      R"x(<applet><object></applet><blockquote>)x",
      R"x(<applet><object><h1><a title="<a title="<em></h3></applet>")x",
      R"x(<b id=1><li><b id=1></li></<form></b><font>)x",
      R"x(<b><b id=1><pre></b></b><DD><style>)x",
      R"x(<b><b><dt></b></b><div><a>)x",
      R"x(<blockquote><a title=""<menuitem></blockquote><optgroup><DD>></dd><plaintext><listing>)x",
      R"x(<dt><object><DT><H3><em></H3></object><plaintext></div>)x",
      R"x(<em><h3><a><font><b><b></<section><dir><div><dt><center><dt><DL><p></em><a title=""<DL><p></font>)x",
      R"x(<font><table></font><tr>)x",
      R"x(<foreignObject><math></foreignObject><frameset>)x",
      R"x(<form><DD><form></form><a></dd><xmp>)x",
      R"x(<form><DT><A HREF="u"></a><form></form><font></dt>)x",
      R"x(<form><rtc><form></form><font color=red><math>)x",
      R"x(<frameset></frameset><noframes>)x",
      R"x(<g></x</blockquote><noembed>)x",
      R"x(<h1><a href=x><font><strong><strong><b><span><span><listing><a></h3> )x",
      R"x(<h2><isindex><h1><span/><g><plaintext>)x",
      R"x(<h3><a></h3><optgroup><a><svg>)x",
      R"x(<isindex>)x",
      R"x(<marquee><math><mi></marquee><DT><A HREF="u">)x",
      R"x(<math></p></math><style><a title="</style><frameset>)x",
      R"x(<math><annotation-xml><button></p>)x",
      R"x(<menuitem><noscript><li>)x",
      R"x(<nobr><table></nobr><isindex>)x",
      R"x(<svg></p><u><frameset>)x",
      R"x(<svg><select><foreignObject><main><table></table><![CDATA[<script><noembed><template><applet><g/>)x",
      R"x(<table><DT><A HREF="u"><DD> )x",
      R"x(<table><DT><A HREF="u"><thead><option><td></tbody><address><DT><A HREF="u">)x",
      R"x(<table><em><applet><tfoot><td></tbody><mi><button><math>)x",
      R"x(<table><em><col><dir> )x",
      R"x(<table><td><u><marquee></u></marquee><tr></br>)x",
      R"x(<table><u><object><em><tfoot><td></tbody><b id=1>)x"};
  // Each goes through the same parse-and-compare as the random documents, including the skip for
  // refused ones and for framesets.
  for (const char* html : documents) expect_within_the_parsers_tree(html);
}

}  // namespace
}  // namespace quorvelline::transfer
