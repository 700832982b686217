#include "app/transfer/html5_tree.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/transfer/bookmark_fixture.h"
#include "tests/tools/bookmark_files.h"

namespace quorvelline::transfer {
namespace {

using test_tools::bookmark_fixture;

// The full parser's tree within the memory budget: browser exports, also large ones, fit with room
// to spare; markup that multiplies elements does not, and is refused instead of exhausting memory.
TEST(Html5Tree, BuildsWithinTheMemoryBudget) {
  namespace tt = test_tools;
  struct Case {
    const char* what;
    std::string html;
    std::uint64_t budget;
    bool built;
  };
  const std::string chrome = bookmark_fixture("chrome.html");
  const std::vector<Case> cases = {
      {"an export", chrome, parser_memory_budget(chrome.size()), true},
      {"an export over a tiny budget", chrome, 16 << 10, false},
      {"many links", tt::bookmark_file({.links = 20'000, .folders = 200, .depth = 3}), 0, true},
      {"many links with icons", tt::bookmark_file({.links = 5'000, .folders = 50, .icon_every = 2}), 0, true},
      {"many links, firefox",
       tt::bookmark_file({.links = 20'000, .folders = 200, .style = tt::Style::Firefox}), 0, true},
      {"many links, safari", tt::bookmark_file({.links = 20'000, .folders = 20, .style = tt::Style::Safari}),
       0, true},
      {"reopened formatting elements", tt::reopened_formatting_file(20'000), 0, false},
  };
  for (const Case& c : cases) {
    const std::uint64_t budget = c.budget != 0 ? c.budget : parser_memory_budget(c.html.size());
    auto tree = read_html5_tree(c.html, budget, parser_time_budget(c.html.size()));
    EXPECT_EQ(tree.has_value(), c.built) << c.what;
    if (!tree) {
      EXPECT_EQ(tree.error(), kTooComplexMessage) << c.what;
    }
  }
  // A parse stopped half way leaves nothing behind that the next one trips over.
  EXPECT_TRUE(read_html5_tree(chrome));
}

// Markup that keeps the parser's tree building busy for minutes, divs nested 300,000 deep (each one
// makes it search its whole stack for a paragraph to close), is stopped once it has spent its time;
// the thread goes on parsing as before.
TEST(Html5Tree, StopsAParseThatRunsOutOfTime) {
  std::string deep;
  for (int i = 0; i < 300'000; ++i) deep += "<div>";
  const std::string chrome = bookmark_fixture("chrome.html");
  for (int round = 0; round < 2; ++round) {
    auto tree = read_html5_tree(deep, parser_memory_budget(deep.size()), std::chrono::milliseconds(300));
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), kTooComplexMessage);
    EXPECT_TRUE(read_html5_tree(chrome, parser_memory_budget(chrome.size()), std::chrono::milliseconds(300)));
  }
}

// The system's parser stops with an assertion on some broken markup; the import is refused and the
// process goes on, on any thread, while an abort anywhere else still ends it.
TEST(Html5Tree, MarkupThatStopsTheParserIsRefusedAndTheProcessGoesOn) {
  const std::string broken = "<table><svg><title><![CDATA[<li>]]>--!>";
  const std::string chrome = bookmark_fixture("chrome.html");
  for (int round = 0; round < 2; ++round) {
    auto tree = read_html5_tree(broken);
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), kParserStoppedMessage);
    EXPECT_TRUE(read_html5_tree(chrome));
  }
  std::thread other([&] {
    auto tree = read_html5_tree(broken);
    EXPECT_FALSE(tree);
  });
  other.join();
  EXPECT_EXIT(
      {
        (void)read_html5_tree(chrome);
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace quorvelline::transfer
