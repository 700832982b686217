/*
 * Checks the text helpers: trim strips Unicode White_Space from both ends only, to_lower applies
 * full Unicode lowercasing while to_lower_ascii changes only ASCII letters, and debug_str quotes a
 * string with escapes. debug_opt, debug_list and debug_opt_list wrap debug_str output for
 * optionals and lists, and utf8_lossy replaces broken UTF-8. Each table case is labelled through
 * SCOPED_TRACE with debug_str, so a failure shows its input in escaped form.
 */
#include "core/text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvelline::text {
namespace {

TEST(TextTrim, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  const std::vector<std::string> spaces = {
      "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  // Each separator goes at the start, between the two letters and at the end; only the outer
  // copies may go, so the inner one shows trim neither collapses nor strips the middle.
  for (const std::string& ws : spaces) {
    SCOPED_TRACE(debug_str(ws));
    EXPECT_EQ(trim(ws + "a" + ws + "b" + ws), "a" + ws + "b");
    // A string made only of white space trims to empty, even when the separator is a multi-byte
    // sequence repeated twice.
    EXPECT_EQ(trim(ws + ws), "");
  }
}

TEST(TextTrim, KeepsCharactersOutsideWhiteSpace) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Invalid or cut-off UTF-8 bytes next to the spaces are kept as they are, not dropped or
  // replaced. The length constructor keeps the embedded NUL, which counts as content rather than
  // white space.
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      // Zero width space, BOM and the Mongolian vowel separator look blank but are not White_Space.
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {"\uFEFFx", "\uFEFFx"},
      {"\u180Ex", "\u180Ex"},
      {"\u3000空间\u3000", "空间"},
      {" x\xFF ", "x\xFF"},
      {" \xE3\x80 ", "\xE3\x80"},  // a cut-off U+3000 stays: it is not a character
      {std::string("\0 a", 3), std::string("\0 a", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_str(c.in));
    EXPECT_EQ(trim(c.in), c.out);
  }
}

TEST(TextLower, FoldsTheWholeUnicodeRange) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A capital sigma lowers to the final form at a word end and to the medial form elsewhere, as
  // both words of ΣΑΣ ΟΔΟΣ show. Invalid bytes become the replacement character here, while trim
  // keeps them unchanged.
  const std::vector<Case> cases = {
      {"", ""},
      {"Hello World", "hello world"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"ΟΔΟΣ", "οδος"},
      {"ΣΑΣ ΟΔΟΣ", "σας οδος"},        // final sigma by context
      {"İstanbul", "i\u0307stanbul"},  // full mapping grows the text; root locale, not Turkish
      {"ＡＢＣ", "ａｂｃ"},
      {"ДОБРЫЙ", "добрый"},
      {"中文 ABC", "中文 abc"},
      {"A\xFF"
       "B",
       "a\uFFFDb"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(debug_str(c.in));
    EXPECT_EQ(to_lower(c.in), c.out);
  }
  // The ASCII-only variant lowers B to b but leaves the two-byte À and Ä untouched.
  EXPECT_EQ(to_lower_ascii("ÀBc Ä"), "Àbc Ä");
}

TEST(TextDebug, QuotesAndEscapesLikeTheTraceNotation) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"it's", R"("it's")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {std::string("\0", 1), R"("\0")"},
      {"\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"空间 😀 é", "\"空间 😀 é\""},
      {"e\u0301", R"("e\u{301}")"},  // combining marks are shown, not merged into the quote
      {"a\u00A0b\u3000c", R"("a\u{a0}b\u{3000}c")"},
      {"\u0085\u2028", R"("\u{85}\u{2028}")"},
      {"\u200B\uFEFF\u00AD", R"("\u{200b}\u{feff}\u{ad}")"},
      {"\uE000", R"("\u{e000}")"},
      {"\u0378", R"("\u{378}")"},  // unassigned
      {"a\xFF"
       "b",
       R"("a\xFFb")"},
      {"\xE3\x80"
       "x",
       R"("\xE3\x80x")"},
  };
  for (const Case& c : cases) {
    // The byte count is printed because the raw input may not show legibly in a failure message.
    EXPECT_EQ(debug_str(c.in), c.out) << "input bytes: " << c.in.size();
  }
}

TEST(TextDebug, WrapsOptionalsAndLists) {
  // An empty optional prints None; a present one prints Some around the quoted value, even when
  // the string is empty.
  EXPECT_EQ(debug_opt(std::nullopt), "None");
  EXPECT_EQ(debug_opt(std::string("abc")), R"(Some("abc"))");
  EXPECT_EQ(debug_opt(std::string("")), R"(Some(""))");
  // Lists join their quoted items with a comma and a space inside brackets, and an empty list
  // prints as [].
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"a", "b\n"}), R"(["a", "b\n"])");
  EXPECT_EQ(debug_opt_list(std::nullopt), "None");
  EXPECT_EQ(debug_opt_list(std::vector<std::string>{"a", "b"}), R"(Some(["a", "b"]))");
  EXPECT_EQ(debug_opt_list(std::vector<std::string>{}), "Some([])");
}

}  // namespace
// A lead byte that can never start a sequence, or a continuation byte out of range for its lead,
// costs one replacement per byte. A valid prefix cut short costs a single replacement for the
// whole prefix. For example, in \xED\xA0\x80 the lead is replaced, then each of the two stray
// continuation bytes is replaced, which gives three.
TEST(TextUtf8, LossyReadingReplacesEachBrokenSequenceOnce) {
  // r is the byte sequence put in place of each broken run.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},          // overlong lead: never starts a sequence
      {"\xED\xA0\x80", r + r + r},  // surrogate: second byte out of range
      {"\xE4\xB8", r},              // truncated: one replacement for the start
      {"\xE4\xB8" "x", r + "x"},
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\xF0\x9F\x98", r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(utf8_lossy(c.in), c.out);
  }
}

}  // namespace quorvelline::text
