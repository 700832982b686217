#include "app/transfer/html_prescan.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <gumbo.h>

#include "app/transfer/html5_tree.h"

namespace quorvelline::transfer {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// The tree builder's implied html, head and body elements, in the bound from above.
constexpr std::size_t kImpliedOpen = 3;
// The body's depth in the parser's tree, html being 1: the depth counted from below starts there.
constexpr std::size_t kBodyDepth = 2;
// Once the scan can no longer tell how the parser reads the rest (in a template or a select, after
// a frameset that may replace the body, or where it cannot tell which element is current), every
// later start tag counts as this many elements and nothing closes: a start tag makes at most three
// (a table cell's implied body and row), and re-created formatting elements stand in for elements
// already counted.
constexpr std::size_t kUncertainWeight = 3;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <std::size_t N>
bool in(std::string_view name, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), name) != std::end(set);
}

// Foreign elements go by their name behind the namespace and a blank, which no tag name holds: no
// rule for an HTML name ever matches them.
constexpr std::string_view kSvg = "svg ";
constexpr std::string_view kMath = "math ";

constexpr std::string_view kVoid[] = {"area", "base",  "basefont", "bgsound", "br",     "embed",
                                      "hr",   "img",   "image",    "input",   "keygen", "link",
                                      "meta", "param", "source",   "track",   "wbr"};
constexpr std::string_view kFormatting[] = {"a", "b",     "big",    "code",   "em", "font", "i",
                                            "s", "small", "strike", "strong", "tt", "u",    "nobr"};
// Start tags of the names the parsing rules handle, before which the parser surely opens copies of
// the formatting elements it closed. Before any name they do not handle it does too.
constexpr std::string_view kReopens[] = {
    "a",      "b",   "big",    "code", "em",   "font", "i",     "s",      "small",   "strike",
    "strong", "tt",  "u",      "nobr", "area", "br",   "embed", "img",    "image",   "input",
    "keygen", "wbr", "button", "xmp",  "svg",  "math", "ruby",  "applet", "marquee", "object"};
// Start tags before which some versions of the rules open copies of the closed formatting elements,
// and others do not.
constexpr std::string_view kMayReopen[] = {"option",  "optgroup", "noscript", "rb",     "rtc",     "menuitem",
                                           "isindex", "main",     "search",   "dialog", "details", "summary"};
// Start tags that close an open p in some versions of the rules, or only sometimes.
constexpr std::string_view kMayCloseP[] = {"xmp",    "form",   "main",      "details", "summary",
                                           "dialog", "search", "plaintext", "isindex", "table"};
// Names some version of the rules handles in the body, besides the special ones and those above.
constexpr std::string_view kHandled[] = {
    "nobr",   "ruby",     "rb",       "rtc",    "rp",     "rt",    "math",   "svg",   "option",    "optgroup",
    "select", "menuitem", "noscript", "search", "dialog", "param", "source", "track", "plaintext", "script"};
// Start tags that close an open p first. Only names every version of the parsing rules agrees on:
// one more here than in the parser would close a p the parser keeps.
constexpr std::string_view kClosesP[] = {
    "address",  "article",    "aside",   "blockquote", "center", "dir",    "div",  "dl",
    "fieldset", "figcaption", "figure",  "footer",     "header", "hgroup", "menu", "nav",
    "ol",       "p",          "section", "ul",         "h1",     "h2",     "h3",   "h4",
    "h5",       "h6",         "pre",     "listing",    "li",     "dd",     "dt",   "hr"};
// End tags that close their element, and every element above it, when it is in scope.
constexpr std::string_view kBlockEnd[] = {"address", "article", "aside",    "blockquote", "center", "dir",
                                          "div",     "dl",      "fieldset", "figcaption", "figure", "footer",
                                          "header",  "hgroup",  "menu",     "nav",        "ol",     "section",
                                          "ul",      "pre",     "listing",  "button"};
// Names every version of the rules counts as special: the parser's searches stop at them.
constexpr std::string_view kSurelySpecial[] = {"address", "blockquote", "button", "center",   "dd",   "dir",
                                               "div",     "dl",         "dt",     "fieldset", "form", "h1",
                                               "h2",      "h3",         "h4",     "h5",       "h6",   "li",
                                               "listing", "menu",       "ol",     "p",        "pre",  "ul"};
// Every name any version counts as special: a search that must stop no later than the parser's
// stops at any of these.
constexpr std::string_view kMaybeSpecial[] = {
    "address",    "applet",     "area",     "article",  "aside",    "base",     "basefont", "bgsound",
    "blockquote", "body",       "br",       "button",   "caption",  "center",   "col",      "colgroup",
    "dd",         "details",    "dialog",   "dir",      "div",      "dl",       "dt",       "embed",
    "fieldset",   "figcaption", "figure",   "footer",   "form",     "frame",    "frameset", "h1",
    "h2",         "h3",         "h4",       "h5",       "h6",       "head",     "header",   "hgroup",
    "hr",         "html",       "iframe",   "img",      "image",    "input",    "isindex",  "keygen",
    "li",         "link",       "listing",  "main",     "marquee",  "menu",     "menuitem", "meta",
    "nav",        "noembed",    "noframes", "noscript", "object",   "ol",       "p",        "param",
    "plaintext",  "pre",        "script",   "search",   "section",  "select",   "source",   "style",
    "summary",    "table",      "tbody",    "td",       "template", "textarea", "tfoot",    "th",
    "thead",      "title",      "tr",       "track",    "ul",       "wbr",      "xmp"};
// The default scope: a search for an element "in scope" ends at these, and at the foreign elements
// below, which are special too.
constexpr std::string_view kScope[] = {"applet", "caption", "html",   "table",   "td",
                                       "th",     "marquee", "object", "template"};
// Foreign elements whose start tags and text the HTML rules read: MathML's text elements (which
// leave two start tags to the foreign rules), and SVG's foreignObject, desc and title. MathML's
// annotation-xml does too when its encoding attribute says HTML.
constexpr std::string_view kTextPoints[] = {"math mi", "math mo", "math mn", "math ms", "math mtext"};
constexpr std::string_view kHtmlPoints[] = {"svg foreignobject", "svg desc", "svg title"};
// Elements the table rules place: a cell's row and row group are implied, and what a table may not
// hold goes before it, beside it in the tree. They are left out of the depth counted from below.
constexpr std::string_view kTableParts[] = {"table", "tbody", "thead",   "tfoot",   "tr",
                                            "td",    "th",    "caption", "colgroup"};
