#include "app/transfer/plain_markup.h"

#include "app/transfer/html5_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvelline::transfer {

namespace {

// Where a comment ends as the tokenizer's comment states find it, reading from just after "<!--":
// the index after its '>', or npos when the input ends first.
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

// Thrown where the markup leaves the part this builder follows; caught in build_plain_tree.
struct Unsupported {};

constexpr std::size_t kMaxAttributes = 32;

[[noreturn]] void unsupported() { throw Unsupported{}; }

enum class Tag : std::uint8_t {
  Other,
  Html,
  Head,
  Body,
  Dl,
  Dt,
  Dd,
  P,
  A,
  Heading,  // h1 to h6
  Hr,
  Br,
  Meta,  // and the other void elements of the head: link, base, basefont, bgsound
  Title,
};
constexpr std::size_t kTagCount = static_cast<std::size_t>(Tag::Title) + 1;

struct Known {
  std::string_view name;
  Tag tag;
};
constexpr Known kKnown[] = {
    {"html", Tag::Html},    {"head", Tag::Head},   {"body", Tag::Body},  {"dl", Tag::Dl},
    {"dt", Tag::Dt},        {"dd", Tag::Dd},       {"p", Tag::P},        {"a", Tag::A},
    {"h1", Tag::Heading},   {"h2", Tag::Heading},  {"h3", Tag::Heading}, {"h4", Tag::Heading},
    {"h5", Tag::Heading},   {"h6", Tag::Heading},  {"hr", Tag::Hr},      {"br", Tag::Br},
    {"meta", Tag::Meta},    {"link", Tag::Meta},   {"base", Tag::Meta},  {"basefont", Tag::Meta},
    {"bgsound", Tag::Meta}, {"title", Tag::Title},
};

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One attribute of a tag as the tokenizer reads it, from its name's first character (which may be
// anything, '=' included): where its name ends, its value's extent (a quoted value may hold a '>'),
// and where the next one may start.
struct AttributeExtent {
  std::size_t name_end = 0;
  bool valued = false;  // written with '='; the value may still be empty
  std::size_t value_start = 0, value_end = 0;
  std::size_t next = 0;
};

// nullopt when the input ends inside the attribute.
std::optional<AttributeExtent> attribute_extent(std::string_view s, std::size_t p) {
  const std::size_t n = s.size();
  AttributeExtent a;
  ++p;
  while (p < n && !is_ws(s[p]) && s[p] != '/' && s[p] != '>' && s[p] != '=') ++p;
  a.name_end = p;
  while (p < n && is_ws(s[p])) ++p;
  if (p >= n) return std::nullopt;
  if (s[p] != '=') {
    a.next = p;  // a name without a value; '/' and '>' are the tag's
    return a;
  }
  ++p;
  while (p < n && is_ws(s[p])) ++p;
  if (p >= n) return std::nullopt;
  a.valued = true;
  if (s[p] == '"' || s[p] == '\'') {
    a.value_start = p + 1;
    a.value_end = s.find(s[p], p + 1);
    if (a.value_end == std::string_view::npos) return std::nullopt;
    a.next = a.value_end + 1;
  } else {
    // Up to a blank or '>' (a missing value is empty).
    a.value_start = a.value_end = p;
    while (a.value_end < n && !is_ws(s[a.value_end]) && s[a.value_end] != '>') ++a.value_end;
    a.next = a.value_end;
  }
  return a;
}

// UTF-8 without NUL, without control characters other than the blanks, and without the code points
// the parser reports and may replace (C1 controls, noncharacters): text the parser passes on as it
// stands, apart from line ends.
bool is_clean(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp <= 0x9F) return false;  // C1 controls
    if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;
    i += len;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code points a numeric character reference may name and come out unchanged.
bool plain_code_point(std::uint32_t cp) {
  if (cp == '\t' || cp == '\n') return true;
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) return false;
  return cp <= 0x10FFFF;
}

