#include "app/transfer/bookmark_export.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/bookmark_queries.h"
#include "core/store/db.h"
#include "core/store/db_state.h"

namespace quorvelline::transfer {
namespace {

using model::BookmarkWithChildren;

const std::string kHeader =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<!-- This is an automatically generated file.\n"
    "     It will be read and overwritten.\n"
    "     DO NOT EDIT! -->\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n"
    "<H1>Bookmarks</H1>\n"
    "<DL><p>\n";

BookmarkWithChildren link(std::string title, std::optional<std::string> url,
                          std::optional<std::int64_t> add_date,
                          std::string created_at = "2024-01-02T03:04:05.678+00:00") {
  BookmarkWithChildren b;
  b.title = std::move(title);
  b.url = std::move(url);
  b.add_date = add_date;
  b.created_at = std::move(created_at);
  return b;
}

BookmarkWithChildren folder(std::string title, std::vector<BookmarkWithChildren> children,
                            std::optional<std::int64_t> add_date = 7) {
  BookmarkWithChildren f = link(std::move(title), std::nullopt, add_date);
  f.is_folder = true;
  f.children = std::move(children);
  return f;
}

TEST(BookmarkExport, EmptySpace) {
  EXPECT_EQ(generate_bookmark_html({}), kHeader + "</DL><p>\n");
  const TreeCounts counts = count_items({});
  EXPECT_EQ(counts.links, 0);
  EXPECT_EQ(counts.folders, 0);
}

TEST(BookmarkExport, WholeFile) {
  const std::vector<BookmarkWithChildren> tree = {
      link("A & B", "https://example.com/?a=1&b=2", 42),
      folder("Work", {link("<\"it's\">", std::nullopt, std::nullopt), folder("Empty", {}, 9)}),
      link("Already &amp;", "https://x.example/", std::nullopt, "not a time"),
  };
  EXPECT_EQ(generate_bookmark_html(tree),
            kHeader +
                "    <DT><A HREF=\"https://example.com/?a=1&amp;b=2\" ADD_DATE=\"42\">A &amp; B</A>\n"
                "    <DT><H3 ADD_DATE=\"7\">Work</H3>\n"
                "    <DL><p>\n"
                "        <DT><A HREF=\"\" ADD_DATE=\"1704164645\">&lt;&quot;it&#39;s&quot;&gt;</A>\n"
                "        <DT><H3 ADD_DATE=\"9\">Empty</H3>\n"
                "        <DL><p>\n"
                "        </DL><p>\n"
                "    </DL><p>\n"
                "    <DT><A HREF=\"https://x.example/\" ADD_DATE=\"0\">Already &amp;amp;</A>\n"
                "</DL><p>\n");
  const TreeCounts counts = count_items(tree);
  EXPECT_EQ(counts.links, 3);
  EXPECT_EQ(counts.folders, 2);
}

TEST(BookmarkExport, NegativeDate) {
  EXPECT_EQ(generate_bookmark_html({link("Old", "u", -5)}),
            kHeader + "    <DT><A HREF=\"u\" ADD_DATE=\"-5\">Old</A>\n</DL><p>\n");
}

TEST(BookmarkExport, Rfc3339Seconds) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00+00:00", 0},
      {"1970-01-01T00:00:00Z", 0},
      {"2024-01-02T03:04:05.999999999+00:00", 1704164645},
      {"2024-01-02T05:04:05+02:00", 1704164645},
      {"2024-01-01T22:04:05-05:00", 1704164645},
      {"1969-12-31T23:59:59Z", -1},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-01-02 03:04:05", std::nullopt},
      {"2024-01-02T03:04:05.+00:00", std::nullopt},
      {"2024-01-02T25:04:05Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339_to_unix_seconds(c.text), c.expected) << c.text;
}

// A keyed file holding a space with everything the writer meets: nesting, a long chain of folders,
// empty folders, text to escape, text beyond ASCII, links without an address, dates of every kind,
// siblings with equal sort orders, tags, icons and descriptions (never written), and rows no walk
// from the top reaches: orphans, a loop of folders, rows below a link, rows of another space below
// this space's folders and the other way round.
class StreamedExport : public ::testing::Test {
 protected:
  static constexpr const char* kSpace = "space-s";
  static constexpr const char* kOther = "space-t";