constexpr std::string_view kSections[] = {"tbody", "thead", "tfoot"};
// Elements that put a marker on the list of formatting elements: copies stop there.
constexpr std::string_view kMarkers[] = {"applet", "marquee", "object", "td", "th", "caption", "template"};
// Start tags that end foreign content.
constexpr std::string_view kBreakout[] = {
    "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
    "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
    "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
    "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};
constexpr std::string_view kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
// Closed by "generate implied end tags" in every version of the rules.
constexpr std::string_view kImpliedEnd[] = {"dd", "dt", "li", "option", "optgroup", "p", "rp", "rt"};
// Elements whose text the tokenizer reads raw up to their end tag.
constexpr std::string_view kRawText[] = {"title",  "textarea", "style",   "xmp",
                                         "iframe", "noembed",  "noframes"};
// Start tags that tell the parser the document is no frameset: one of them in the body makes a
// later frameset start tag one it ignores.
constexpr std::string_view kNoFrameset[] = {
    "pre", "listing", "li",  "dd",     "dt",  "button", "applet",   "marquee", "object", "table", "area",
    "br",  "embed",   "img", "keygen", "wbr", "hr",     "textarea", "xmp",     "iframe", "image"};

enum Kind : std::uint32_t {
  kFormattingKind = 1 << 0,
  kSurelySpecialKind = 1 << 1,
  kMaybeSpecialKind = 1 << 2,
  kScopeKind = 1 << 3,
  kTablePartKind = 1 << 4,
  kMarkerKind = 1 << 5,
  kForeignKind = 1 << 6,
  kHtmlPointKind = 1 << 7,
  kTextPointKind = 1 << 8,
  kImpliedEndKind = 1 << 9,
  // An HTML name the parser here does not know. It takes any end tag of such a name for the end of
  // any element of such a name.
  kUnknownKind = 1 << 10,
  // Membership of the sets above, looked up once per tag.
  kVoidKind = 1 << 11,
  kReopensKind = 1 << 12,
  kMayReopenKind = 1 << 13,
  kMayClosePKind = 1 << 14,
  kHandledKind = 1 << 15,
  kClosesPKind = 1 << 16,
  kBlockEndKind = 1 << 17,
  kHeadingKind = 1 << 18,
  kRawTextKind = 1 << 19,
  kNoFramesetKind = 1 << 20,
  kBreakoutKind = 1 << 21,
  kSectionKind = 1 << 22,
};

bool unknown_to_parser(std::string_view name) {
  return gumbo_tag_enum(std::string(name).c_str()) == GUMBO_TAG_UNKNOWN;
}

bool is_foreign_name(std::string_view name) { return name.rfind(kSvg, 0) == 0 || name.rfind(kMath, 0) == 0; }

std::uint32_t kind_of(std::string_view name) {
  static const std::unordered_map<std::string_view, std::uint32_t> kinds = [] {
    std::unordered_map<std::string_view, std::uint32_t> k;
    auto add = [&k](const auto& set, std::uint32_t bit) {
      for (std::string_view n : set) k[n] |= bit;
    };
    add(kFormatting, kFormattingKind);
    add(kSurelySpecial, kSurelySpecialKind);
    add(kMaybeSpecial, kMaybeSpecialKind);
    add(kScope, kScopeKind);
    add(kTableParts, kTablePartKind);
    add(kMarkers, kMarkerKind);
    add(kImpliedEnd, kImpliedEndKind);
    add(kVoid, kVoidKind);
    add(kReopens, kReopensKind);
    add(kMayReopen, kMayReopenKind);
    add(kMayCloseP, kMayClosePKind);
    add(kHandled, kHandledKind);
    add(kClosesP, kClosesPKind);
    add(kBlockEnd, kBlockEndKind);
    add(kHeadings, kHeadingKind);
    add(kRawText, kRawTextKind);
    add(kNoFrameset, kNoFramesetKind);
    add(kBreakout, kBreakoutKind);
    add(kSections, kSectionKind);
    add(kTextPoints, kTextPointKind | kScopeKind | kMaybeSpecialKind);
    add(kHtmlPoints, kHtmlPointKind | kScopeKind | kMaybeSpecialKind);
    k["math annotation-xml"] |= kScopeKind | kMaybeSpecialKind;
    for (auto& [n, kind] : k) {
      if (is_foreign_name(n)) {
        kind |= kForeignKind;
      } else if (unknown_to_parser(n)) {
        kind |= kUnknownKind;
      }
    }
    return k;
  }();
  if (auto it = kinds.find(name); it != kinds.end()) return it->second;
  if (is_foreign_name(name)) return kForeignKind;
  return unknown_to_parser(name) ? std::uint32_t{kUnknownKind} : 0;
}

bool has(std::uint32_t kind, std::uint32_t k) { return (kind & k) != 0; }

struct Open {
  std::string name;
  std::uint32_t kind = 0;
  // False once the parser may have closed it although this scan keeps it: such an entry still
  // counts towards the bound from above but never towards the depth counted from below, and is
  // never the reason for closing others.
  bool sure = true;
  // Whether the element adds a level to the tree below it as far as the depth counted from below
  // goes: not for the table's parts, nor for elements only some versions of the rules open.
  bool counted = true;
  // A formatting element on the parser's list of active formatting elements, as far as the scan
  // can tell: the parser opens copies of only these once they are closed.
  bool listed = false;
  // A listed formatting element the parser has surely taken off its stack, and not re-opened since.
  bool closed = false;
  // A formatting element's attributes as written, hashed: the same text makes identical elements.
  std::size_t attributes = 0;
  // A formatting element of which the parser may hold a copy that this scan does not follow,
  // somewhere above it: the parser made one or may make one, or ran its adoption agency on it.
  bool unseen_copy = false;
  // The element the adoption agency ran on, off the stack after it unless it may leave a copy open
  // around the elements above it.
  bool adopted = false;
  bool copy_may_stay = false;

  bool is(std::uint32_t k) const { return (kind & k) != 0; }
};

// The depth counted from below, below and at one entry of the stack. An end tag of a formatting
// element may move the first special element above it (and all it holds) up beside it, out of the
// formatting element and the elements in between: those levels are lost to everything above that
// special element, though the elements in between keep their own depth. `at_risk` counts such
// levels, formatting elements and what lies above the lowest one, since the last special one.
struct Counted {
  std::size_t safe = 0;
  std::size_t at_risk = 0;
  bool formatting_below = false;
};

// Where the parser's search down its stack for an element ends: the lowest entry it may close
// through (none when it surely finds none), and whether the scan is sure of it.
struct Search {
  std::size_t at = kNone;
  bool sure = true;
};

// How the parser reads a token while tables are open, from the nearest table part on its stack.
enum class TableMode { None, Table, Section, Row, Cell, Caption, ColumnGroup, Unknown };

// How text opens copies of closed formatting elements where it stands.
enum class TextCopies { Always, NotForBlanks, Never, Unknown };

class Scanner {
 public:
  Scanner(std::string_view html, const HtmlLimits& limits)
      : s_(html),
        limits_(limits),
        max_work_(limits.max_work_base + limits.max_work_per_byte * html.size()),
        max_copies_(parser_memory_budget(html.size()) / std::max<std::uint64_t>(limits.bytes_per_copy, 1)) {}

  HtmlCost run() {
    cost_.depth = kBodyDepth;
    cost_.nesting_bound = kImpliedOpen;
    while (i_ < s_.size() && !cost_.over_limit) {
      if (uncertain_) {
        scan_uncertain();
        break;
      }
      token_start_ = i_;
      const std::size_t lt = s_.find('<', i_);
      const std::size_t text_end = lt == std::string_view::npos ? s_.size() : lt;
      text(text_end - i_);
      if (uncertain_) continue;
      i_ = text_end;
      if (lt == std::string_view::npos) break;
      token_start_ = i_;
      markup();
    }
    return cost_;
  }

 private:
  std::size_t open_count() const { return kImpliedOpen + stack_.size(); }

  void note_open() {
    cost_.nesting_bound = std::max(cost_.nesting_bound, open_count());
    note_depth();
  }
  // The depth counted from below, brought up to the stack as it stands.
  void note_depth() {
    if (counted_.size() < stack_.size()) counted_.resize(stack_.size());
    for (std::size_t j = std::min(stale_, stack_.size()); j < stack_.size(); ++j) {
      Counted c = j > 0 ? counted_[j - 1] : Counted{};
      const Open& e = stack_[j];
      if (!e.closed) {
        if (c.formatting_below && e.is(kMaybeSpecialKind)) c.at_risk = 0;
        if (e.sure && e.counted) {
          if (e.is(kFormattingKind) || (c.formatting_below && !e.is(kSurelySpecialKind)))
            ++c.at_risk;
          else
            ++c.safe;
        }
      }
      // A closed one too: the parser may open a copy of it on top at any time.
      if (e.is(kFormattingKind)) c.formatting_below = true;
      counted_[j] = c;
      cost_.depth = std::max(cost_.depth, kBodyDepth + c.safe + c.at_risk);
    }
    stale_ = stack_.size();
    if (cost_.depth > limits_.max_depth) cost_.over_limit = true;
  }
  void changed_at(std::size_t j) { stale_ = std::min(stale_, j); }

  void add_work(std::uint64_t w) {
    cost_.work += w;
    if (cost_.work > max_work_) cost_.over_limit = true;
  }
  void add_copies(std::uint64_t n) {
    cost_.copies += n;
    if (cost_.copies > max_copies_) cost_.over_limit = true;
  }
  void count_tag(std::size_t attributes) {
    ++cost_.tags;
    cost_.max_attributes = std::max(cost_.max_attributes, attributes);
    if (cost_.tags > limits_.max_tags || attributes > limits_.max_attributes) cost_.over_limit = true;
    // The parser compares each attribute name with the tag's earlier ones, and its tree building
    // searches the stack of open elements for most tags.
    add_work(open_count() + static_cast<std::uint64_t>(attributes) * attributes / 2);
  }

  // While a formatting element may be open, the parser looks for it on the stack at every character.
  void text(std::size_t chars) {
    if (chars == 0) return;
    // A NUL is dropped, and so is a newline just after a pre or listing start tag.
    std::string_view run = s_.substr(i_, chars);
    if (i_ == newline_dropped_at_)
      run.remove_prefix(run.rfind("\r\n", 0) == 0 ? 2 : (run[0] == '\n' || run[0] == '\r'));
    // Any character but a blank starts the body, a NUL too (which the body then drops).
    if (!body_started_ && !frameset_mode_ && run.find_first_not_of(" \t\n\f\r") != std::string_view::npos) {
      if (head_noscript_) end_head_noscript();
      body_started_ = true;
    }
    const bool blanks_only =
        run.find_first_not_of(std::string_view(" \t\n\f\r\0", 6)) == std::string_view::npos;
    if (!blanks_only) text_beyond_blanks();
    if (uncertain_) return;
    if (closed_ > 0 && run.find_first_not_of('\0') != std::string_view::npos) {
      const TextCopies copies = text_copies();
      if (copies == TextCopies::Always || (copies != TextCopies::Never && !blanks_only))
        reopen();
      else if (copies == TextCopies::Unknown)
        forget_closed();
    }
    if (formatting_open_ > 0) add_work(static_cast<std::uint64_t>(chars) * open_count());
  }

  // What text other than blanks ends where the parser stands.
  void text_beyond_blanks() {
    if (frameset_mode_) return;
    frameset_ok_ = false;
    // Text ends a column group.
    if (open_table_parts_ > 0 && table_mode() == TableMode::ColumnGroup && !pop_current_column_group())
      give_up();
  }

  // Whether text opens the copies where it stands: not in foreign content, and not for blanks
  // straight in a table, row group or row. Unknown where the scan cannot tell.
  TextCopies text_copies() const {
    if (frameset_mode_) return TextCopies::Never;
    const std::size_t c = current();
    if (c == kNone) return TextCopies::Always;
    bool foreign = false;
    bool html = false;
    bool table_part = false;
    each_current([&](const Open& e) {
      if (e.is(kForeignKind) && !e.is(kHtmlPointKind | kTextPointKind))
        foreign = true;
      else
        html = true;
      if (e.is(kTablePartKind) && e.name != "td" && e.name != "th" && e.name != "caption") table_part = true;
    });
    if (foreign) return html ? TextCopies::Unknown : TextCopies::Never;
    switch (table_mode()) {
      case TableMode::Table:
      case TableMode::Section:
      case TableMode::Row:
      case TableMode::ColumnGroup:
        // Straight in a table part, blanks make no copies. Above one, the rules say they do, but
        // some parsers read them as the table's text all the same.
        return table_part && stack_[c].sure ? TextCopies::NotForBlanks : TextCopies::Unknown;
      case TableMode::Unknown:
        return TextCopies::Unknown;
      default:
        return TextCopies::Always;
    }
  }

  char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  void markup() {
    const char c = at(i_ + 1);
    if (c == '!') {
      if (s_.substr(i_ + 2, 2) == "--") {
        i_ = comment_end(i_ + 4);
      } else if (s_.substr(i_ + 2, 7) == "[CDATA[" && open_foreign_ > 0) {
        // Text in foreign content, a bogus comment elsewhere.
        const Space space = current_space();
        if (space == Space::Unknown) return give_up();
        if (space == Space::Foreign) {
          const std::size_t end = s_.find("]]>", i_ + 9);
          i_ = end == std::string_view::npos ? s_.size() : end + 3;
        } else {
          skip_past('>', i_ + 2);
        }
      } else {
        skip_past('>', i_ + 2);  // doctype or a bogus comment
      }
    } else if (c == '/') {
      const char d = at(i_ + 2);
      if (is_alpha(d)) {
        std::string name;
        std::size_t attributes = 0;
        if (!read_tag(i_ + 2, name, attributes)) return;
        count_tag(attributes);
        end_tag(name);
      } else if (d == '>') {
        i_ += 3;
      } else if (i_ + 2 >= s_.size()) {
        i_ = s_.size();
      } else {
        skip_past('>', i_ + 2);
      }
    } else if (c == '?') {
      skip_past('>', i_ + 2);
    } else if (is_alpha(c)) {
      const std::size_t from = i_ + 1;
      std::string name;
      std::size_t attributes = 0;
      if (!read_tag(from, name, attributes)) return;
      count_tag(attributes);
      start_tag(name, attributes_written(from + name.size(), i_ - 1));
    } else {
      text(1);
      ++i_;
    }
  }

  // The hashed text of a tag's attributes, between its name and its '>'.
  std::size_t attributes_written(std::size_t from, std::size_t to) const {
    while (from < to && (is_ws(s_[from]) || s_[from] == '/')) ++from;
    while (to > from && (is_ws(s_[to - 1]) || s_[to - 1] == '/')) --to;
    return std::hash<std::string_view>{}(s_.substr(from, to - from));
  }

  void skip_past(char c, std::size_t from) {
    const std::size_t k = s_.find(c, from);
    i_ = k == std::string_view::npos ? s_.size() : k + 1;
  }

  // From just after "<!--"; a comment the input cuts off runs to its end.
  std::size_t comment_end(std::size_t p) const {
    const std::size_t k = html_comment_end(s_, p);
    return k == std::string_view::npos ? s_.size() : k;
  }

  // A tag from its name's first character to its '>'. False at the end of the input, where the
  // tokenizer drops an unfinished tag. Notes the names of its attributes and whether it closes
  // itself ("/>").
  bool read_tag(std::size_t p, std::string& name, std::size_t& attributes) {
    const std::size_t n = s_.size();
    attribute_names_.clear();
    self_closing_ = false;
    while (p < n && !is_ws(s_[p]) && s_[p] != '/' && s_[p] != '>') name += lower(s_[p++]);
    for (;;) {
      bool slash = false;
      while (p < n && (is_ws(s_[p]) || s_[p] == '/')) slash = s_[p++] == '/';
      if (p >= n) break;
      if (s_[p] == '>') {
        self_closing_ = slash;
        i_ = p + 1;
        return true;
      }
      ++attributes;
      const std::size_t name_from = p;
      ++p;  // a name may start with any character, '=' included
      while (p < n && !is_ws(s_[p]) && s_[p] != '/' && s_[p] != '>' && s_[p] != '=') ++p;
      attribute_names_.push_back(s_.substr(name_from, p - name_from));
      while (p < n && is_ws(s_[p])) ++p;
      if (p >= n || s_[p] != '=') continue;
      ++p;
      while (p < n && is_ws(s_[p])) ++p;
      if (p >= n) break;
      if (s_[p] == '"' || s_[p] == '\'') {
        const std::size_t close = s_.find(s_[p], p + 1);
        if (close == std::string_view::npos) break;
        p = close + 1;
      } else if (s_[p] == '>') {
        i_ = p + 1;
        return true;
      } else {
        while (p < n && !is_ws(s_[p]) && s_[p] != '>') ++p;
      }
    }
    i_ = n;
    return false;
  }

  bool has_attribute(std::string_view wanted) const {
    return std::any_of(attribute_names_.begin(), attribute_names_.end(), [wanted](std::string_view a) {
      if (a.size() != wanted.size()) return false;
      for (std::size_t j = 0; j < a.size(); ++j) {
        if (lower(a[j]) != wanted[j]) return false;
      }
      return true;
    });
  }

  // Whether "</name" followed by a blank, '/' or '>' starts at k.
  bool end_tag_at(std::size_t k, std::string_view name) const {
    if (at(k) != '<' || at(k + 1) != '/') return false;
    for (std::size_t j = 0; j < name.size(); ++j) {
      if (lower(at(k + 2 + j)) != name[j]) return false;
    }
    const char d = at(k + 2 + name.size());
    return is_ws(d) || d == '/' || d == '>';
  }

  // Skips the content of an element whose text the tokenizer reads raw, and its end tag.
  void raw_content(std::string_view name) {
    std::size_t p = i_;
    for (;;) {
      const std::size_t k = s_.find("</", p);
      if (k == std::string_view::npos) {
        i_ = s_.size();
        return;
      }
      if (end_tag_at(k, name)) {
        finish_end_tag(k);
        return;
      }
      p = k + 2;
    }
  }

  void finish_end_tag(std::size_t k) {
    std::string ignored;
    std::size_t attributes = 0;
    if (read_tag(k + 2, ignored, attributes)) count_tag(attributes);
  }

  bool script_word_at(std::size_t k) const {
    static constexpr std::string_view kScript = "script";
    for (std::size_t j = 0; j < kScript.size(); ++j) {
      if (lower(at(k + j)) != kScript[j]) return false;
    }
    const char d = at(k + kScript.size());
    return is_ws(d) || d == '/' || d == '>';
  }

  // A script's content ends at "</script" unless an escaped "<!--" ... "-->" section holds a
  // "<script", inside which it ends the inner one instead.
  void script_content() {
    enum { Data, Esc, EscDash, EscDashDash, DoubleEsc, DoubleEscDash, DoubleEscDashDash } state = Data;
    std::size_t p = i_;
    const std::size_t n = s_.size();
    while (p < n) {
      const char c = s_[p];
      switch (state) {
        case Data:
          if (c == '<') {
            if (end_tag_at(p, "script")) return finish_end_tag(p);
            if (s_.substr(p + 1, 3) == "!--") {
              state = EscDashDash;
              p += 4;
              continue;
            }
          }
          break;
        case Esc:
        case EscDash:
        case EscDashDash:
          if (c == '-') {
            state = state == Esc ? EscDash : EscDashDash;
          } else if (c == '<') {
            if (end_tag_at(p, "script")) return finish_end_tag(p);
            if (script_word_at(p + 1)) {
              state = DoubleEsc;
              p += 7;  // "<script" and the character after it
              continue;
            }
            state = Esc;
          } else if (c == '>' && state == EscDashDash) {
            state = Data;
          } else {
            state = Esc;
          }
          break;
        case DoubleEsc:
        case DoubleEscDash:
        case DoubleEscDashDash:
          if (c == '-') {
            state = state == DoubleEsc ? DoubleEscDash : DoubleEscDashDash;
          } else if (c == '<') {
            if (at(p + 1) == '/' && script_word_at(p + 2)) {
              state = Esc;
              p += 9;  // "</script" and the character after it
              continue;
            }
            state = DoubleEsc;
          } else if (c == '>' && state == DoubleEscDashDash) {
            state = Data;
          } else {
            state = DoubleEsc;
          }
          break;
      }
      ++p;
    }
    i_ = n;
  }

  // Raw text, script data or plaintext after a start tag the HTML rules read: the element opens
  // and, but for plaintext, closes again at its end tag.
  void read_raw(std::string_view name, bool counted = true) {
    push(name, true, 0, counted);
    if (name == "plaintext") {
      text(s_.size() - i_);
      i_ = s_.size();
      return;
    }
    if (name == "script") {
      script_content();
    } else {
      raw_content(name);
    }
    pop();
  }

  // ---- the stack ----

  // Open elements of the few names whose presence the scan asks about.
  std::size_t* counter(std::string_view name) {
    if (name == "p") return &open_p_;
    if (name == "a") return &open_a_;
    if (name == "button") return &open_button_;
    return nullptr;
  }
  void push(std::string_view name, bool sure = true, std::size_t attributes = 0, bool counted = true) {
    push_kind(name, kind_of(name), sure, attributes, counted);
  }
  void push_kind(std::string_view name, std::uint32_t kind, bool sure, std::size_t attributes, bool counted) {
    const bool formatting = (kind & kFormattingKind) != 0;
    if (formatting) ++formatting_open_;
    if (std::size_t* c = counter(name)) ++*c;
    if ((kind & kForeignKind) != 0) ++open_foreign_;
    if ((kind & kTablePartKind) != 0) ++open_table_parts_;
    if ((kind & kMarkerKind) != 0) ++open_markers_;
    counted = counted && (kind & kTablePartKind) == 0;
    stack_.push_back(Open{std::string(name), kind, sure, counted, formatting, false, attributes});
    changed_at(stack_.size() - 1);
    note_open();
    if (formatting && stack_.back().name != "a") drop_earliest_of_four();
  }

  // The parser lists at most three identical formatting elements: a fourth drops the earliest from
  // its list. Elements written alike are surely identical. Ones written differently may be too
  // (other quotes, another order) and stay listed here: only such markup makes the scan count
  // copies the parser does not make.
  void drop_earliest_of_four() {
    const Open& added = stack_.back();
    std::size_t same = 0;
    std::size_t earliest = 0;
    for (std::size_t j = stack_.size() - 1; j-- > 0;) {
      const Open& e = stack_[j];
      if (e.listed && e.attributes == added.attributes && e.name == added.name) {
        ++same;
        earliest = j;
      }
    }
    if (same >= 3) unlist(earliest, true);
  }

  // No copy of it is counted again. The entry stays for the bound from above. Unless the parser
  // surely dropped it from its list, it may still make copies of it.
  void unlist(std::size_t k, bool dropped = false) {
    Open& e = stack_[k];
    if (e.closed) {
      --closed_;
      changed_at(k);
    }
    e.closed = false;
    if (e.listed && !dropped) e.unseen_copy = true;
    e.listed = false;
    unsure(k);
  }
  void unsure(std::size_t k) {
    if (!stack_[k].sure) return;
    stack_[k].sure = false;
    changed_at(k);
    // A marker element the parser may have closed may have taken what was listed after it along.
    if (!stack_[k].closed && stack_[k].is(kMarkerKind)) {
      for (std::size_t j = k + 1; j < stack_.size(); ++j) {
        if (stack_[j].listed) unlist(j);
      }
    }
  }
  void pop() { erase(stack_.size() - 1); }
  void erase(std::size_t k) {
    const Open& e = stack_[k];
    if (e.is(kFormattingKind)) --formatting_open_;
    if (e.closed) --closed_;
    if (e.is(kForeignKind)) --open_foreign_;
    if (e.is(kTablePartKind)) --open_table_parts_;
    if (e.is(kMarkerKind)) --open_markers_;
    if (std::size_t* c = counter(e.name)) --*c;
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(k));
    changed_at(k);
  }

  // The topmost entry the parser still holds open: closed entries are off its stack.
  std::size_t current() const {
    for (std::size_t j = stack_.size(); j-- > 0;) {
      if (!stack_[j].closed) return j;
    }
    return kNone;
  }
  // The entries that may be the parser's current node: the current entry and, while it and those
  // below are unsure, down to the nearest sure one.
  template <typename Visit>
  void each_current(Visit visit) const {
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (e.closed) continue;
      visit(e);
      if (e.sure) return;
    }
  }
  template <typename Visit>
  void each_current_index(Visit visit) {
    for (std::size_t j = stack_.size(); j-- > 0;) {
      if (stack_[j].closed) continue;
      const bool sure = stack_[j].sure;
      visit(j);
      if (sure) return;
    }
  }

  // Closes the entry at index j and everything above it, as the parser does when it pops elements
  // until one is gone. Formatting elements among them stay: the parser keeps them on its list of
  // active formatting elements and opens copies of them at the next text or tag. `clears` says
  // whether the parser then clears its list up to the last marker: what was listed after the
  // topmost marker element closed goes with it. Markers of other marker elements closed stay in the
  // list, and no copy is made of what was listed before the latest of them.
  void close_from(std::size_t j, bool clears = false) {
    const std::size_t cleared = clears ? 1 : 0;
    std::size_t markers = 0;
    // With a marker element among them that the parser may have closed before, which markers it
    // clears now is not known: nothing kept is copied again.
    bool unsure_marker = false;
    for (std::size_t k = j; k < stack_.size(); ++k) {
      const Open& e = stack_[k];
      if (!e.closed && e.is(kMarkerKind) && !e.sure) unsure_marker = true;
    }
    std::vector<Open> kept;
    // An element the parser no longer lists is gone once closed; one that stands for copies the
    // parser may list stays.
    auto stays = [](const Open& e) { return e.listed || e.unseen_copy; };
    while (stack_.size() > j) {
      Open& e = stack_.back();
      const bool marker = !e.closed && e.is(kMarkerKind);
      if (e.is(kFormattingKind) && markers >= cleared && stays(e)) {
        kept.push_back(std::move(e));
        stack_.pop_back();
        changed_at(stack_.size());
        Open& k = kept.back();
        k.sure = false;
        const bool blocked = markers > cleared || unsure_marker;
        if (blocked && k.listed) {
          if (k.closed) --closed_;
          k.closed = false;
          k.listed = false;
          k.unseen_copy = true;
        } else if (k.listed && !k.closed) {
          ++closed_;
          k.closed = true;
        }
      } else {
        pop();
      }
      if (marker) ++markers;
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) stack_.push_back(std::move(*it));
    if (markers > cleared) {
      for (std::size_t k = 0; k < j; ++k) {
        if (stack_[k].listed) unlist(k);
      }
    }
  }

  // Text and most start tags make the parser open copies of the formatting elements it closed, on
  // top of its stack. They move there here too, so that what closes the top closes them again.
  // Copies stop at the last marker: entries closed before the highest marker element are left.
  void reopen() {
    if (closed_ == 0) return;
    std::size_t first = stack_.size();
    std::size_t found = 0;
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (!e.closed && e.is(kMarkerKind)) {
        // A marker element the parser may have closed may have cleared what was listed after it.
        if (!e.sure && found > 0) return forget_closed();
        break;
      }
      if (e.closed) {
        ++found;
        first = j;
      }
      if (found == closed_ && open_markers_ == 0) break;
    }
    if (found == 0) return;
    add_copies(found);
    // Only the top of the stack moves: from the lowest closed entry up, where nothing but closed
    // entries and those opened since they were closed lie.
    reopened_.clear();
    std::size_t to = first;
    for (std::size_t j = first; j < stack_.size(); ++j) {
      if (stack_[j].closed) {
        reopened_.push_back(std::move(stack_[j]));
        reopened_.back().closed = false;
      } else {
        if (to != j) stack_[to] = std::move(stack_[j]);
        ++to;
      }
    }
    for (Open& e : reopened_) stack_[to++] = std::move(e);
    closed_ -= found;
    changed_at(first);
  }

  // Where the parser may or may not have opened copies, the scan can no longer tell where they
  // stand: it opens none of them again.
  void forget_closed() {
    for (std::size_t j = stack_.size(); j-- > 0 && closed_ > 0;) {
      const Open& e = stack_[j];
      if (!e.closed && e.is(kMarkerKind)) break;
      if (e.closed) unlist(j);
    }
  }

  // The parser may close the element at index k and everything above it.
  void unsure_from(std::size_t k) {
    for (std::size_t j = k; j < stack_.size(); ++j) unsure(j);
  }

  // The parser's search down its stack for an element `match` names, which ends at one `bound`
  // names: none found when it surely ends first, the element when it surely gets there, otherwise
  // the lowest entry it may reach.
  template <typename Match, typename Bound>
  Search search(Match match, Bound bound) const {
    Search s;
    bool doubt = false;
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (e.closed) continue;
      if (match(e)) {
        s.at = j;
        if (e.sure) {
          s.sure = !doubt;
          return s;
        }
        doubt = true;
      } else if (bound(e)) {
        if (e.sure) break;
        doubt = true;
      }
    }
    s.sure = s.at == kNone;
    return s;
  }
  template <typename Match, typename Bound>
  void close_in_scope(Match match, Bound bound, bool clears = false) {
    const Search s = search(match, bound);
    if (s.at == kNone) return;
    if (s.sure) return close_from(s.at, clears);
    unsure_from(s.at);
  }
  static bool in_scope_bound(const Open& e) { return e.is(kScopeKind); }

  // "Close a p element" when one may be in button scope.
  void close_p_in_button_scope() {
    if (open_p_ == 0) return;
    close_in_scope([](const Open& e) { return e.name == "p"; },
                   [](const Open& e) { return e.is(kScopeKind) || e.name == "button"; });
  }

  // Starting a list item (dt/dd, or li): closes an open one above the nearest special element
  // other than address, div and p.
  template <typename IsItem>
  void close_open_item(IsItem is_item) {
    bool may_close = true;
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (e.closed) continue;
      if (is_item(e.name)) {
        if (e.sure && may_close) return close_from(j);
        unsure_from(j);
        continue;
      }
      if (e.name == "address" || e.name == "div" || e.name == "p") continue;
      if (e.sure && e.is(kSurelySpecialKind)) return;
      // The parser may or may not stop here: nothing below may be closed, only marked.
      if (e.is(kMaybeSpecialKind)) may_close = false;
    }
  }

  // "Generate implied end tags": the elements on top that only need closing close, in every
  // version of the rules those `always` names; those that only some versions close are marked.
  template <typename Always, typename Maybe>
  void close_implied(Always always, Maybe maybe) {
    std::size_t j = stack_.size();
    while (j > 0) {
      const Open& e = stack_[j - 1];
      if (e.closed) {
        --j;
        continue;
      }
      if (always(e)) {
        close_from(j - 1);
        j = std::min(j - 1, stack_.size());
        continue;
      }
      if (maybe(e) || !e.sure) {
        // Possibly closed, and then so may those below it.
        for (std::size_t k = j; k-- > 0;) {
          const Open& b = stack_[k];
          if (b.closed) continue;
          if (!(always(b) || maybe(b) || !b.sure)) break;
          unsure(k);
        }
      }
      return;
    }
  }

  // A new link first ends the link the parser still lists, as the end tag of a link would, and
  // then takes it off the list and the stack: no link, nor copy of one, is left listed since the
  // last marker.
  void end_listed_link() {
    if (open_a_ == 0) return;
    adopt("a");
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (!e.closed && e.is(kMarkerKind)) break;
      if (e.name == "a" && e.adopted && !e.copy_may_stay) erase(j);
    }
  }

  // The parser's adoption agency, for a formatting element's end tag or for the link a new link
  // ends. It takes the last element of the name it lists since the last marker: closed, that one is
  // only dropped from the list; open with nothing special above it, it closes with all above it.
  // Otherwise the parser moves the special elements above it out of it, copies the formatting
  // elements on the way, and closes or drops the rest, which this scan does not follow. A copy it
  // made so may be the element a later end tag of the name takes. False when the parser lists none,
  // or may list none.
  bool adopt(std::string_view name) {
    std::size_t k = kNone;
    std::size_t copy = kNone;  // the lowest entry of the name above k that stands for unseen copies
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (!e.closed && e.is(kMarkerKind)) break;
      if (e.name != name) continue;
      if (e.listed) {
        k = j;
        break;
      }
      if (e.unseen_copy) copy = j;
    }
    if (copy != kNone) {
      // Either may be the one the parser takes.
      moved_out_of(k != kNone ? k : copy);
      return false;
    }
    if (k == kNone) return false;
    if (stack_[k].closed) {
      erase(k);
      return true;
    }
    // Out of scope, the element stays where it is; a new link still takes it off the list and the
    // stack, not out of the tree: here it stays, for the depth of what it holds.
    if (out_of_scope(k)) {
      if (name == "a") unlist(k, true);
      return true;
    }
    if (specials_above(k) == 0 && stack_[k].sure) {
      close_from(k);
      erase(k);
      return true;
    }
    // Where it may be out of scope, it may stay in the tree around what is above it.
    stack_[k].adopted = !out_of_scope(k, false);
    moved_out_of(k);
    return true;
  }

  // Whether an element of the default scope's bounds (a sure one, or any) stands above the entry.
  bool out_of_scope(std::size_t k, bool surely = true) const {
    for (std::size_t j = k + 1; j < stack_.size(); ++j) {
      const Open& e = stack_[j];
      if (!e.closed && (e.sure || !surely) && e.is(kScopeKind)) return true;
    }
    return false;
  }

  std::size_t specials_above(std::size_t k) const {
    std::size_t special = 0;
    for (std::size_t j = k + 1; j < stack_.size(); ++j) {
      if (!stack_[j].closed && stack_[j].is(kMaybeSpecialKind)) ++special;
    }
    return special;
  }

  // The parser runs its adoption of what a formatting element holds, which this scan does not
  // follow: special elements above it stay open, others may not, and formatting elements above it
  // may be dropped from the list.
  // With more than seven special elements above it, the parser leaves a copy of the element open
  // around the highest ones.
  void moved_out_of(std::size_t k) {
    stack_[k].copy_may_stay = stack_[k].copy_may_stay || specials_above(k) > 7;
    for (std::size_t j = k + 1; j < stack_.size(); ++j) {
      if (stack_[j].listed) unlist(j);
      if (!stack_[j].is(kSurelySpecialKind)) unsure(j);
    }
    unlist(k);
    stack_[k].unseen_copy = true;
  }

  // ---- foreign content ----

  enum class Space { Html, Foreign, Unknown };

  // Whether the parser's current node is an HTML element or a foreign one. The current entry may be
  // gone when it is unsure: then it or one below it down to the nearest sure one is current.
  Space current_space() const {
    const std::size_t c = current();
    if (c == kNone) return Space::Html;
    const bool foreign = stack_[c].is(kForeignKind);
    for (std::size_t j = c + 1; j-- > 0;) {
      const Open& e = stack_[j];
      if (e.closed) continue;
      if (e.is(kForeignKind) != foreign) return Space::Unknown;
      if (e.sure) return foreign ? Space::Foreign : Space::Html;
    }
    return foreign ? Space::Unknown : Space::Html;
  }

  enum class Reading { Html, Foreign, BreakOut, Unknown };

  // How the parser reads a start tag where it stands in foreign content.
  Reading foreign_reading(std::string_view name) const {
    switch (current_space()) {
      case Space::Html:
        return Reading::Html;
      case Space::Unknown:
        return Reading::Unknown;
      case Space::Foreign:
        break;
    }
    const Open& e = stack_[current()];
    if (!e.sure) return Reading::Unknown;
    if (e.is(kTextPointKind))
      return name == "mglyph" || name == "malignmark" ? Reading::Foreign : Reading::Html;
    if (e.is(kHtmlPointKind)) return Reading::Html;
    // Whether annotation-xml holds HTML hangs on its encoding attribute, which the scan does not read.
    if (e.name == "math annotation-xml") return name == "svg" ? Reading::Html : Reading::Unknown;
    if (has(kind_of(name), kBreakoutKind)) return Reading::BreakOut;
    if (name == "font" && (has_attribute("color") || has_attribute("face") || has_attribute("size")))
      return Reading::BreakOut;
    return Reading::Foreign;
  }

  void foreign_start(std::string_view name) {
    const std::size_t c = current();
    const bool svg = stack_[c].name.rfind(kSvg, 0) == 0;
    if (self_closing_) return;
    push(std::string(svg ? kSvg : kMath).append(name));
  }

  // A start tag that ends foreign content closes the foreign elements down to an HTML element or
  // one whose content the HTML rules read. False when the scan cannot tell where that is.
  bool break_out() {
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (e.closed) continue;
      if (!e.sure) return false;
      if (!e.is(kForeignKind) || e.is(kHtmlPointKind | kTextPointKind)) break;
      erase(j);
    }
    return true;
  }

  // An end tag in foreign content closes the foreign element of its name, if one is open above the
  // nearest HTML element; otherwise the HTML rules read it. False when the scan cannot tell.
  bool foreign_end(std::string_view name, bool& read_as_html) {
    read_as_html = false;
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (e.closed) continue;
      if (!e.sure) return false;
      if (!e.is(kForeignKind)) {
        read_as_html = true;
        return true;
      }
      const std::string_view local = std::string_view(e.name).substr(e.name.find(' ') + 1);
      if (local == name) {
        for (std::size_t k = stack_.size(); k-- > j;) {
          if (!stack_[k].closed) erase(k);
        }
        return true;
      }
    }
    read_as_html = true;
    return true;
  }

  // ---- tables ----

  // The insertion mode the table rules give, from the nearest table part on the parser's stack.
  TableMode table_mode() const {
    if (open_table_parts_ == 0) return TableMode::None;
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (e.closed || !e.is(kTablePartKind)) continue;
      if (!e.sure) return TableMode::Unknown;
      const std::string& n = e.name;
      if (n == "td" || n == "th") return TableMode::Cell;
      if (n == "caption") return TableMode::Caption;
      if (n == "tr") return TableMode::Row;
      if (n == "table") return TableMode::Table;
      if (n == "colgroup") return TableMode::ColumnGroup;
      return TableMode::Section;
    }
    return TableMode::None;
  }

  // The nearest table on the parser's stack, where the table rules know their mode.
  std::size_t nearest_table() const {
    for (std::size_t j = stack_.size(); j-- > 0;) {
      if (!stack_[j].closed && stack_[j].name == "table") return j;
    }
    return kNone;
  }

  // Once a table closes, the parser works out its mode from the elements left open. Some parsers
  // take a foreign element for the HTML one of its name there.
  void table_closed() {
    static constexpr std::string_view kModeNames[] = {"select",   "td",    "th",      "tr",       "tbody",
                                                      "thead",    "tfoot", "caption", "colgroup", "table",
                                                      "template", "head",  "body",    "frameset", "html"};
    if (open_foreign_ == 0) return;
    for (const Open& e : stack_) {
      if (!e.is(kForeignKind)) continue;
      if (in(std::string_view(e.name).substr(e.name.find(' ') + 1), kModeNames)) return give_up();
    }
  }

  // The first table part at or above the entry. What lies between a table and its parts is off the
  // parser's stack there, or a copy of a formatting element whose place the scan does not know.
  std::size_t next_part(std::size_t from) const {
    for (std::size_t j = from; j < stack_.size(); ++j) {
      if (!stack_[j].closed && stack_[j].is(kTablePartKind)) return j;
    }
    return kNone;
  }

  bool is_sure_part(std::size_t j, std::string_view name) const {
    return j < stack_.size() && !stack_[j].closed && stack_[j].sure && stack_[j].name == name;
  }

  // The column group's mode reads anything but a col by closing the group first.
  bool pop_current_column_group() {
    const std::size_t c = current();
    if (c == kNone || stack_[c].name != "colgroup" || !stack_[c].sure) return false;
    close_from(c);
    return true;
  }

  // A table part's start tag: within a table, the parser closes what stands above the table's part
  // that holds the new one, and opens the implied row group and row; elsewhere it ignores the tag.
  void table_part_start(std::string_view name) {
    const TableMode mode = table_mode();
    if (mode == TableMode::None) return;
    if (mode == TableMode::Unknown) return give_up();
    const std::size_t t = nearest_table();
    if (t == kNone) return give_up();
    const bool clears = mode == TableMode::Cell || mode == TableMode::Caption;
    std::size_t keep = t + 1;  // entries below this one stay
    std::vector<std::string> open;
    if (name == "td" || name == "th" || name == "tr") {
      const std::size_t section = next_part(t + 1);
      const bool has_section = section != kNone && stack_[section].sure && stack_[section].is(kSectionKind);
      if (has_section)
        keep = section + 1;
      else
        open.push_back("tbody");
      if (name != "tr") {
        const std::size_t row = has_section ? next_part(keep) : kNone;
        if (row != kNone && is_sure_part(row, "tr"))
          keep = row + 1;
        else
          open.push_back("tr");
      }
    } else if (name == "col") {
      const std::size_t group = next_part(t + 1);
      if (group != kNone && is_sure_part(group, "colgroup") && mode == TableMode::ColumnGroup) return;
      open.push_back("colgroup");
    }
    if (name != "col") open.emplace_back(name);
    // Closed formatting entries just above the kept ones stay with them.
    std::size_t from = keep;
    while (from < stack_.size() && stack_[from].closed) ++from;
    if (from < stack_.size()) close_from(from, clears);
    for (std::string& part : open) push(std::move(part));
  }

  // A table part's end tag closes that part, and all above it, when the table rules find it; a
  // cell's or caption's closing clears the formatting list to its marker.
  void table_part_end(std::string_view name) {
    const TableMode mode = table_mode();
    if (mode == TableMode::None) return;
    if (mode == TableMode::Unknown) return give_up();
    if (name == "col" || name == "body" || name == "html") return;
    if (mode == TableMode::ColumnGroup) {
      if (!pop_current_column_group()) return give_up();
      if (name == "colgroup") return;
      return table_part_end(name);
    }
    if (name == "colgroup") return;
    const bool clears = mode == TableMode::Cell || mode == TableMode::Caption;
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (e.closed || !e.is(kTablePartKind)) continue;
      if (!e.sure) return give_up();
      if (e.name == name) {
        close_from(j, clears);
        if (name == "table") table_closed();
        return;
      }
      if (e.name == "table") return;
    }
  }

  // ---- start tags ----

  void start_tag(std::string_view name, std::size_t attributes) {
    if (open_foreign_ > 0) {
      switch (foreign_reading(name)) {
        case Reading::Foreign:
          return foreign_start(name);
        case Reading::Unknown:
          return give_up();
        case Reading::BreakOut:
          if (!break_out()) return give_up();
          break;
        case Reading::Html:
          break;
      }
    }
    if (frameset_mode_) return frameset_start(name);
    if (!body_started_ && !head_start(name)) return;
    html_start(name, attributes);
  }

  // Before the body starts, the head takes what belongs in it. False when the tag is done with;
  // true when it starts the body and is read there.
  bool head_start(std::string_view name) {
    if (head_noscript_) {
      // A noscript in the head holds only what the head takes; anything else closes it.
      if (name == "basefont" || name == "bgsound" || name == "link" || name == "meta" || name == "head" ||
          name == "noscript")
        return false;
      if (name == "noframes" || name == "style") {
        read_raw(name);
        return false;
      }
      end_head_noscript();
    }
    if (name == "html" || name == "head" || name == "base" || name == "basefont" || name == "bgsound" ||
        name == "link" || name == "meta")
      return false;
    if (name == "title" || name == "noframes" || name == "style" || name == "script") {
      read_raw(name);
      return false;
    }
    if (name == "menuitem") {
      // Some parsers keep it in the head, others start the body with it.
      give_up();
      return false;
    }
    if (name == "noscript" && !after_head_) {
      // Read without scripting, as any parser that runs none does: markup, not raw text.
      push(name);
      head_noscript_ = true;
      return false;
    }
    if (name == "template") {
      give_up();
      return false;
    }
    body_started_ = true;
    if (name == "body") return false;
    if (name == "frameset") {
      frameset_mode_ = true;
      push(name, true, 0, false);
      return false;
    }
    return true;
  }

  void end_head_noscript() {
    if (const std::size_t c = current(); c != kNone && stack_[c].name == "noscript") erase(c);
    head_noscript_ = false;
  }

  // In a frameset only framesets nest; the rest is ignored, but for noframes' raw text. Nothing is
  // counted from below: no body holds it.
  void frameset_start(std::string_view name) {
    if (name == "noframes") return read_raw(name, false);
    if (name == "frameset" && open_framesets() > 0) push(name, true, 0, false);
  }
  std::size_t open_framesets() const {
    return static_cast<std::size_t>(
        std::count_if(stack_.begin(), stack_.end(), [](const Open& e) { return e.name == "frameset"; }));
  }

  void html_start(std::string_view name, std::size_t attributes) {
    const std::uint32_t kind = kind_of(name);
    if (name == "select" || name == "template") return give_up();
    if (name == "frameset") {
      // While nothing has told it otherwise, the parser takes the body out of the tree for a frameset.
      if (!frameset_ok_) return;
      forget_depth();
      return give_up();
    }
    if (open_table_parts_ > 0) {
      if (has(kind, kTablePartKind) && name != "table") return table_part_start(name);
      if (name == "col") return table_part_start(name);
      const TableMode mode = table_mode();
      if (mode == TableMode::Unknown) return give_up();
      if (mode == TableMode::ColumnGroup && !pop_current_column_group()) return give_up();
      if (name == "table" && mode != TableMode::None && mode != TableMode::Cell &&
          mode != TableMode::Caption) {
        // Straight in a table, a table start tag ends that table first.
        if (const std::size_t t = nearest_table(); t != kNone) {
          close_from(t);
          table_closed();
          if (uncertain_) return;
        }
      }
    } else if (has(kind, kTablePartKind) || name == "col") {
      if (name != "table") return;  // ignored outside a table
    }
    if (has(kind, kNoFramesetKind)) frameset_ok_ = false;
    if (name == "a") end_listed_link();
    // Copies are opened here only where every version of the parsing rules opens them, so that
    // those counted are made; where the parser may open them, the scan's stack holds as many.
    if (closed_ > 0) {
      if (has(kind, kReopensKind) || !has(kind, kMaybeSpecialKind | kHandledKind))
        reopen();
      else if (has(kind, kMayReopenKind))
        forget_closed();
    }
    if (name == "html" || name == "head" || name == "body" || name == "frame") return;
    if (has(kind, kClosesPKind)) {
      if (name == "dt" || name == "dd") {
        close_open_item([](std::string_view n) { return n == "dt" || n == "dd"; });
      } else if (name == "li") {
        close_open_item([](std::string_view n) { return n == "li"; });
      }
      close_p_in_button_scope();
      // A heading directly inside another is closed by the parser, not by this scan.
      if (has(kind, kHeadingKind)) {
        each_current_index([this](std::size_t j) {
          if (stack_[j].is(kHeadingKind)) unsure(j);
        });
      }
    } else if (has(kind, kMayClosePKind) && open_p_ > 0) {
      const Search s = search([](const Open& e) { return e.name == "p"; },
                              [](const Open& e) { return e.is(kScopeKind) || e.name == "button"; });
      if (s.at != kNone) unsure_from(s.at);
    }
    if (has(kind, kVoidKind)) return;
    if (name == "button" && open_button_ > 0) {
      const Search s = search([](const Open& e) { return e.name == "button"; }, in_scope_bound);
      if (s.at != kNone) unsure_from(s.at);
    }
    if (name == "plaintext" || has(kind, kRawTextKind) || name == "script") return read_raw(name);
    if (name == "nobr" && formatting_open_ > 0) {
      // A nobr in scope is ended as by its end tag first.
      const Search s = search([](const Open& e) { return e.name == "nobr"; }, in_scope_bound);
      if (s.at != kNone) {
        html_end("nobr");
        if (closed_ > 0) reopen();
      }
    }
    if (name == "rb" || name == "rtc" || name == "rp" || name == "rt") return ruby_part(name);
    if (name == "option" || name == "optgroup") {
      // An option closes the option it would be in; an optgroup may close an optgroup too.
      if (const std::size_t c = current(); c != kNone && stack_[c].name == "option" && stack_[c].sure) {
        erase(c);
      } else {
        each_current_index([this](std::size_t j) {
          if (stack_[j].name == "option") unsure(j);
        });
      }
      return push(name);
    }
    if (name == "svg" || name == "math") {
      if (!self_closing_) push(std::string(name == "svg" ? kSvg : kMath).append(name));
      return;
    }
    // Some versions of the rules open these, others read them as void or as something else: they
    // count for the bound from above only. A nested form is ignored by the parser.
    const bool some_versions = name == "menuitem" || name == "isindex" || name == "form";
    push_kind(name, kind, !some_versions, attributes, !some_versions);
    // Older versions build an isindex as a form holding a label that holds the input.
    if (name == "isindex") cost_.nesting_bound = std::max(cost_.nesting_bound, open_count() + 1);
    if (name == "pre" || name == "listing") newline_dropped_at_ = i_;
  }

  // rb, rtc, rp and rt close the ruby parts open in a ruby in scope: every version closes rp and
  // rt elements on top, some rb and rtc too.
  void ruby_part(std::string_view name) {
    const Search s = search([](const Open& e) { return e.name == "ruby"; }, in_scope_bound);
    if (s.at != kNone) {
      const bool keep_rtc = name == "rp" || name == "rt";
      auto always = [&](const Open& e) { return s.sure && e.sure && e.is(kImpliedEndKind); };
      auto maybe = [&](const Open& e) {
        return e.is(kImpliedEndKind) || e.name == "rb" || (e.name == "rtc" && !keep_rtc);
      };
      close_implied(always, maybe);
    }
    push(name);
  }

  // ---- end tags ----

  void end_tag(std::string_view name) {
    if (frameset_mode_) {
      if (name == "frameset" && open_framesets() > 0) {
        if (const std::size_t c = current(); c != kNone && stack_[c].name == "frameset") erase(c);
      }
      return;
    }
    if (open_foreign_ > 0) {
      const Space space = current_space();
      if (space == Space::Unknown) return give_up();
      if (space == Space::Foreign) {
        bool read_as_html = false;
        if (!foreign_end(name, read_as_html)) return give_up();
        if (!read_as_html) return;
        // Newer versions of the rules first close the foreign elements for these.
        if (name == "br" || name == "p") {
          for (std::size_t j = stack_.size(); j-- > 0;) {
            const Open& e = stack_[j];
            if (e.closed) continue;
            if (!e.is(kForeignKind)) break;
            unsure(j);
          }
        }
      }
    }
    // A column group ends at any end tag but its own.
    if (open_table_parts_ > 0 && name != "colgroup" && name != "col" &&
        table_mode() == TableMode::ColumnGroup && !pop_current_column_group())
      return give_up();
    if (!body_started_) {
      if (head_noscript_) {
        if (name == "noscript") return end_head_noscript();
        if (name != "br") return;
        end_head_noscript();
      }
      if (name == "head") after_head_ = true;
      if (name != "body" && name != "html" && name != "br") return;
      body_started_ = true;
    }
    html_end(name);
  }

  void html_end(std::string_view name) {
    // The parser reads "</br>" as "<br>".
    if (name == "br") {
      if (closed_ > 0) reopen();
      return;
    }
    if (name == "html" || name == "head" || name == "body") return;
    const std::uint32_t kind = kind_of(name);
    if (has(kind, kTablePartKind) || name == "col") return table_part_end(name);
    auto same = [&name](const Open& e) { return e.name == name; };
    // What an end tag may close as any other end tag does.
    const bool unknown = has(kind, kUnknownKind);
    auto alike = [&name, unknown](const Open& e) {
      return e.name == name || (unknown && e.is(kUnknownKind));
    };
    if (name == "p") {
      close_in_scope(same, [](const Open& e) { return e.is(kScopeKind) || e.name == "button"; });
    } else if (name == "li") {
      close_in_scope(same,
                     [](const Open& e) { return e.is(kScopeKind) || e.name == "ol" || e.name == "ul"; });
    } else if (name == "dd" || name == "dt" || has(kind, kBlockEndKind)) {
      close_in_scope(same, in_scope_bound);
    } else if (has(kind, kHeadingKind)) {
      close_in_scope([](const Open& e) { return e.is(kHeadingKind); }, in_scope_bound);
    } else if (name == "applet" || name == "marquee" || name == "object") {
      // Some parsers look for these in table scope only, past the default scope's other bounds.
      const Search s = search(same, in_scope_bound);
      if (s.at != kNone && s.sure) {
        close_from(s.at, true);
      } else {
        const Search wide = search(same, [](const Open& e) {
          return e.name == "table" || e.name == "html" || e.name == "template";
        });
        if (wide.at != kNone) unsure_from(wide.at);
      }
    } else if (has(kind, kFormattingKind)) {
      formatting_end(name);
    } else if (name == "form") {
      // The form leaves the stack after the elements that only need closing above it.
      const Search s = search(same, [](const Open&) { return false; });
      if (s.at != kNone) unsure_from(s.at);
    } else if (const std::size_t c = current(); c != kNone && stack_[c].name == name && stack_[c].sure) {
      erase(c);
    } else if (c != kNone && alike(stack_[c])) {
      unsure_from(c);
    } else if (has(kind, kMaybeSpecialKind)) {
      // Such an end tag may close its element through special elements above it.
      const Search s = search(alike, [](const Open&) { return false; });
      if (s.at != kNone) unsure_from(s.at);
    } else {
      const Search s = search(alike, [](const Open& e) { return e.is(kSurelySpecialKind); });
      if (s.at != kNone) unsure_from(s.at);
    }
  }

  // The end tag of a formatting element: the adoption agency, or with none of its name listed, the
  // end of an open element of its name as any other end tag.
  void formatting_end(std::string_view name) {
    if (adopt(name)) return;
    const Search s = search([&name](const Open& e) { return e.name == name; },
                            [](const Open& e) { return e.is(kSurelySpecialKind); });
    if (s.at != kNone) unsure_from(s.at);
  }

  // ---- what the scan does not follow ----

  // A frameset may take the body out of the tree with all it holds: nothing counted so far is sure
  // to stay.
  void forget_depth() { cost_.depth = kBodyDepth; }

  // The rest, from the text or tag at hand, is read as below. A frameset start tag anywhere in it
  // may take the body away.
  void give_up() {
    uncertain_ = true;
    i_ = token_start_;
    if (frameset_ok_ && has_frameset_tag(s_.substr(i_))) forget_depth();
  }
  static bool has_frameset_tag(std::string_view rest) {
    static constexpr std::string_view kTag = "<frameset";
    for (std::size_t p = rest.find('<'); p != std::string_view::npos; p = rest.find('<', p + 1)) {
      std::size_t j = 0;
      while (j < kTag.size() && p + j < rest.size() && lower(rest[p + j]) == kTag[j]) ++j;
      if (j == kTag.size()) return true;
    }
    return false;
  }

  // The rest of a document whose tree this scan no longer follows: every '<' followed by a letter
  // may start an element, counts fully and stays open, even inside what reads as an attribute
  // value, a comment or raw text. Tags are still read once, for their attributes. Nothing more is
  // counted from below.
  void scan_uncertain() {
    std::size_t d = open_count();
    std::size_t read_up_to = i_;
    while (i_ < s_.size() && !cost_.over_limit) {
      const std::size_t lt = s_.find('<', i_);
      const std::size_t end = lt == std::string_view::npos ? s_.size() : lt;
      add_work(static_cast<std::uint64_t>(end - i_) * d);
      if (lt == std::string_view::npos) break;
      i_ = lt + 1;
      if (!is_alpha(at(lt + 1))) continue;
      d += kUncertainWeight;
      cost_.nesting_bound = std::max(cost_.nesting_bound, d);
      add_work(d);
      if (++cost_.tags > limits_.max_tags) cost_.over_limit = true;
      if (lt < read_up_to) continue;
      std::string name;
      std::size_t attributes = 0;
      const bool whole = read_tag(lt + 1, name, attributes);
      read_up_to = i_;
      i_ = lt + 1;
      if (!whole) continue;
      cost_.max_attributes = std::max(cost_.max_attributes, attributes);
      if (attributes > limits_.max_attributes) cost_.over_limit = true;
      add_work(static_cast<std::uint64_t>(attributes) * attributes / 2);
    }
  }

  std::string_view s_;
  const HtmlLimits& limits_;
  const std::uint64_t max_work_;
  const std::uint64_t max_copies_;
  std::size_t i_ = 0;
  std::size_t token_start_ = 0;  // where the text or tag at hand starts
  std::vector<Open> stack_;
  std::vector<Counted> counted_;                   // the depth counted from below, at each entry of the stack
  std::size_t stale_ = 0;                          // counted_ holds for the entries below this one
  std::vector<Open> reopened_;                     // reopen()'s scratch, kept to spare an allocation per text
  std::vector<std::string_view> attribute_names_;  // of the last tag read
  bool self_closing_ = false;                      // the last tag read ended in "/>"
  std::size_t open_p_ = 0;
  std::size_t open_a_ = 0;
  std::size_t open_button_ = 0;
  std::size_t open_foreign_ = 0;
  std::size_t open_table_parts_ = 0;
  std::size_t open_markers_ = 0;
  std::size_t formatting_open_ = 0;
  std::size_t closed_ = 0;  // entries marked closed
  bool body_started_ = false;
  bool head_noscript_ = false;  // a noscript is open in the head
  bool after_head_ = false;     // the head's end tag came before the body started
  bool frameset_mode_ = false;  // a frameset took the body's place
  bool frameset_ok_ = true;     // a frameset start tag may still replace the body
  std::size_t newline_dropped_at_ = std::string_view::npos;
  bool uncertain_ = false;
  HtmlCost cost_;
};

}  // namespace

