/*
 * Checks that the app's direct JSON writers give exactly the text of model::to_json passed through
 * json::dump_compact, for single bookmarks, lists and nested trees, and that BookmarkRowWriter,
 * reading straight from a SQLite statement, agrees with store::row_to_bookmark. String cases cover
 * escapes, control bytes, an embedded NUL and malformed UTF-8. Number cases cover integer
 * extremes. Row cases cover NULLs, loosely typed values, reordered or missing columns and rows the
 * mapper rejects.
 */
#include "app/api/bookmark_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/writer.h"
#include "core/model/json_forms.h"
#include "core/store/bookmarks.h"
#include "core/store/sql.h"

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
  // Each text fills every string member and the first tag, so any difference in escaping or in
  // handling bad UTF-8 shows up. The NUL case is built with an explicit length of 12 so the byte
  // is kept.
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
  // Written as -9223372036854775807 - 1 because 9223372036854775808 does not fit a signed 64-bit
  // literal; sort_order's 32-bit minimum is formed the same way.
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
  // Assigning through the base reference fills only the Bookmark part. top holds inner, which
  // holds two leaves, so nesting reaches three levels.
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

// Rows written straight from a statement must give the mapped record's text, or the mapper's error.
TEST(BookmarkJson, RowWriterMatchesTheMapper) {
  // The table declares no column types, so SQLite stores each value with the type it was inserted
  // as. This lets a row hold blobs, text or oversized integers where the mapper expects other
  // types.
  auto db = store::Connection::open_in_memory();
  ASSERT_TRUE(db);
  constexpr const char* kColumns =
      "id, parent_id, title, url, description, favicon, screenshot, chrome_id, add_date, is_folder, "
      "is_favorite, sort_order, created_at, updated_at";
  ASSERT_TRUE(db->execute_batch(std::string("CREATE TABLE b (") + kColumns + ")"));
  const std::string full = "'i', 'p', 't \"q\"', 'u', 'd', 'f', 's', 'c', 17, 1, 1, -3, 'c1', 'u1'";
  struct Case {
    std::string values;  // one row of b
    std::string select;  // the columns read back
  };
  const std::vector<Case> cases = {
      {full, "*"},
      {"'i', NULL, 'é 中', NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, '', ''", "*"},
      // The lenient members: unreadable is false and absent.
      {"'i', NULL, 't', NULL, NULL, NULL, x'00ff', NULL, NULL, 2, 'yes', 0, 'c', 'u'", "*"},
      {"'i', NULL, 't', NULL, NULL, NULL, 5, NULL, NULL, 1, 4294967296, 0, 'c', 'u'", "*"},
      {full,
       "updated_at, sort_order, id, title, url, parent_id, is_folder, description, favicon, chrome_id, "
       "add_date, created_at"},
      {"'i', NULL, 'broken \xC3', NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 'c', 'u'", "*"},
      // Rows that do not map.
      {"'i', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 'c', 'u'", "*"},
      {"'i', NULL, 't', NULL, NULL, NULL, NULL, NULL, NULL, 'no', 0, 0, 'c', 'u'", "*"},
      {"'i', NULL, 't', NULL, NULL, NULL, NULL, NULL, 1.5, 0, 0, 0, 'c', 'u'", "*"},
      {"'i', NULL, 't', NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 4294967296, 'c', 'u'", "*"},
      {"7, NULL, 't', NULL, NULL, NULL, NULL, NULL, NULL, 0, 0, 0, 'c', 'u'", "*"},
      {full,
       "id, parent_id, title, description, favicon, chrome_id, add_date, is_folder, sort_order, "
       "created_at, updated_at"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values + " / " + c.select);
    // Each case replaces the single row, so both reads below see only this one.
    ASSERT_TRUE(db->execute_batch("DELETE FROM b; INSERT INTO b VALUES (" + c.values + ")"));
    // The writer gets its tags through the callback, which must be asked for id i. The same list
    // goes on the mapped record, so both texts carry identical tags.
    const std::vector<model::Tag> tags = {{"t1", "n", std::nullopt, "c"}};
    std::string written;
    std::optional<AppError> write_error;
    BookmarkRowWriter writer;
    ASSERT_TRUE(db->for_each("SELECT " + c.select + " FROM b", {}, [&](const store::Row& row) {
      auto r = writer.write(written, row, [&](std::string& out, std::string_view id) {
        EXPECT_EQ(id, "i");
        append_json(out, tags);
      });
      if (!r) write_error = r.error();
    }));
    // The mapper reads the same select; where it fails, the writer must fail too, with the same
    // message.
    auto mapped = db->query_row("SELECT " + c.select + " FROM b", {}, store::row_to_bookmark);
    if (mapped) {
      ASSERT_FALSE(write_error) << write_error->message;
      mapped->tags = tags;
      EXPECT_EQ(written, to_json_text(*mapped));
    } else {
      ASSERT_TRUE(write_error);
      EXPECT_EQ(write_error->message, mapped.error().message);
    }
  }
}

}  // namespace
}  // namespace quorvelline::api
