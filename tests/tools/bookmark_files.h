#pragma once

// Bookmark files as Chrome, Firefox and Safari export them, of any size, for tests and benchmarks.
// The same options give the same file. tests/tools/qv_bookmark_file writes one to standard output.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelline::test_tools {

enum class Style { Chrome, Firefox, Safari };

struct BookmarkFileOptions {
  std::size_t links = 1000;
  // Folders in all, in chains `depth` deep below the top level; the links are spread evenly over
  // them (over the top level when there are none).
  std::size_t folders = 10;
  std::size_t depth = 1;
  Style style = Style::Chrome;
  // One link in this many carries an icon (a data URL of about a kilobyte); 0: none.
  std::size_t icon_every = 0;
};

namespace detail {

inline std::string pad(std::size_t level, Style style) {
  return style == Style::Safari ? std::string(level + 1, '\t') : std::string(4 * (level + 1), ' ');
}

// Titles as people and pages write them: now and then a character the writer escapes, and text
// beyond ASCII.
inline std::string title(std::size_t n) {
  std::string t = "Page " + std::to_string(n);
  if (n % 10 == 3) t += " &amp; notes";
  if (n % 13 == 5) t += " &#39;quoted&#39;";
  if (n % 17 == 7) t += " Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC";
  if (n % 19 == 2) t += " &lt;b&gt; &quot;bold&quot;";
  if (n % 23 == 4) t += " \xF0\x9F\x93\x9A";
  return t + " - an example site";
}

inline std::string url(std::size_t n, Style style) {
  // Firefox writes an address's '&' as it stands; the others escape it.
  const std::string_view amp = style == Style::Firefox ? "&" : "&amp;";
  std::string u = "https://www" + std::to_string(n % 97) + ".example.com/articles/" + std::to_string(n);
  if (n % 3 == 0) u += "?id=" + std::to_string(n) + std::string(amp) + "ref=bookmarks";
  return u;
}

inline std::string icon() {
  std::string data = "data:image/png;base64,";
  for (int i = 0; i < 32; ++i) data += "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQ";
  return data;
}

inline void link(std::string& out, std::size_t n, std::size_t level, const BookmarkFileOptions& o) {
  out += pad(level, o.style) + "<DT><A HREF=\"" + url(n, o.style) + "\"";
  const std::string date = std::to_string(1600000000 + n);
  if (o.style != Style::Safari) out += " ADD_DATE=\"" + date + "\"";
  if (o.style == Style::Firefox) {
    out += " LAST_MODIFIED=\"" + date + "\"";
    if (n % 4 == 1) out += " ICON_URI=\"https://www" + std::to_string(n % 97) + ".example.com/favicon.ico\"";
    if (n % 9 == 2) out += " TAGS=\"reading,later\"";
  }
  if (o.icon_every != 0 && n % o.icon_every == 0) out += " ICON=\"" + icon() + "\"";
  out += ">" + title(n) + "</A>\n";
  if (o.style == Style::Firefox && n % 11 == 6)
    out += pad(level, o.style) + "<DD>A note on page " + std::to_string(n) + "\n";
}

}  // namespace detail