// The references writers of bookmark files use, written with their semicolon.
struct NamedReference {
  std::string_view name;
  std::string_view text;
};
constexpr NamedReference kNamedReferences[] = {
    {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"},
};

// The names the tokenizer also takes without their semicolon.
constexpr std::string_view kLegacyNames[] = {
    "AElig",  "AMP",    "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",  "COPY",   "Ccedil",
    "ETH",    "Eacute", "Ecirc",  "Egrave", "Euml",   "GT",     "Iacute", "Icirc", "Igrave", "Iuml",
    "LT",     "Ntilde", "Oacute", "Ocirc",  "Ograve", "Oslash", "Otilde", "Ouml",  "QUOT",   "REG",
    "THORN",  "Uacute", "Ucirc",  "Ugrave", "Uuml",   "Yacute", "aacute", "acirc", "acute",  "aelig",
    "agrave", "amp",    "aring",  "atilde", "auml",   "brvbar", "ccedil", "cedil", "cent",   "copy",
    "curren", "deg",    "divide", "eacute", "ecirc",  "egrave", "eth",    "euml",  "frac12", "frac14",
    "frac34", "gt",     "iacute", "icirc",  "iexcl",  "igrave", "iquest", "iuml",  "laquo",  "lt",
    "macr",   "micro",  "middot", "nbsp",   "not",    "ntilde", "oacute", "ocirc", "ograve", "ordf",
    "ordm",   "oslash", "otilde", "ouml",   "para",   "plusmn", "pound",  "quot",  "raquo",  "reg",
    "sect",   "shy",    "sup1",   "sup2",   "sup3",   "szlig",  "thorn",  "times", "uacute", "ucirc",
    "ugrave", "uml",    "uuml",   "yacute", "yen",    "yuml"};

// A piece of text: a span of the source when it stands there unchanged, else decoded.
struct Piece {
  std::string_view text;
  std::size_t source_offset = 0;
  bool in_source = false;

  Piece sub(std::size_t from, std::size_t count = std::string_view::npos) const {
    return Piece{text.substr(from, count), source_offset + from, in_source};
  }
};

enum class Mode : std::uint8_t {
  Initial,
  BeforeHtml,
  BeforeHead,
  InHead,
  AfterHead,
  InBody,
  AfterBody,
  AfterAfterBody
};

struct Open {
  std::uint32_t node;
  Tag tag;
};

class Builder {
 public:
  Builder(std::string_view s, std::uint64_t memory_budget)
      : s_(s), tree_(s), max_nodes_(memory_budget / sizeof(DocNode)) {
    // Every node but the implied ones starts at a tag or follows one.
    std::size_t tags = 0;
    for (std::size_t k = s.find('<'); k != std::string_view::npos; k = s.find('<', k + 1)) ++tags;
    tree_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(2 * tags + 8, max_nodes_)));
    std::fill(std::begin(names_), std::end(names_), kNoNode);
  }

  DocTree run() {
    const std::size_t n = s_.size();
    while (i_ < n) {
      if (s_[i_] == '<') {
        markup();
      } else {
        text_run();
      }
    }
    while (mode_ < Mode::InBody) anything_else();
    tree_.finish();
    return std::move(tree_);
  }

 private:
  // ---- tokens ----

  char at(std::size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  // Text up to the next '<', with character references decoded and line ends made LF.
  void text_run() {
    const std::size_t start = i_;
    const std::size_t n = s_.size();
    std::size_t k = i_;
    while (k < n && s_[k] != '<' && s_[k] != '&' && s_[k] != '\r') ++k;
    if (k == n || s_[k] == '<') {
      i_ = k;
      return text(Piece{s_.substr(start, k - start), start, true});
    }
    std::string decoded(s_.substr(start, k - start));
    while (k < n && s_[k] != '<') {
      if (s_[k] == '&') {
        k = reference(k, false, decoded);
      } else if (s_[k] == '\r') {
        decoded += '\n';
        k += at(k + 1) == '\n' ? 2 : 1;
      } else {
        decoded += s_[k++];
      }
    }
    i_ = k;
    text(Piece{decoded});
  }

  // The character reference at `k` (an '&') appended to `out`; the index after it.
  std::size_t reference(std::size_t k, bool in_attribute, std::string& out) const {
    const char next = at(k + 1);
    if (next == '#') {
      std::size_t j = k + 2;
      const bool hex = at(j) == 'x' || at(j) == 'X';
      if (hex) ++j;
      const std::size_t digits_start = j;
      std::uint32_t cp = 0;
      while (hex ? is_hex(at(j)) : is_digit(at(j))) {
        if (j - digits_start >= 8) unsupported();
        const char d = at(j);
        const std::uint32_t v = is_digit(d) ? static_cast<std::uint32_t>(d - '0')
                                            : static_cast<std::uint32_t>(lower(d) - 'a' + 10);
        cp = cp * (hex ? 16 : 10) + v;
        ++j;
      }
      if (j == digits_start) {
        out += '&';  // no digits: not a reference
        return k + 1;
      }
      if (at(j) != ';' || !plain_code_point(cp)) unsupported();
      append_utf8(out, cp);
      return j + 1;
    }
    if (!is_alnum(next)) {
      out += '&';
      return k + 1;
    }
    std::size_t j = k + 1;
    while (is_alnum(at(j))) ++j;
    const std::string_view name = s_.substr(k + 1, j - k - 1);
    if (at(j) == ';') {
      for (const NamedReference& r : kNamedReferences) {
        if (r.name == name) {
          out += r.text;
          return j + 1;
        }
      }
      unsupported();  // it may name any of two thousand characters
    }
    // Without a semicolon only the older names count, the longest that starts the run; in an
    // attribute value not even those when a letter, digit or '=' follows (a URL's query).
    std::size_t legacy = 0;
    for (std::string_view l : kLegacyNames) {
      if (l.size() > legacy && name.substr(0, l.size()) == l) legacy = l.size();
    }
    if (legacy == 0 || (in_attribute && (legacy < name.size() || at(j) == '='))) {
      out += '&';
      return k + 1;
    }
    unsupported();
  }

  // "<!--": the comment's end as the tokenizer's comment states find it.
  std::size_t comment_end(std::size_t p) const {
    const std::size_t k = html_comment_end(s_, p);
    if (k == std::string_view::npos) unsupported();  // a comment cut off by the end of the file
    return k;
  }

  std::size_t past(char c, std::size_t from) const {
    const std::size_t k = s_.find(c, from);
    if (k == std::string_view::npos) unsupported();
    return k + 1;
  }

  bool starts_with_ci(std::size_t k, std::string_view word) const {
    for (std::size_t j = 0; j < word.size(); ++j) {
      if (lower(at(k + j)) != word[j]) return false;
    }
    return k + word.size() <= s_.size();
  }

  void markup() {
    const char c = at(i_ + 1);
    if (i_ + 1 >= s_.size()) {
      text(Piece{s_.substr(i_, 1), i_, true});
      ++i_;
    } else if (c == '!') {
      if (s_.compare(i_ + 2, 2, "--") == 0) {
        i_ = comment_end(i_ + 4);
        comment();
      } else if (starts_with_ci(i_ + 2, "doctype")) {
        i_ = past('>', i_ + 9);
        if (mode_ == Mode::Initial) mode_ = Mode::BeforeHtml;
      } else {
        i_ = past('>', i_ + 2);
        comment();
      }
    } else if (c == '/') {
      const char d = at(i_ + 2);
      if (is_alpha(d)) {
        Token t = tag_token(i_ + 2, false);
        end_tag(t.tag);
      } else if (d == '>') {
        i_ += 3;
      } else if (i_ + 2 >= s_.size()) {
        text(Piece{s_.substr(i_, 2), i_, true});
        i_ += 2;
      } else {
        i_ = past('>', i_ + 2);
        comment();
      }
    } else if (c == '?') {
      i_ = past('>', i_ + 1);
      comment();
    } else if (is_alpha(c)) {
      Token t = tag_token(i_ + 1, true);
      t.end = static_cast<std::uint32_t>(i_);
      start_tag(t);
    } else {
      text(Piece{s_.substr(i_, 1), i_, true});
      ++i_;
    }
  }

  struct Token {
    Tag tag = Tag::Other;
    std::uint32_t name = 0;  // interned, for the known tags
    std::optional<TextRef> href, add_date, icon;
    std::uint32_t end = kNoNode;  // start tags: one past their '>'
  };

  // A tag from its name's first character to its '>'; the attributes the reader looks at are kept,
  // for start tags only.
  Token tag_token(std::size_t p, bool start) {
    const std::size_t n = s_.size();
    Token t;
    std::string name;
    while (p < n && !is_ws(s_[p]) && s_[p] != '/' && s_[p] != '>') name += lower(s_[p++]);
    for (const Known& k : kKnown) {
      if (k.name == name) {
        t.tag = k.tag;
        t.name = interned(static_cast<std::size_t>(&k - kKnown));
        break;
      }
    }
    const bool keep = start && (t.tag == Tag::A || name == "h3");
    std::string attribute;
    attributes_.clear();
    for (;;) {
      // Before an attribute name: blanks and stray slashes are passed over.
      while (p < n && (is_ws(s_[p]) || s_[p] == '/')) ++p;
      if (p >= n) unsupported();
      if (s_[p] == '>') break;
      const std::optional<AttributeExtent> a = attribute_extent(s_, p);
      if (!a) unsupported();
      attribute.clear();
      for (std::size_t k = p; k < a->name_end; ++k) attribute += lower(s_[k]);
      // The tokenizer drops a repeated attribute, but told to keep no errors it may also run the
      // repeated name into the next one.
      for (const std::string& earlier : attributes_) {
        if (earlier == attribute) unsupported();
      }
      // Exports write a handful on a tag; each new name is compared with every earlier one.
      if (attributes_.size() == kMaxAttributes) unsupported();
      attributes_.push_back(attribute);
      std::optional<TextRef>* slot = nullptr;
      if (keep) {
        if (attribute == "href") slot = &t.href;
        if (attribute == "add_date") slot = &t.add_date;
        if (attribute == "icon") slot = &t.icon;
      }
      p = a->next;
      if (slot != nullptr)
        *slot = a->valued ? attribute_value(a->value_start, a->value_end) : tree_.source_span(p, 0);
    }
    i_ = p + 1;
    return t;
  }

  // An attribute value with its references decoded and line ends made LF: a span of the source when
  // it has neither.
  TextRef attribute_value(std::size_t start, std::size_t end) {
    const std::string_view raw = s_.substr(start, end - start);
    if (raw.find_first_of("&\r") == std::string_view::npos) return tree_.source_span(start, raw.size());
    std::string value;
    for (std::size_t p = start; p < end;) {
      if (s_[p] == '&') {
        p = reference(p, true, value);
      } else if (s_[p] == '\r') {
        value += '\n';
        p += at(p + 1) == '\n' ? 2 : 1;
      } else {
        value += s_[p++];
      }
    }
    return tree_.own(value);
  }

  // ---- tree construction ----

  std::uint32_t current() const { return stack_.back().node; }
  // The tree's index of a known name, interned when first used.
  std::uint32_t interned(std::size_t known) {
    if (names_[known] == kNoNode) names_[known] = tree_.intern_name(kKnown[known].name);
    return names_[known];
  }
  std::uint32_t name(Tag tag) {
    for (const Known& k : kKnown) {
      if (k.tag == tag) return interned(static_cast<std::size_t>(&k - kKnown));
    }
    return 0;
  }

  // A node more, within the budget.
  void grow() {
    if (tree_.size() >= max_nodes_) unsupported();
  }

  // Text continues the node it went into until a node is added or an element closed, as the
  // parser keeps text in a buffer that those steps flush.
  void insert_text(std::uint32_t parent, const Piece& piece) {
    if (piece.text.empty()) return;
    if (pending_text_ != kNoNode) {
      if (piece.in_source) {
        tree_.extend_text(pending_text_, tree_.source_span(piece.source_offset, piece.text.size()));
      } else {
        tree_.extend_text(pending_text_, piece.text);
      }
      return;
    }
    const TextRef ref =
        piece.in_source ? tree_.source_span(piece.source_offset, piece.text.size()) : tree_.own(piece.text);
    grow();
    pending_text_ = tree_.add_text(parent, ref);
  }

  std::uint32_t insert(std::uint32_t parent, std::uint32_t name) {
    pending_text_ = kNoNode;
    grow();
    return tree_.add_element(parent, name);
  }
  std::uint32_t push(Tag tag) {
    const std::uint32_t node = insert(current(), name(tag));
    open(node, tag);
    return node;
  }
  void open(std::uint32_t node, Tag tag) {
    stack_.push_back(Open{node, tag});
    ++open_[static_cast<std::size_t>(tag)];
  }
  // A link closed by anything but its end tag stays on the list of active formatting elements and
  // is re-opened at the next text: the full parser's work.
  void pop() {
    pending_text_ = kNoNode;
    const Tag tag = stack_.back().tag;
    if (tag == Tag::A) unsupported();
    --open_[static_cast<std::size_t>(tag)];
    stack_.pop_back();
  }
  void pop_until(Tag tag) {
    for (;;) {
      const Tag top = stack_.back().tag;
      pop();
      if (top == tag) return;
    }
  }
  // Counted, not looked for: a document nested deep would make every end tag search the stack.
  bool on_stack(Tag tag) const { return open_[static_cast<std::size_t>(tag)] > 0; }
  void generate_implied_end_tags(Tag except) {
    for (;;) {
      const Tag top = stack_.back().tag;
      if (top == except || (top != Tag::Dd && top != Tag::Dt && top != Tag::P)) return;
      pop();
    }
  }
  // Every element this builder opens is in the parser's "special" category but the link, and none
  // ends a scope but html: an element is in scope when it is open.
  void close_p() {
    if (!on_stack(Tag::P)) return;
    generate_implied_end_tags(Tag::P);
    pop_until(Tag::P);
  }
  // An element that holds nothing: added and closed.
  void insert_void(std::uint32_t parent, std::uint32_t interned) { insert(parent, interned); }
  // A title element and its text, read raw up to its end tag, below `parent`.
  void title(std::uint32_t parent) {
    const std::uint32_t node = insert(parent, name(Tag::Title));
    std::size_t k = i_;
    for (;;) {
      k = s_.find("</", k);
      if (k == std::string_view::npos) unsupported();
      if (starts_with_ci(k + 2, "title") && (is_ws(at(k + 7)) || at(k + 7) == '/' || at(k + 7) == '>')) break;
      k += 2;
    }
    std::string decoded;
    bool changed = false;
    for (std::size_t j = i_; j < k;) {
      if (s_[j] == '&') {
        j = reference(j, false, decoded);
        changed = true;
      } else if (s_[j] == '\r') {
        decoded += '\n';
        j += at(j + 1) == '\n' ? 2 : 1;
        changed = true;
      } else {
        decoded += s_[j++];
      }
    }
    if (k > i_) insert_text(node, changed ? Piece{decoded} : Piece{s_.substr(i_, k - i_), i_, true});
    i_ = k;
    (void)tag_token(k + 2, false);
    pending_text_ = kNoNode;
  }

  void text(const Piece& piece) {
    Piece rest = piece;
    while (!rest.text.empty()) {
      std::size_t blanks = 0;
      while (blanks < rest.text.size() && is_ws(rest.text[blanks])) ++blanks;
      switch (mode_) {
        case Mode::Initial:
        case Mode::BeforeHtml:
        case Mode::BeforeHead:
          rest = rest.sub(blanks);
          if (rest.text.empty()) return;
          anything_else();
          break;
        case Mode::InHead:
        case Mode::AfterHead:
          insert_text(current(), rest.sub(0, blanks));
          rest = rest.sub(blanks);
          if (rest.text.empty()) return;
          anything_else();
          break;
        case Mode::InBody:
          insert_text(current(), rest);
          return;
        case Mode::AfterBody:
        case Mode::AfterAfterBody:
          insert_text(current(), rest.sub(0, blanks));
          rest = rest.sub(blanks);
          if (rest.text.empty()) return;
          mode_ = Mode::InBody;
          break;
      }
    }
  }

  void comment() {
    std::uint32_t parent = DocTree::kDocument;
    if (mode_ == Mode::AfterBody) {
      parent = stack_.front().node;
    } else if (mode_ != Mode::Initial && mode_ != Mode::BeforeHtml && mode_ != Mode::AfterAfterBody) {
      parent = current();
    }
    pending_text_ = kNoNode;
    grow();
    tree_.add_comment(parent);
  }

  // The step a mode takes for a token it has no rule for, before that token is looked at again.
  void anything_else() {
    switch (mode_) {
      case Mode::Initial:
        mode_ = Mode::BeforeHtml;
        break;
      case Mode::BeforeHtml: {
        const std::uint32_t html = insert(DocTree::kDocument, name(Tag::Html));
        open(html, Tag::Html);
        mode_ = Mode::BeforeHead;
        break;
      }
      case Mode::BeforeHead:
        head_ = push(Tag::Head);
        mode_ = Mode::InHead;
        break;
      case Mode::InHead:
        pop();
        mode_ = Mode::AfterHead;
        break;
      case Mode::AfterHead:
        push(Tag::Body);
        mode_ = Mode::InBody;
        break;
      default:
        break;
    }
  }

  void start_tag(const Token& t) {
    for (;;) {
      switch (mode_) {
        case Mode::Initial:
        case Mode::BeforeHtml:
          anything_else();
          if (mode_ == Mode::BeforeHead && t.tag == Tag::Html) return;
          continue;
        case Mode::BeforeHead:
          // The parser opens the head for an html start tag here too.
          anything_else();
          if (t.tag == Tag::Head) return;
          continue;
        case Mode::InHead:
          if (t.tag == Tag::Html || t.tag == Tag::Head) return;
          if (t.tag == Tag::Meta) return insert_void(current(), t.name);
          if (t.tag == Tag::Title) return title(current());
          anything_else();
          continue;
        case Mode::AfterHead:
          if (t.tag == Tag::Html || t.tag == Tag::Head) return;
          if (t.tag == Tag::Body) {
            push(Tag::Body);
            mode_ = Mode::InBody;
            return;
          }
          // Read as in the head, into the head.
          if (t.tag == Tag::Meta) return insert_void(head_, t.name);
          if (t.tag == Tag::Title) return title(head_);
          anything_else();
          continue;
        case Mode::InBody:
          return start_in_body(t);
        case Mode::AfterBody:
        case Mode::AfterAfterBody:
          if (t.tag == Tag::Html) return;
          mode_ = Mode::InBody;
          continue;
      }
    }
  }

  void start_in_body(const Token& t) {
    if (a_open_) unsupported();
    switch (t.tag) {
      case Tag::Html:
      case Tag::Head:
      case Tag::Body:
        return;
      case Tag::Meta:
        return insert_void(current(), t.name);
      case Tag::Title:
        return title(current());
      case Tag::Dl:
      case Tag::P:
        close_p();
        push(t.tag);
        return;
      case Tag::Heading: {
        close_p();
        if (stack_.back().tag == Tag::Heading) pop();
        const std::uint32_t node = insert(current(), t.name);
        open(node, Tag::Heading);
        keep_attributes(node, t);
        return;
      }
      case Tag::Dt:
      case Tag::Dd:
        for (std::size_t k = stack_.size(); k-- > 0;) {
          const Tag open = stack_[k].tag;
          if (open == Tag::Dd || open == Tag::Dt) {
            generate_implied_end_tags(open);
            pop_until(open);
            break;
          }
          if (open != Tag::P) break;
        }
        close_p();
        push(t.tag);
        return;
      case Tag::A: {
        const std::uint32_t node = push(Tag::A);
        keep_attributes(node, t);
        a_open_ = true;
        return;
      }
      case Tag::Hr:
        close_p();
        insert_void(current(), t.name);
        return;
      case Tag::Br:
        insert_void(current(), t.name);
        return;
      default:
        unsupported();
    }
  }

  void keep_attributes(std::uint32_t node, const Token& t) {
    if (tree_.node(node).tag != KnownTag::A && tree_.node(node).tag != KnownTag::H3) return;
    LinkAttributes& a = tree_.link_attributes(node);
    a.href = t.href;
    a.add_date = t.add_date;
    a.icon = t.icon;
    if (t.tag == Tag::A) a.tag_end = t.end;
  }

  void end_tag(Tag tag) {
    const bool html_body_br = tag == Tag::Html || tag == Tag::Body || tag == Tag::Br;
    for (;;) {
      switch (mode_) {
        case Mode::Initial:
          anything_else();
          continue;
        case Mode::BeforeHtml:
        case Mode::BeforeHead:
          if (!html_body_br && tag != Tag::Head) return;
          anything_else();
          continue;
        case Mode::InHead:
          if (tag == Tag::Head) {
            anything_else();
            return;
          }
          if (!html_body_br) return;
          anything_else();
          continue;
        case Mode::AfterHead:
          if (!html_body_br) return;
          anything_else();
          continue;
        case Mode::InBody:
          return end_in_body(tag);
        case Mode::AfterBody:
          if (tag == Tag::Html) {
            mode_ = Mode::AfterAfterBody;
            return;
          }
          mode_ = Mode::InBody;
          continue;
        case Mode::AfterAfterBody:
          mode_ = Mode::InBody;
          continue;
      }
    }
  }

  void end_in_body(Tag tag) {
    if (a_open_) {
      // Only the link's own end tag; the link is the current node.
      if (tag != Tag::A) unsupported();
      pending_text_ = kNoNode;
      --open_[static_cast<std::size_t>(Tag::A)];
      stack_.pop_back();
      a_open_ = false;
      return;
    }
    switch (tag) {
      case Tag::Body:
        mode_ = Mode::AfterBody;
        return;
      case Tag::Html:
        mode_ = Mode::AfterAfterBody;
        return;
      case Tag::Dl:
        if (!on_stack(tag)) return;
        generate_implied_end_tags(Tag::Other);
        pop_until(tag);
        return;
      case Tag::P:
        if (!on_stack(Tag::P)) push(Tag::P);
        close_p();
        return;
      case Tag::Dt:
      case Tag::Dd:
      case Tag::Heading:
        if (!on_stack(tag)) return;
        generate_implied_end_tags(tag);
        pop_until(tag);
        return;
      case Tag::Br:
        unsupported();
      default:
        // Any other end tag: the current node is special, so it is ignored.
        return;
    }
  }

  std::string_view s_;
  DocTree tree_;
  std::size_t i_ = 0;
  Mode mode_ = Mode::Initial;
  std::vector<Open> stack_;
  std::vector<std::string> attributes_;  // the names of the tag being read
  std::uint32_t head_ = kNoNode;
  std::uint32_t pending_text_ = kNoNode;
  std::size_t open_[kTagCount] = {};  // elements on the stack, by tag
  bool a_open_ = false;
  const std::uint64_t max_nodes_;
  std::uint32_t names_[std::size(kKnown)];
};

