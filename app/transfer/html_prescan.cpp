#include "app/transfer/html_prescan.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "app/transfer/html5_tree.h"

namespace quorvelline::transfer {

namespace {

// The tree builder's implied html, head and body elements.
constexpr std::size_t kImpliedDepth = 3;
// Once the document may hold what this scan does not follow (foreign content, tables, selects,
// templates, framesets), every later start tag counts as this many elements and nothing closes:
// a start tag makes at most three (a table cell's implied body and row), and re-created formatting
// elements stand in for elements already counted.
constexpr std::size_t kUncertainWeight = 3;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <std::size_t N>
bool in(std::string_view name, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), name) != std::end(set);
}

// Names whose handling this scan does not follow: the scan gives up closing anything after them.
constexpr std::string_view kUncertain[] = {
    "svg",      "math",    "select",  "option",   "optgroup", "template", "frameset",
    "noscript", "table",   "caption", "colgroup", "col",      "tbody",    "thead",
    "tfoot",    "tr",      "td",      "th",       "applet",   "marquee",  "object",
    "nobr",     "isindex", "ruby",    "rb",       "rtc",      "rp",       "rt"};
constexpr std::string_view kVoid[] = {"area", "base",  "basefont", "bgsound", "br",     "embed",
                                      "hr",   "img",   "image",    "input",   "keygen", "link",
                                      "meta", "param", "source",   "track",   "wbr"};
constexpr std::string_view kFormatting[] = {"a", "b",     "big",    "code",   "em", "font", "i",
                                            "s", "small", "strike", "strong", "tt", "u"};
// Start tags of the names the parsing rules handle, before which the parser surely opens copies of
// the formatting elements it closed. Before any name they do not handle it does too.
constexpr std::string_view kReopens[] = {
    "a", "b",    "big", "code",  "em",  "font",  "i",     "s",      "small", "strike", "strong", "tt",
    "u", "area", "br",  "embed", "img", "image", "input", "keygen", "wbr",   "button", "xmp"};
// Start tags that close an open p in some versions of the rules, or only sometimes.
constexpr std::string_view kMayCloseP[] = {"xmp",     "form",   "main",   "details",
                                           "summary", "dialog", "search", "plaintext"};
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
// End tags that first close open dd, dt, li and p elements above them.
constexpr std::string_view kBlockEnd[] = {
    "address", "article", "aside",  "blockquote", "center", "dir", "div", "dl",      "fieldset", "figcaption",
    "figure",  "footer",  "header", "hgroup",     "menu",   "nav", "ol",  "section", "ul",       "pre"};
// The parser's search down its stack for an element to close stops at a "special" element. The
// sure set holds names every version of the rules counts as special: a search that must reach at
// least as far as the parser's stops only at these. The wide set holds every name any version
// counts: a search that must stop no later than the parser's stops at any of these.
constexpr std::string_view kSurelySpecial[] = {"address", "blockquote", "button", "center",   "dd",   "dir",
                                               "div",     "dl",         "dt",     "fieldset", "form", "h1",
                                               "h2",      "h3",         "h4",     "h5",       "h6",   "li",
                                               "listing", "menu",       "ol",     "p",        "pre",  "ul"};
