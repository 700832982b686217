// The bookmark-file reader. The tree built in one pass for plain exports must be the HTML5 parser's
// tree, node for node. What the reader reads must survive the writer: a tree written out as a
// bookmark file and read again is the same tree, as a user who exports and imports again expects,
// and a second round changes nothing. Each item is read once, from a DT of its own. Written files are
// plain exports, read without the full parser unless a title holds control characters: an input
// mostly costs one run of the full parser.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/transfer/bookmark_export.h"
#include "app/transfer/bookmark_parser.h"
#include "app/transfer/html5_tree.h"
#include "app/transfer/plain_markup.h"
#include "core/text/text.h"
#include "fuzz/common/fuzz_env.h"

namespace qv = quorvelline;
using qv::fuzzing::fail;
using qv::transfer::ParsedBookmark;

namespace {

// The reader's trace goes nowhere.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// What an import keeps: links without an address are skipped.
std::vector<ParsedBookmark> kept(const std::vector<ParsedBookmark>& items) {
  std::vector<ParsedBookmark> out;
  for (const auto& item : items) {
    if (!item.is_folder && !item.url) continue;
    ParsedBookmark copy = item;
    copy.children = kept(item.children);
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<qv::model::BookmarkWithChildren> to_tree(const std::vector<ParsedBookmark>& items) {
  std::vector<qv::model::BookmarkWithChildren> out;
  for (const auto& item : items) {
    qv::model::BookmarkWithChildren node;
    node.title = item.title;
    node.url = item.url;
    node.favicon = item.icon;
    node.add_date = item.add_date;
    node.is_folder = item.is_folder;
    node.created_at = "2024-01-01T00:00:00+00:00";
    node.children = to_tree(item.children);
    out.push_back(std::move(node));
  }
  return out;
}

// The text as an HTML parser hands it back after it was written out raw: line ends as LF, control
// characters, NUL and bytes that are not UTF-8 dropped or replaced (the replacement character is
// dropped too), blanks around trimmed. The writer escapes only the five markup characters, as the
// format's writers do.
std::string as_read_back(std::string_view raw) {
  // The parser may pass a byte that is not UTF-8 on in an attribute and replace it once written in
  // another place; the import itself only reads UTF-8 files.
  const std::string lossy = qv::text::utf8_lossy(raw);
  const std::string_view s = lossy;
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
      out += '\n';
      i += (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f') || c == 0x7F) {
      ++i;
      continue;
    }
    // U+0080..U+009F (C2 80..C2 9F) and U+FFFD (EF BF BD).
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      i += 2;
      continue;
    }
    if (s.substr(i, 3) == "\xEF\xBF\xBD") {
      i += 3;
      continue;
    }
    out += static_cast<char>(c);
    ++i;
  }
  return std::string(qv::text::trim(out));
}

// Titles, addresses, kinds and the shape must match.
bool same_shape(const std::vector<ParsedBookmark>& a, const std::vector<ParsedBookmark>& b,
                std::string& where) {
  if (a.size() != b.size()) {
    where = "item count " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A link without text takes its address as title untrimmed; read back, the text is trimmed.
    if (as_read_back(a[i].title) != as_read_back(b[i].title) ||
        a[i].url.has_value() != b[i].url.has_value() ||
        as_read_back(a[i].url.value_or("")) != as_read_back(b[i].url.value_or("")) ||
        a[i].is_folder != b[i].is_folder) {
      where = "item '" + a[i].title + "' vs '" + b[i].title + "'";
      return false;
    }
    if (!same_shape(a[i].children, b[i].children, where)) return false;
  }
  return true;
}

std::size_t dt_tags(std::string_view html) {
  std::size_t n = 0;
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    if (i + 2 < html.size() && (html[i + 1] | 0x20) == 'd' && (html[i + 2] | 0x20) == 't') ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzzing::prepare_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NullBuffer sink;
  std::ostream trace(&sink);
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  if (auto plain = qv::transfer::build_plain_tree(html)) {
    auto full = qv::transfer::read_html5_tree(html);
    if (!full) fail("the parser refuses what the one-pass build takes", full.error());
    if (qv::transfer::outline(*plain) != qv::transfer::outline(*full))
      fail("the one-pass tree differs from the parser's", qv::transfer::outline(*plain));
  }
  auto parsed = qv::transfer::parse_bookmark_html(html, trace);
  if (!parsed) {
    if (parsed.error().empty()) fail("a refusal without a message");
    return 0;
  }
  // The fallback of a list without items of its own once read the items of its folders again.
  const auto counts = qv::transfer::count_items(*parsed);
  if (counts.links + counts.folders > dt_tags(html)) fail("more items than DT tags: an item read twice");

  const auto imported = kept(*parsed);
  const std::string written = qv::transfer::generate_bookmark_html(to_tree(imported));
  auto again = qv::transfer::parse_bookmark_html(written, trace);
  if (!again) fail("a written file does not read back", again.error());
  std::string where;
  if (!same_shape(imported, *again, where)) fail("a written file reads back different", where);
  // Once read back, a tree is written and read without any change at all.
  const std::string second = qv::transfer::generate_bookmark_html(to_tree(*again));
  auto third = qv::transfer::parse_bookmark_html(second, trace);
  if (!third) fail("a written file does not read back", third.error());
  if (qv::transfer::generate_bookmark_html(to_tree(*third)) != second)
    fail("a second write and read changes the tree");
  return 0;
}