// The index after the tag whose name starts at `p`, its attributes read as the tokenizer reads them,
// or npos when the input ends inside it. `href` tells whether one of its attributes has that name.
std::size_t tag_end(std::string_view s, std::size_t p, bool& href) {
  const std::size_t n = s.size();
  href = false;
  while (p < n && !is_ws(s[p]) && s[p] != '/' && s[p] != '>') ++p;
  for (;;) {
    while (p < n && (is_ws(s[p]) || s[p] == '/')) ++p;
    if (p >= n) return std::string_view::npos;
    if (s[p] == '>') return p + 1;
    const std::optional<AttributeExtent> a = attribute_extent(s, p);
    if (!a) return std::string_view::npos;
    if (a->name_end - p == 4 && lower(s[p]) == 'h' && lower(s[p + 1]) == 'r' && lower(s[p + 2]) == 'e' &&
        lower(s[p + 3]) == 'f')
      href = true;
    p = a->next;
  }
}

std::size_t past_gt(std::string_view s, std::size_t from) {
  const std::size_t k = s.find('>', from);
  return k == std::string_view::npos ? k : k + 1;
}

// Whether s[from, to) is `word` (lower case), in any case.
bool is_word(std::string_view s, std::size_t from, std::size_t to, std::string_view word) {
  if (to - from != word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(s[from + k]) != word[k]) return false;
  }
  return true;
}