  void SetUp() override {
    char dir[] = "/tmp/qv_export_test_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    auto conn = store::open_encrypted_db(dir_ / "quorvelline.db");
    ASSERT_TRUE(conn) << conn.error().message;
    ASSERT_TRUE(store::init_db(*conn));
    fill(*conn);
    db_ = std::make_unique<store::DbState>(std::move(*conn));
    db_->open_readers(dir_ / "quorvelline.db", 1);
    ASSERT_EQ(db_->wait_for_readers(), 1);
  }
  void TearDown() override {
    db_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static void fill(store::Connection& c) {
    // Orphans and loops cannot be made with the parent links checked.
    ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys = OFF"));
    for (const char* space : {kSpace, kOther}) {
      ASSERT_TRUE(
          c.execute("INSERT INTO spaces (id, name, is_default, sort_order, created_at, updated_at) "
                    "VALUES (?1, ?1, 0, 1, 'x', 'x')",
                    {space}));
    }
    struct Row {
      const char* id;
      const char* parent;
      const char* title;
      std::optional<std::string> url;
      std::optional<std::int64_t> add_date;
      int is_folder;
      int sort;
      const char* created;
      const char* space;
    };
    const std::string icon = "data:image/png;base64," + std::string(3000, 'Q');
    const Row rows[] = {
        {"a", nullptr, "A & B", "https://example.com/?a=1&b=2", 42, 0, 0, "2024-01-02T03:04:05Z", kSpace},
        {"work", nullptr, "Work <dev>", std::nullopt, std::nullopt, 1, 1, "2024-01-02T03:04:05.678+00:00",
         kSpace},
        {"ties", nullptr, "Ties", std::nullopt, 7, 1, 1, "2024-01-02T03:04:05Z", kSpace},
        {"late", nullptr, "Late", "u", std::nullopt, 0, 2, "2024-01-01T22:04:05-05:00", kSpace},
        {"quote", "work", "<\"it's\">", std::nullopt, std::nullopt, 0, 0, "2024-01-02T03:04:05Z", kSpace},
        {"empty", "work", "Empty", std::nullopt, 9, 1, 1, "x", kSpace},
        {"deep", "work", "Deep", std::nullopt, std::nullopt, 1, 2, "bad time", kSpace},
        {"again", "work", "Already &amp;", "https://x.example/", std::nullopt, 0, 3, "not a time", kSpace},
        {"deeper", "deep", "Deeper", std::nullopt, -7, 1, 0, "x", kSpace},
        {"uni", "deeper", "\xC3\xBC\x6E\xC3\xAF \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x93\x9A",
         "https://\xE4\xBE\x8B\xE3\x81\x88.jp/?q=1&r='2'", -5, 0, 0, "x", kSpace},
        {"uni2", "deeper", "Same sort order", "https://tie.example/", 1, 0, 0, "x", kSpace},
        {"described", "deep", "Described", "https://d.example/", 3, 0, 1, "x", kSpace},
        {"t3", "ties", "Third", "https://t.example/3", 3, 0, 5, "x", kSpace},
        {"t1", "ties", "First", "https://t.example/1", 1, 0, 5, "x", kSpace},
        {"t2", "ties", "Second", "https://t.example/2", 2, 0, 5, "x", kSpace},
        {"t0", "ties", "Before", "https://t.example/0", 0, 0, -1, "x", kSpace},
        {"last", nullptr, "Empty at the end", std::nullopt, 11, 1, 9, "x", kSpace},
        // Reached by no walk from the top.
        {"orphan", "missing", "Orphan", "https://o.example/", 1, 0, 0, "x", kSpace},
        {"loop1", "loop2", "Loop one", std::nullopt, 1, 1, 0, "x", kSpace},
        {"loop2", "loop1", "Loop two", std::nullopt, 1, 1, 0, "x", kSpace},
        {"in-loop", "loop1", "In the loop", "https://l.example/", 1, 0, 0, "x", kSpace},
        {"under-link", "a", "Below a link", "https://b.example/", 1, 0, 0, "x", kSpace},
        {"other-in-work", "work", "Other space's row", "https://t.example/", 1, 0, 0, "x", kOther},
        {"other-top", nullptr, "Other space's top", std::nullopt, 1, 1, 0, "x", kOther},
        {"ours-under-other", "other-top", "Ours below theirs", "https://z.example/", 1, 0, 0, "x", kSpace},
    };
    auto insert = c.prepare(
        "INSERT INTO bookmarks (id, parent_id, title, url, description, favicon, add_date, is_folder, "
        "sort_order, created_at, updated_at, space_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?10, "
        "?11)");
    ASSERT_TRUE(insert) << insert.error().message;
    auto value = [](const char* s) { return s ? store::Value(std::string(s)) : store::Value(); };
    for (const Row& r : rows) {
      ASSERT_TRUE(insert->execute(
          {r.id, value(r.parent), r.title, r.url ? store::Value(*r.url) : store::Value(),
           r.is_folder ? store::Value() : store::Value("A description & more"),
           r.is_folder ? store::Value() : store::Value(icon),
           r.add_date ? store::Value(*r.add_date) : store::Value(), r.is_folder, r.sort, r.created, r.space}))
          << r.id;
    }
    // A chain of folders far deeper than a browser makes, a link at its end.
    std::string parent = "deep";
    for (int d = 0; d < 300; ++d) {
      const std::string id = "chain-" + std::to_string(d);
      ASSERT_TRUE(insert->execute({id, parent, "Level " + std::to_string(d), store::Value(), store::Value(),
                                   store::Value(), d, 1, 10, "x", kSpace}));
      parent = id;
    }
    ASSERT_TRUE(insert->execute({"bottom", parent, "Bottom", "https://bottom.example/", store::Value(),
                                 store::Value(), 5, 0, 0, "x", kSpace}));
    for (const char* tagged : {"a", "uni", "described"}) {
      ASSERT_TRUE(c.execute(
          "INSERT OR IGNORE INTO tags (id, name, space_id, created_at) VALUES ('tag', 'tag', ?1, 'x')",
          {kSpace}));
      ASSERT_TRUE(c.execute("INSERT INTO bookmark_tags (bookmark_id, tag_id) VALUES (?1, 'tag')", {tagged}));
    }
    ASSERT_TRUE(c.execute_batch("PRAGMA foreign_keys = ON"));
  }

  // The file as the whole tree gives it, and its counts.
  std::pair<std::string, TreeCounts> from_tree(const std::string& space) {
    auto tree = db_->with([&](store::Connection& c) { return store::build_tree(c, std::nullopt, space); });
    EXPECT_TRUE(tree) << tree.error().message;
    if (!tree) return {};
    return {generate_bookmark_html(*tree), count_items(*tree)};
  }

  std::filesystem::path dir_;
  std::unique_ptr<store::DbState> db_;
};

TEST_F(StreamedExport, WritesWhatTheTreeWriterWrites) {
  for (bool read_indexes : {false, true}) {
    // Without: the folder index that init_db builds for the statistics goes too.
    auto set = db_->with([&](store::Connection& c) -> Result<void> {
      if (read_indexes) {
        store::create_read_indexes(c);
        return store::migrate_count_indexes(c);
      }
      return c.execute_batch(
          "DROP INDEX idx_bookmarks_folders; DROP INDEX idx_bookmarks_described; DROP INDEX "
          "idx_bookmarks_space_items; DROP INDEX idx_bookmarks_space_links;");
    });
    ASSERT_TRUE(set) << set.error().message;
    for (const std::string space : {kSpace, kOther, "no-such-space"}) {
      const auto [expected, expected_counts] = from_tree(space);
      for (std::size_t piece : {std::size_t{1}, std::size_t{100}, kExportPieceSize}) {
        SCOPED_TRACE(::testing::Message()
                     << "space " << space << ", read indexes " << read_indexes << ", pieces of " << piece);
        std::string written;
        std::size_t pieces = 0;
        auto counts = write_bookmark_html(
            *db_, space,
            [&](std::string_view text) -> Result<void> {
              ++pieces;
              written += text;
              return {};
            },
            piece);
        ASSERT_TRUE(counts) << counts.error().message;
        EXPECT_EQ(written, expected);
        EXPECT_EQ(counts->links, expected_counts.links);
        EXPECT_EQ(counts->folders, expected_counts.folders);
        if (piece == 1 && space == kSpace) {
          EXPECT_GT(pieces, 300u);
        }
      }
      auto counted = db_->read([&](store::Connection& c) { return count_space_items(c, space); });
      ASSERT_TRUE(counted) << counted.error().message;
      EXPECT_EQ(counted->links, expected_counts.links) << space;
      EXPECT_EQ(counted->folders, expected_counts.folders) << space;
    }
  }
  // The fixture holds what it should: 12 links and 306 folders reached, the rest not.
  const auto counts = from_tree(kSpace).second;
  EXPECT_EQ(counts.links, 12);
  EXPECT_EQ(counts.folders, 306);
}

TEST_F(StreamedExport, WritesOneSnapshotWhileWritesGoOn) {
  std::string written;
  // Outlives the export: should the write wait for it, it ends only once the export has.
  std::future<Result<std::int64_t>> added;
  bool started = false;
  auto counts = write_bookmark_html(
      *db_, kSpace,
      [&](std::string_view text) -> Result<void> {
        written += text;
        if (started) return {};
        started = true;
        // A write from elsewhere while the file is being written: it must not wait for the export.
        added = std::async(std::launch::async, [&] {
          return db_->with([](store::Connection& c) {
            return c.execute(
                "INSERT INTO bookmarks (id, title, url, is_folder, sort_order, created_at, updated_at, "
                "space_id) "
                "VALUES ('added', 'Added meanwhile', 'https://new.example/', 0, 0, 'x', 'x', ?1)",
                {std::string(kSpace)});
          });
        });
        if (added.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
          return fail(AppError::database("the write waited for the export"));
        auto r = added.get();
        if (!r) return fail(r.error());
        return {};
      },
      64);
  ASSERT_TRUE(counts) << counts.error().message;
  EXPECT_EQ(written.find("Added meanwhile"), std::string::npos);
  EXPECT_EQ(counts->links, 12);
  EXPECT_NE(from_tree(kSpace).first.find("Added meanwhile"), std::string::npos);
}

TEST_F(StreamedExport, FailuresEndTheWriting) {
  // An unreadable row deep down, after the first pieces went out; then a sink that refuses.
  db_->with([](store::Connection& c) {
    return c.execute("UPDATE bookmarks SET is_folder = 'yes' WHERE id = 'bottom'");
  });
  std::string written;
  auto bad_row = write_bookmark_html(
      *db_, kSpace,
      [&](std::string_view text) -> Result<void> {
        written += text;
        return {};
      },
      64);
  ASSERT_FALSE(bad_row);
  EXPECT_EQ(bad_row.error().code, "DATABASE_ERROR");
  EXPECT_EQ(bad_row.error().message, "Invalid column type Text at index: 4, name: is_folder");
  EXPECT_FALSE(written.empty());

  int calls = 0;
  auto refused = write_bookmark_html(*db_, kOther, [&](std::string_view) -> Result<void> {
    ++calls;
    return fail(AppError::validation("Failed to write file: No space left on device (os error 28)"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to write file: No space left on device (os error 28)");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quorvelline::transfer