inline std::string bookmark_file(const BookmarkFileOptions& o) {
  using detail::pad;
  std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";
  switch (o.style) {
    case Style::Chrome:
      out +=
          "<!-- This is an automatically generated file.\n     It will be read and overwritten.\n"
          "     DO NOT EDIT! -->\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
          "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
      break;
    case Style::Firefox:
      out +=
          "<!-- This is an automatically generated file.\n     It will be read and overwritten.\n"
          "     DO NOT EDIT! -->\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
          "<meta http-equiv=\"Content-Security-Policy\"\n      content=\"default-src 'self'; script-src "
          "'none'; img-src data: *; object-src 'none'\"></meta>\n<TITLE>Bookmarks</TITLE>\n"
          "<H1>Bookmarks Menu</H1>\n\n<DL><p>\n";
      break;
    case Style::Safari:
      out +=
          "\t<HTML>\n\t<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
          "\t<Title>Bookmarks</Title>\n\t<H1>Bookmarks</H1>\n\t<DL><p>\n";
      break;
  }
  const std::size_t per_folder = o.folders == 0 ? o.links : o.links / o.folders;
  const std::size_t extra = o.folders == 0 ? 0 : o.links % o.folders;
  std::size_t next_link = 0;
  auto links = [&](std::size_t count, std::size_t level) {
    for (std::size_t i = 0; i < count; ++i) detail::link(out, next_link++, level, o);
  };
  if (o.folders == 0) links(o.links, 0);
  const std::size_t depth = o.depth == 0 ? 1 : o.depth;
  for (std::size_t f = 0; f < o.folders;) {
    // One chain of nested folders, each holding its links before its subfolder.
    std::size_t level = 0;
    for (; level < depth && f < o.folders; ++level, ++f) {
      out += pad(level, o.style) + "<DT><H3";
      if (o.style == Style::Safari) {
        out += " FOLDED";
      } else {
        out += " ADD_DATE=\"1600000000\" LAST_MODIFIED=\"1600000100\"";
        if (f == 0) out += " PERSONAL_TOOLBAR_FOLDER=\"true\"";
      }
      out += ">Folder " + std::to_string(f) + (f % 7 == 3 ? " &amp; more" : "") + "</H3>\n";
      if (o.style == Style::Firefox && f % 3 == 1) out += pad(level, o.style) + "<DD>Folder notes\n";
      out += pad(level, o.style) + "<DL><p>\n";
      links(per_folder + (f == 0 ? extra : 0), level + 1);
      if (o.style == Style::Firefox && f % 5 == 2) out += pad(level + 1, o.style) + "<HR>\n";
    }
    while (level-- > 0) out += pad(level, o.style) + "</DL><p>\n";
  }
  out += o.style == Style::Safari    ? "\t</DL><p>\n</HTML>\n"
         : o.style == Style::Firefox ? "</DL>\n"
                                     : "</DL><p>\n";
  return out;
}

// A file as a browser writes it, but with the markup people and pages leave in titles and
// descriptions: closed elements of many kinds, formatting elements and anchors left open, entities.
// Folders nest up to 20 deep. Each folder's title starts with "Folder N", which the markup never
// precedes; every link's address is its own. The same seed gives the same file.
struct MarkedUpFile {
  struct Link {
    std::string url;
    std::vector<std::size_t> folders;  // the numbers of the folders it lies in, from the top
  };
  std::string html;
  std::vector<Link> links;
};

namespace detail {

// Closed as written: what a title or a description may hold without changing what comes after.
inline constexpr std::string_view kClosedMarkup[] = {
    "<b>bold</b>",
    "<i>italic</i>",
    "<u>under</u>",
    "<s>struck</s>",
    "<strike>struck</strike>",
    "<em>em</em>",
    "<strong>strong</strong>",
    "<code>x = 1</code>",
    "<tt>tt</tt>",
    "<small>small</small>",
    "<big>big</big>",
    "<font color=\"red\">red</font>",
    "<span class=\"tag\">span</span>",
    "<sub>2</sub>",
    "<sup>3</sup>",
    "<nobr>one line</nobr>",
    "<a name=\"top\">top</a>",
    "<br>",
    "<img src=\"i.png\" alt=\"\">",
    "<wbr>",
    "<select></select>",
    "<select><option>one</option><option>two</option></select>",
    "<template></template>",
    "<template>t</template>",
    "<kbd>Ctrl</kbd>",
    "<q>quoted</q>",
    "<abbr title=\"abbreviation\">abbr</abbr>",
    "<mark>marked</mark>",
    "<del>old</del> <ins>new</ins>",
    "<table><tr><td>cell</td></tr></table>",
    "<svg width=\"8\"><path d=\"M0 0h8\"/></svg>",
    "<math><mi>x</mi></math>",
    "<ruby>\xE6\xBC\xA2<rt>kan</rt></ruby>",
    "&amp; &lt;tag&gt; &#39;q&#39; &quot;dq&quot;",
};
// Left open in a title: the parser closes them at the title's end and opens them again later.
inline constexpr std::string_view kOpenInTitles[] = {
    "<b>",      "<i>",
    "<u>",      "<s>",
    "<strike>", "<em>",
    "<code>",   "<font color=\"blue\">",
    "<nobr>",   "<a name=\"anchor\">",
};
// Left open in a description, which stays open up to the next item or list.
inline constexpr std::string_view kOpenInDescriptions[] = {
    "<b><i>", "<nobr>", "<font size=\"2\">", "<span>", "<u>", "<i>", "<a name=\"d\">",
};

template <std::size_t N>
std::string_view pick(std::mt19937& random, const std::string_view (&from)[N]) {
  return from[random() % N];
}

// `start` with now and then a piece of markup after it.
inline std::string marked_up(std::mt19937& random, std::string start, bool description) {
  const unsigned roll = random() % 100;
  if (roll < 25) {
    start += " " + std::string(pick(random, kClosedMarkup)) + " more";
  } else if (roll < 35) {
    const std::string_view opened =
        description ? pick(random, kOpenInDescriptions) : pick(random, kOpenInTitles);
    start += " " + std::string(opened) + "left open";
  } else if (roll < 40) {
    start += " &amp; notes";
  }
  return start;
}

}  // namespace detail