// The elements whose content the tokenizer reads as text up to their own end tag. A plaintext
// element never ends: the rest of the file is its text, read on as any element left open.
constexpr std::string_view kTextOnly[] = {"script",  "style",    "xmp",      "iframe",
                                          "noembed", "noframes", "textarea", "title"};
constexpr std::size_t kNotTextOnly = std::size(kTextOnly);

std::size_t text_only(std::string_view s, std::size_t name, std::size_t name_end) {
  for (std::size_t k = 0; k < kNotTextOnly; ++k) {
    if (is_word(s, name, name_end, kTextOnly[k])) return k;
  }
  return kNotTextOnly;
}

// Where the text of text-only elements ends: at their end tag, "</" and the name followed by a blank,
// '/' or '>'; and that of character data at "]]>". Each search only moves forward, and once it found
// none it looks no more: a file of elements never closed costs one pass for each kind.
class TextEnds {
 public:
  static constexpr std::size_t kCharacterData = kNotTextOnly;

  explicit TextEnds(std::string_view s) : s_(s) {}

  // The index of the end of the text of kind `which` (an element of kTextOnly, or kCharacterData) that
  // starts at `from`; npos when none follows.
  std::size_t find(std::size_t which, std::size_t from) {
    Search& search = searches_[which];
    if (search.none) return std::string_view::npos;
    if (search.searched && search.at >= from) return search.at;
    const std::size_t at = which == kCharacterData ? s_.find("]]>", from) : end_tag(kTextOnly[which], from);
    search = Search{true, at == std::string_view::npos, at};
    return at;
  }