constexpr std::string_view kMaybeSpecial[] = {"address",
                                              "applet",
                                              "area",
                                              "article",
                                              "aside",
                                              "base",
                                              "basefont",
                                              "bgsound",
                                              "blockquote",
                                              "body",
                                              "br",
                                              "button",
                                              "caption",
                                              "center",
                                              "col",
                                              "colgroup",
                                              "dd",
                                              "details",
                                              "dialog",
                                              "dir",
                                              "div",
                                              "dl",
                                              "dt",
                                              "embed",
                                              "fieldset",
                                              "figcaption",
                                              "figure",
                                              "footer",
                                              "form",
                                              "frame",
                                              "frameset",
                                              "h1",
                                              "h2",
                                              "h3",
                                              "h4",
                                              "h5",
                                              "h6",
                                              "head",
                                              "header",
                                              "hgroup",
                                              "hr",
                                              "html",
                                              "iframe",
                                              "img",
                                              "image",
                                              "input",
                                              "isindex",
                                              "keygen",
                                              "li",
                                              "link",
                                              "listing",
                                              "main",
                                              "marquee",
                                              "menu",
                                              "menuitem",
                                              "meta",
                                              "nav",
                                              "noembed",
                                              "noframes",
                                              "noscript",
                                              "object",
                                              "ol",
                                              "p",
                                              "param",
                                              "plaintext",
                                              "pre",
                                              "script",
                                              "search",
                                              "section",
                                              "select",
                                              "source",
                                              "style",
                                              "summary",
                                              "table",
                                              "tbody",
                                              "td",
                                              "template",
                                              "textarea",
                                              "tfoot",
                                              "th",
                                              "thead",
                                              "title",
                                              "tr",
                                              "track",
                                              "ul",
                                              "wbr",
                                              "xmp",
                                              "mi",
                                              "mo",
                                              "mn",
                                              "ms",
                                              "mtext",
                                              "annotation-xml",
                                              "foreignobject",
                                              "desc"};
constexpr std::string_view kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
constexpr std::string_view kImpliedEnd[] = {"dd", "dt", "li", "p"};
// Elements whose text the tokenizer reads raw up to their end tag.
constexpr std::string_view kRawText[] = {"title",  "textarea", "style",   "xmp",
                                         "iframe", "noembed",  "noframes"};

bool is_heading(std::string_view n) { return in(n, kHeadings); }

struct Open {
  std::string name;
  bool formatting = false;
  // False once the parser may have closed it although this scan keeps it: such an entry still
  // counts towards the depth but is never the reason for closing others.
  bool sure = true;
  // A formatting element on the parser's list of active formatting elements, as far as the scan
  // can tell: the parser opens copies of only these once they are closed.
  bool listed = false;
  // A listed formatting element the parser has surely taken off its stack, and not re-opened since.
  bool closed = false;
  // A formatting element's attributes as written, hashed: the same text makes identical elements.
  std::size_t attributes = 0;
};

class Scanner {
 public:
  Scanner(std::string_view html, const HtmlLimits& limits)
      : s_(html),
        limits_(limits),
        max_work_(limits.max_work_base + limits.max_work_per_byte * html.size()),
        max_copies_(parser_memory_budget(html.size()) / std::max<std::uint64_t>(limits.bytes_per_copy, 1)) {}

  HtmlCost run() {
    cost_.depth = kImpliedDepth;
    while (i_ < s_.size() && !cost_.over_limit) {
      if (uncertain_) {
        scan_uncertain();
        break;
      }
      const std::size_t lt = s_.find('<', i_);
      const std::size_t text_end = lt == std::string_view::npos ? s_.size() : lt;
      text(text_end - i_);
      i_ = text_end;
      if (lt == std::string_view::npos) break;
      markup();
    }
    return cost_;
  }

 private:
  std::size_t depth() const { return kImpliedDepth + stack_.size(); }