inline MarkedUpFile marked_up_bookmark_file(std::uint32_t seed, Style style, std::size_t links) {
  using detail::pad;
  std::mt19937 random(seed);
  MarkedUpFile file;
  std::string& out = file.html;
  const bool firefox = style == Style::Firefox;
  out =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
      "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n";
  out += firefox ? "<H1>Bookmarks Menu</H1>\n\n<DL><p>\n" : "<H1>Bookmarks</H1>\n<DL><p>\n";
  std::vector<std::size_t> open;  // the folders the next item goes into
  std::size_t folders = 0;
  while (file.links.size() < links) {
    const unsigned roll = random() % 100;
    if (roll < 6 && open.size() < 20) {
      const std::size_t number = folders++;
      out += pad(open.size(), style) + "<DT><H3 ADD_DATE=\"1600000000\">" +
             detail::marked_up(random, "Folder " + std::to_string(number), false) + "</H3>\n";
      if (firefox && random() % 3 == 0)
        out += pad(open.size(), style) + "<DD>" + detail::marked_up(random, "About the folder", true) + "\n";
      out += pad(open.size(), style) + "<DL><p>\n";
      open.push_back(number);
    } else if (roll < 10 && !open.empty()) {
      open.pop_back();
      out += pad(open.size(), style) + "</DL><p>\n";
    } else {
      const std::size_t n = file.links.size();
      const std::string url = "https://site" + std::to_string(n % 53) + ".example/page/" + std::to_string(n);
      out += pad(open.size(), style) + "<DT><A HREF=\"" + url + "\" ADD_DATE=\"" +
             std::to_string(1600000000 + n) + "\">" +
             detail::marked_up(random, "Page " + std::to_string(n), false) + "</A>\n";
      if (firefox && random() % 4 == 0)
        out += pad(open.size(), style) + "<DD>" + detail::marked_up(random, "A note", true) + "\n";
      file.links.push_back({url, open});
    }
  }
  while (!open.empty()) {
    open.pop_back();
    out += pad(open.size(), style) + "</DL><p>\n";
  }
  out += firefox ? "</DL>\n" : "</DL><p>\n";
  return file;
}

// A small file crafted against the HTML5 parser: 200 formatting elements left open in a closed block,
// then `texts` short blocks of text, before each of which the parser opens copies of all 200 again.
// 20,000 texts make 242 KB that the parser would turn into four million elements.
inline std::string reopened_formatting_file(std::size_t texts) {
  std::string out = "<DL><p><DT><A HREF=\"https://r.example/\">r</A></DL><p><div>";
  for (int i = 0; i < 200; ++i) out += "<b id=" + std::to_string(i) + ">";
  out += "</div>";
  out.reserve(out.size() + texts * 12);
  for (std::size_t i = 0; i < texts; ++i) out += "<div>x</div>";
  return out;
}

}  // namespace quorvelline::test_tools
