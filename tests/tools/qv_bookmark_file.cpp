// qv_bookmark_file: writes a bookmark file as a browser exports it to standard output.
//
//   qv_bookmark_file chrome|firefox|safari LINKS [FOLDERS [DEPTH [ICON_EVERY]]]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/tools/bookmark_files.h"

namespace tt = quorvelline::test_tools;

int main(int argc, char** argv) {
  // Both the style and the link count are required; with fewer arguments the usage goes to stderr
  // and the exit status is 2.
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: qv_bookmark_file chrome|firefox|safari LINKS [FOLDERS [DEPTH [ICON_EVERY]]]\n");
    return 2;
  }
  tt::BookmarkFileOptions o;
  const std::string_view style = argv[1];
  if (style == "chrome") {
    o.style = tt::Style::Chrome;
  } else if (style == "firefox") {
    o.style = tt::Style::Firefox;
  } else if (style == "safari") {
    o.style = tt::Style::Safari;
  } else {
    std::fprintf(stderr, "qv_bookmark_file: unknown style %s\n", argv[1]);
    return 2;
  }
  // strtoull turns text that is not a number into 0, so a bad count asks for zero links instead of
  // failing; optional counts left out keep the values BookmarkFileOptions already holds.
  o.links = std::strtoull(argv[2], nullptr, 10);
  if (argc > 3) o.folders = std::strtoull(argv[3], nullptr, 10);
  if (argc > 4) o.depth = std::strtoull(argv[4], nullptr, 10);
  if (argc > 5) o.icon_every = std::strtoull(argv[5], nullptr, 10);
  // The file is built whole in memory and written by its size, so a NUL byte cannot cut it short.
  const std::string file = tt::bookmark_file(o);
  std::fwrite(file.data(), 1, file.size(), stdout);
  return 0;
}