 private:
  std::size_t end_tag(std::string_view name, std::size_t from) const {
    for (std::size_t k = s_.find("</", from); k != std::string_view::npos; k = s_.find("</", k + 2)) {
      const std::size_t after = k + 2 + name.size();
      if (after >= s_.size() || !is_word(s_, k + 2, after, name)) continue;
      if (is_ws(s_[after]) || s_[after] == '/' || s_[after] == '>') return k;
    }
    return std::string_view::npos;
  }

  struct Search {
    bool searched = false;
    bool none = false;
    std::size_t at = 0;
  };
  std::string_view s_;
  Search searches_[kNotTextOnly + 1];
};

// The link start tags with an address in `s` from `p`, as the tokenizer reads the markup, added to
// `found`. With `text_ends`, the text of a text-only element closed again (and the character data of
// an SVG or MathML) is read as below and passed over; an element never closed took the rest of the
// file, which is read on. Without, `s` is such text: its link start tags are the file's only after an
// item's start tag, where the element took items of the file with it (a text area opened in a title
// and closed in a later one), not a script's strings or a text area's example.
void find_link_tags(std::string_view s, std::size_t p, TextEnds* text_ends,
                    std::vector<std::uint32_t>& found) {
  const std::size_t n = s.size();
  const bool in_text = text_ends == nullptr;
  bool took_items = false;
  const auto at = [&](std::size_t k) { return k < n ? s[k] : '\0'; };
  for (p = s.find('<', p); p != std::string_view::npos; p = s.find('<', p)) {
    const char c = at(p + 1);
    bool href = false;
    if (c == '!') {
      std::size_t cdata_end = std::string_view::npos;
      if (s.compare(p + 2, 2, "--") == 0) {
        p = html_comment_end(s, p + 4);
      } else if (!in_text && s.compare(p + 2, 7, "[CDATA[") == 0 &&
                 (cdata_end = text_ends->find(TextEnds::kCharacterData, p + 9)) != std::string_view::npos) {
        find_link_tags(s.substr(0, cdata_end), p + 9, nullptr, found);
        p = cdata_end + 3;
      } else {
        p = past_gt(s, p + 2);
      }
    } else if (c == '?') {
      p = past_gt(s, p + 1);
    } else if (c == '/') {
      const char d = at(p + 2);
      if (is_alpha(d)) {
        p = tag_end(s, p + 2, href);
      } else if (d == '>') {
        p += 3;
      } else {
        p = p + 2 >= n ? std::string_view::npos : past_gt(s, p + 2);
      }
    } else if (is_alpha(c)) {
      const std::size_t name = p + 1;
      std::size_t name_end = name;
      while (name_end < n && !is_ws(s[name_end]) && s[name_end] != '/' && s[name_end] != '>') ++name_end;
      p = tag_end(s, name, href);
      if (p == std::string_view::npos) break;
      if (href && name_end - name == 1 && lower(c) == 'a' && (!in_text || took_items))
        found.push_back(static_cast<std::uint32_t>(p));
      if (in_text) {
        took_items = took_items || is_word(s, name, name_end, "dt");
      } else if (const std::size_t which = text_only(s, name, name_end); which != kNotTextOnly) {
        if (const std::size_t closed = text_ends->find(which, p); closed != std::string_view::npos) {
          find_link_tags(s.substr(0, closed), p, nullptr, found);
          p = closed;
        }
      }
    } else {
      ++p;
    }
    if (p == std::string_view::npos) break;
  }
}

}  // namespace

std::vector<std::uint32_t> link_start_tags(std::string_view s) {
  std::vector<std::uint32_t> found;
  TextEnds text_ends(s);
  find_link_tags(s, 0, &text_ends, found);
  return found;
}

std::optional<DocTree> build_plain_tree(std::string_view html, std::uint64_t memory_budget) {
  if (html.size() >= kNoNode || !is_clean(html)) return std::nullopt;
  try {
    return Builder(html, memory_budget).run();
  } catch (const Unsupported&) {
    return std::nullopt;
  }
}

std::optional<DocTree> build_plain_tree(std::string_view html) {
  return build_plain_tree(html, parser_memory_budget(html.size()));
}

}  // namespace quorvelline::transfer