  void note_depth(std::size_t d) {
    cost_.depth = std::max(cost_.depth, d);
    if (d > limits_.max_depth) cost_.over_limit = true;
  }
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
    add_work(depth() + static_cast<std::uint64_t>(attributes) * attributes / 2);
  }
  // While a formatting element may be open, the parser looks for it on the stack at every character.
  void text(std::size_t chars) {
    if (chars == 0) return;
    // A NUL is dropped, and so is a newline just after a pre or listing start tag; any other
    // character surely makes the parser open its copies.
    std::string_view run = s_.substr(i_, chars);
    if (i_ == newline_dropped_at_)
      run.remove_prefix(run.rfind("\r\n", 0) == 0 ? 2 : (run[0] == '\n' || run[0] == '\r'));
    if (closed_ > 0 && run.find_first_not_of('\0') != std::string_view::npos) reopen();
    if (formatting_open_ > 0) add_work(static_cast<std::uint64_t>(chars) * depth());
  }

  char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  void markup() {
    const char c = at(i_ + 1);
    if (c == '!') {
      if (s_.substr(i_ + 2, 2) == "--") {
        i_ = comment_end(i_ + 4);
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
  // tokenizer drops an unfinished tag.
  bool read_tag(std::size_t p, std::string& name, std::size_t& attributes) {
    const std::size_t n = s_.size();
    while (p < n && !is_ws(s_[p]) && s_[p] != '/' && s_[p] != '>') name += lower(s_[p++]);
    for (;;) {
      while (p < n && (is_ws(s_[p]) || s_[p] == '/')) ++p;
      if (p >= n) break;
      if (s_[p] == '>') {
        i_ = p + 1;
        return true;
      }
      ++attributes;
      ++p;  // a name may start with any character, '=' included
      while (p < n && !is_ws(s_[p]) && s_[p] != '/' && s_[p] != '>' && s_[p] != '=') ++p;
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

  // Open elements of the few names whose presence the scan asks about.
  std::size_t* counter(std::string_view name) {
    if (name == "p") return &open_p_;
    if (name == "a") return &open_a_;
    if (name == "button") return &open_button_;
    return nullptr;
  }
  void push(std::string name, bool sure = true, std::size_t attributes = 0) {
    const bool formatting = in(name, kFormatting);
    if (formatting) ++formatting_open_;
    if (std::size_t* c = counter(name)) ++*c;
    stack_.push_back(Open{std::move(name), formatting, sure, formatting, false, attributes});
    note_depth(depth());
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
    if (same >= 3) unlist(earliest);
  }

  // Off the parser's list: no copy of it is made again. The entry stays for the depth.
  void unlist(std::size_t k) {
    if (stack_[k].closed) --closed_;
    stack_[k].closed = false;
    stack_[k].listed = false;
  }
  void pop() { erase(stack_.size() - 1); }
  void erase(std::size_t k) {
    if (stack_[k].formatting) --formatting_open_;
    if (stack_[k].closed) --closed_;
    if (std::size_t* c = counter(stack_[k].name)) --*c;
    stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(k));
  }
  bool top_is(std::string_view name) const { return !stack_.empty() && stack_.back().name == name; }

  // Closes the entry at index j and everything above it, as the parser does for an element that
  // closes those above it. Formatting elements among them stay: the parser keeps them on its
  // list of active formatting elements and opens copies of them at the next text or tag.
  void close_from(std::size_t j) {
    std::vector<Open> kept;
    while (stack_.size() > j) {
      if (stack_.back().formatting) {
        kept.push_back(std::move(stack_.back()));
        kept.back().sure = false;
        if (kept.back().listed && !kept.back().closed) {
          ++closed_;
          kept.back().closed = true;
        }
        stack_.pop_back();
      } else {
        pop();
      }
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) stack_.push_back(std::move(*it));
  }

  // Text and most start tags make the parser open copies of the formatting elements it closed, on
  // top of its stack. They move there here too, so that what closes the top closes them again.
  // The parser builds a copy of each, so the scan's work here is bounded by the copies it may count.
  void reopen() {
    if (closed_ == 0) return;
    add_copies(closed_);
    // Only the top of the stack moves: from the lowest closed entry up, where nothing but closed
    // entries and those opened since they were closed lie.
    std::size_t first = stack_.size();
    for (std::size_t seen = 0; seen < closed_;) {
      if (stack_[--first].closed) ++seen;
    }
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
    closed_ = 0;
  }

  // A new link first ends the one the parser still lists among its active formatting elements (the
  // last opened, unless its end tag came since). Closed without its end tag and not opened again,
  // that one is only dropped from the list. Open, the parser moves the special elements above it out
  // of it, one per round for up to seven, keeps them open, and closes or replaces the rest; with more
  // above, the link stays in the tree around the higher ones.
  void end_listed_link() {
    if (open_a_ == 0) return;
    auto is_a = [](std::string_view n) { return n == "a"; };
    std::optional<std::size_t> k;
    if (a_listed_) {
      for (std::size_t j = stack_.size(); j-- > 0 && !k;) {
        if (is_a(stack_[j].name)) k = j;
      }
    }
    if (k && !stack_[*k].closed) {
      std::size_t special = 0;
      for (std::size_t j = *k + 1; j < stack_.size(); ++j)
        special += in(stack_[j].name, kMaybeSpecial) ? 1 : 0;
      if (special > 7) k.reset();
    }
    if (!k) {
      if (top_is("a")) {
        pop();
      } else if (auto reached = reachable(is_a, [](std::string_view) { return false; })) {
        unsure_from(*reached);
      }
      return;
    }
    if (!stack_[*k].closed) {
      for (std::size_t j = *k + 1; j < stack_.size(); ++j) {
        if (!in(stack_[j].name, kSurelySpecial)) stack_[j].sure = false;
      }
    }
    erase(*k);
  }

  // The parser may close the element at index k and everything above it.
  void unsure_from(std::size_t k) {
    for (std::size_t j = k; j < stack_.size(); ++j) stack_[j].sure = false;
  }

  // The deepest entry the parser's search for `match` may reach, walking down from the top and
  // stopping at a sure entry that `stops` names; none when nothing matches on the way.
  template <typename Match, typename Stops>
  std::optional<std::size_t> reachable(Match match, Stops stops) const {
    std::optional<std::size_t> found;
    for (std::size_t j = stack_.size(); j-- > 0;) {
      if (match(stack_[j].name))
        found = j;
      else if (stack_[j].sure && stops(stack_[j].name))
        break;
    }
    return found;
  }

  // "Close a p element" when one may be in button scope.
  void close_p_in_button_scope() {
    if (open_p_ == 0) return;
    if (top_is("p")) {
      const bool sure = stack_.back().sure;
      pop();
      if (sure) return;
    }
    auto is_p = [](std::string_view n) { return n == "p"; };
    auto is_button = [](std::string_view n) { return n == "button"; };
    if (auto k = reachable(is_p, is_button)) unsure_from(*k);
  }

  // Starting a list item (dt/dd, or li): closes an open one above the nearest special element
  // other than address, div and p.
  template <typename IsItem>
  void close_open_item(IsItem is_item) {
    bool may_close = true;
    for (std::size_t j = stack_.size(); j-- > 0;) {
      const Open& e = stack_[j];
      if (is_item(e.name)) {
        if (e.sure && may_close) return close_from(j);
        unsure_from(j);
        continue;
      }
      if (e.name == "address" || e.name == "div" || e.name == "p") continue;
      if (e.sure && in(e.name, kSurelySpecial)) return;
      // The parser may or may not stop here: nothing below may be closed, only marked.
      if (in(e.name, kMaybeSpecial)) may_close = false;
    }
  }

  // An end tag that closes its element after the implied ones above it: pops when the element is
  // surely open with only implied elements above, and formatting elements, which the parser closes
  // too but keeps on its list (see close_from); otherwise marks what the parser may close.
  template <typename Match, typename Stops>
  void close_through(Match match, std::string_view keep_open, Stops stops) {
    std::size_t j = stack_.size();
    while (j > 0 && (stack_[j - 1].formatting || in(stack_[j - 1].name, kImpliedEnd)) &&
           stack_[j - 1].name != keep_open && !match(stack_[j - 1].name))
      --j;
    if (j > 0 && match(stack_[j - 1].name) && stack_[j - 1].sure) return close_from(j - 1);
    if (auto k = reachable(match, stops)) unsure_from(*k);
  }

  void start_tag(const std::string& name, std::size_t attributes) {
    if (in(name, kUncertain)) {
      push(name);
      uncertain_ = true;
      return;
    }
    if (name == "a") end_listed_link();
    // Copies are opened here only where every version of the parsing rules opens them, so that
    // those counted are made; where the parser may open them, the scan's stack holds as many.
    if (closed_ > 0 && (in(name, kReopens) || !(in(name, kMaybeSpecial) || in(name, kHandled)))) reopen();
    if (name == "html" || name == "head" || name == "body" || name == "frame") return;
    if (in(name, kClosesP)) {
      if (name == "dt" || name == "dd") {
        close_open_item([](std::string_view n) { return n == "dt" || n == "dd"; });
      } else if (name == "li") {
        close_open_item([](std::string_view n) { return n == "li"; });
      }
      close_p_in_button_scope();
      // A heading directly inside another is closed by the parser, not by this scan.
      if (is_heading(name) && !stack_.empty() && is_heading(stack_.back().name)) stack_.back().sure = false;
    } else if (in(name, kMayCloseP) && open_p_ > 0) {
      if (auto k = reachable([](std::string_view n) { return n == "p"; },
                             [](std::string_view n) { return n == "button"; }))
        unsure_from(*k);
    }
    if (in(name, kVoid)) return;
    if (name == "button" && open_button_ > 0) {
      if (auto k = reachable([](std::string_view n) { return n == "button"; },
                             [](std::string_view) { return false; }))
        unsure_from(*k);
    }
    if (name == "plaintext") {
      push(name);
      text(s_.size() - i_);
      i_ = s_.size();
      return;
    }
    const bool raw = in(name, kRawText);
    if (raw || name == "script") {
      push(name);
      if (raw) {
        raw_content(name);
      } else {
        script_content();
      }
      pop();
      return;
    }
    if (name == "a") a_listed_ = true;
    // A nested form is ignored by the parser.
    push(name, name != "form", attributes);
    if (name == "pre" || name == "listing") newline_dropped_at_ = i_;
  }

  void end_tag(const std::string& name) {
    // The parser reads "</br>" as "<br>".
    if (name == "br") reopen();
    if (name == "a") a_listed_ = false;
    if (name == "html" || name == "head" || name == "body" || name == "br") return;
    auto no_stop = [](std::string_view) { return false; };
    auto same = [&name](std::string_view n) { return n == name; };
    if (name == "p") {
      close_through(same, "p", [](std::string_view n) { return n == "button"; });
    } else if (name == "li") {
      close_through(same, "li", [](std::string_view n) { return n == "ol" || n == "ul"; });
    } else if (name == "dd" || name == "dt") {
      close_through(same, name, no_stop);
    } else if (is_heading(name)) {
      close_through(is_heading, "", no_stop);
    } else if (in(name, kBlockEnd)) {
      close_through(same, "", no_stop);
    } else if (top_is(name) && (!stack_.back().formatting || stack_.back().listed)) {
      pop();
    } else if (in(name, kFormatting) || name == "form") {
      // The parser takes the last listed element of the name off its list: closed, it is gone;
      // open, it is closed, or replaced there by a copy this scan does not follow.
      for (std::size_t j = stack_.size(); j-- > 0;) {
        if (stack_[j].listed && stack_[j].name == name) {
          unlist(j);
          break;
        }
      }
      if (auto k = reachable(same, no_stop)) unsure_from(*k);
    } else if (in(name, kMaybeSpecial)) {
      // Such an end tag may close its element through special elements above it.
      if (auto k = reachable(same, no_stop)) unsure_from(*k);
    } else if (auto k = reachable(same, [](std::string_view n) { return in(n, kSurelySpecial); })) {
      unsure_from(*k);
    }
  }

  // The rest of a document whose tree this scan no longer follows: every '<' followed by a letter
  // may start an element, counts fully and stays open, even inside what reads as an attribute
  // value, a comment or raw text. Tags are still read once, for their attributes.
  void scan_uncertain() {
    std::size_t d = depth();
    std::size_t read_up_to = i_;
    while (i_ < s_.size() && !cost_.over_limit) {
      const std::size_t lt = s_.find('<', i_);
      const std::size_t end = lt == std::string_view::npos ? s_.size() : lt;
      add_work(static_cast<std::uint64_t>(end - i_) * d);
      if (lt == std::string_view::npos) break;
      i_ = lt + 1;
      if (!is_alpha(at(lt + 1))) continue;
      d += kUncertainWeight;
      note_depth(d);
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
  std::vector<Open> stack_;
  std::vector<Open> reopened_;  // reopen()'s scratch, kept to spare an allocation per text
  std::size_t open_p_ = 0;
  std::size_t open_a_ = 0;
  std::size_t open_button_ = 0;
  std::size_t formatting_open_ = 0;
  std::size_t closed_ = 0;  // entries marked closed
  bool a_listed_ = false;   // the last opened link is still on the parser's formatting list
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
  if (cost.depth > limits.max_depth)
    return fmt::format("Bookmark file nests its elements more than {} levels deep", limits.max_depth);
  return std::string(kTooComplexMessage);
}

}  // namespace quorvelline::transfer