HtmlCost estimate_html_cost(std::string_view html, const HtmlLimits& limits) {
  return Scanner(html, limits).run();
}

std::size_t html_comment_end(std::string_view s, std::size_t p) {
  enum { Start, StartDash, Body, EndDash, End, Bang } state = Start;
  while (p < s.size()) {
    const char c = s[p++];
    switch (state) {
      case Start:
        state = c == '-' ? StartDash : Body;
        if (c == '>') return p;
        break;
      case StartDash:
        state = c == '-' ? End : Body;
        if (c == '>') return p;
        break;
      case Body:
        if (c == '-') state = EndDash;
        break;
      case EndDash:
        state = c == '-' ? End : Body;
        break;
      case End:
        if (c == '>') return p;
        if (c == '!')
          state = Bang;
        else if (c != '-')
          state = Body;
        break;
      case Bang:
        if (c == '>') return p;
        state = c == '-' ? EndDash : Body;
        break;
    }
  }
  return std::string_view::npos;
}

std::optional<std::string> check_html_limits(std::string_view html, const HtmlLimits& limits) {
  const HtmlCost cost = estimate_html_cost(html, limits);
  if (!cost.over_limit) return std::nullopt;
  // Only a depth the parser surely builds is named; any other limit rests on an estimate.
  if (cost.depth > limits.max_depth)
    return fmt::format("Bookmark file nests its elements more than {} levels deep", limits.max_depth);
  return std::string(kTooComplexMessage);
}

}  // namespace quorvelline::transfer
