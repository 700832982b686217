#include "app/api/bookmark_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/model/json_forms.h"

namespace quorvelline::api {
namespace {

using model::Bookmark;
using model::BookmarkWithChildren;

// The direct writer must give exactly the text of the record's DOM form.
template <class T>
void expect_same_text(const T& value) {
  EXPECT_EQ(to_json_text(value), json::dump_compact(model::to_json(value)));
}

TEST(BookmarkJson, WritesTheSameTextAsTheRecordForm) {
  const std::vector<std::string> texts = {
      "",
      "plain title",
      "quote \" and backslash \\ and slash /",
      std::string("controls \b\f\n\r\t \x01 \x1f end"),
      std::string("nul \0 inside", 12),
      "delete \x7f stays",
      "non-ASCII: é 中文 🙂",
      "broken \xC3 UTF-8",
      "overlong \xC0\xAF and surrogate \xED\xA0\x80",
      "cut at the end \xE4\xB8",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    Bookmark b;
    b.id = text;
    b.title = text;
    b.url = text;
    b.tags = {{text, text, text, text}, {"t2", "n", std::nullopt, "c"}};
    b.chrome_id = text;
    b.created_at = text;
    expect_same_text(b);
  }
}

TEST(BookmarkJson, ListsTreesAndNumbers) {
  Bookmark full;
  full.id = "b";
  full.parent_id = "p";
  full.title = "t";
  full.url = "u";
  full.description = "d";
  full.favicon = "f";
  full.screenshot = "s";
  full.chrome_id = "c";
  full.add_date = -9223372036854775807 - 1;
  full.is_folder = true;
  full.is_favorite = true;
  full.sort_order = -2147483647 - 1;
  Bookmark bare;
  bare.add_date = 1700000000000;
  bare.sort_order = 2147483647;

  expect_same_text(std::vector<Bookmark>{});
  expect_same_text(std::vector<Bookmark>{full, bare});

  BookmarkWithChildren leaf;
  static_cast<Bookmark&>(leaf) = bare;
  BookmarkWithChildren inner;
  static_cast<Bookmark&>(inner) = full;
  inner.children = {leaf, leaf};
  BookmarkWithChildren top;
  static_cast<Bookmark&>(top) = full;
  top.children = {inner};
  expect_same_text(std::vector<BookmarkWithChildren>{});
  expect_same_text(std::vector<BookmarkWithChildren>{top, leaf});
}

}  // namespace
}  // namespace quorvelline::api
