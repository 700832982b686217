#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/store/spaces.h"
#include "tests/app/commands/command_harness.h"
#include "tests/tools/bookmark_files.h"

namespace quorvelline::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::err;

// Answers every chooser with the path it was given (none: cancel) and keeps what it was asked;
// `while_open`, when set, runs before the chooser answers.
class FakeDialogs : public Dialogs {
 public:
  std::optional<fs::path> answer;
  std::vector<std::pair<std::string, ChooserOptions>> asked;
  std::function<void()> while_open;

  std::optional<fs::path> pick_folder(const ChooserOptions& o) override { return ask("folder", o); }
  std::optional<fs::path> pick_file(const ChooserOptions& o) override { return ask("file", o); }
  std::optional<fs::path> save_file(const ChooserOptions& o) override { return ask("save", o); }

 private:
  std::optional<fs::path> ask(const char* kind, const ChooserOptions& o) {
    asked.emplace_back(kind, o);
    if (while_open) while_open();
    return answer;
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ImportExportTest : public testing_support::CommandsTest {
 protected:
  void SetUp() override {
    auto app = std::make_shared<AppContext>();
    app->dialogs = dialogs_;
    app->emit = [this](std::string_view name, std::string payload) {
      std::lock_guard lock(events_mutex_);
      EXPECT_EQ(name, "import-progress");
      if (on_event_) on_event_(payload);
      events_.push_back(std::move(payload));
    };
    ManagedState state = full_state();
    state.app = app;
    commands_ = std::make_unique<Dispatcher>(
        state, [this](std::function<void()> t) { runtime_.spawn(std::move(t)); });
    space_ = new_space(::testing::UnitTest::GetInstance()->current_test_info()->name());
    files_ = *dir_ / space_;
    fs::create_directories(files_);
  }

  Answer run(std::string_view command, const json& args) { return call(*commands_, command, args); }
  json ok(std::string_view command, const json& args) {
    const Answer a = run(command, args);
    EXPECT_TRUE(a.ok) << command << " " << args << " -> " << a.json;
    return a.ok ? json::parse(a.json) : json();
  }
  std::string new_space(const std::string& name) {
    return ok("create_space", {{"request", {{"name", name}}}})["id"];
  }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path p = files_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  json import_file(const fs::path& p, const std::string& space, json options = {{"source", "auto"}}) {
    return ok("import_bookmarks_from_file",
              {{"filePath", p.string()}, {"options", options}, {"spaceId", space}});
  }

  json tree(const std::string& space) { return ok("get_bookmark_tree", {{"spaceId", space}}); }

  // Titles, URLs and dates of a tree, nested, as one line.
  static std::string shape(const json& nodes) {
    std::string out;
    for (const json& n : nodes) {
      if (!out.empty()) out += ", ";
      out += n["title"].get<std::string>();
      if (n["isFolder"].get<bool>()) {
        out += "[" + shape(n["children"]) + "]";
      } else {
        out += "<" + (n["url"].is_null() ? std::string("null") : n["url"].get<std::string>()) + ">";
      }
    }
    return out;
  }

  std::vector<json> events() {
    std::vector<json> out;
    for (const std::string& e : event_lines()) out.push_back(json::parse(e));
    return out;
  }
  // As sent, members in their written order.
  std::vector<std::string> event_lines() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  static std::string fixture(const std::string& name) {
    return read_file(fs::path(QV_SOURCE_DIR) / "tests/fixtures/bookmarks" / name);
  }

  std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
  std::unique_ptr<Dispatcher> commands_;
  std::string space_;
  fs::path files_;
  std::mutex events_mutex_;
  std::vector<std::string> events_;
  std::function<void(const std::string&)> on_event_;
};

TEST_F(ImportExportTest, ImportsABrowserFileWithProgress) {
  const fs::path file = write("chrome.html", fixture("chrome.html"));
  const Answer answer = run("import_bookmarks_from_file",
                            {{"filePath", file.string()}, {"options", json::object()}, {"spaceId", space_}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json.substr(0, answer.json.find("\"durationMs\"")),
            R"({"success":true,"bookmarksCount":3,"foldersCount":3,"skippedCount":0,"error":null,)");
  EXPECT_TRUE(json::parse(answer.json)["durationMs"].is_number_unsigned());
  EXPECT_EQ(event_lines(),
            (std::vector<std::string>{
                R"({"stage":"parsing","current":0,"total":0,"currentItem":null})",
                R"({"stage":"parsing","current":6,"total":6,"currentItem":"Parsing completed"})",
                R"({"stage":"importing","current":6,"total":6,"currentItem":"Other"})",
                R"({"stage":"importing","current":6,"total":6,"currentItem":"Import completed"})",
            }));
  const json t = tree(space_);
  EXPECT_EQ(shape(t),
            "Bookmarks bar[Example<https://example.com/>, Docs[A & B<https://docs.example.org/a?x=1&y=2>], "
            "Empty[]], Other<https://other.example/>");
  EXPECT_EQ(t[0]["addDate"], 1700000000);
  EXPECT_EQ(t[0]["children"][0]["favicon"], "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(t[0]["children"][0]["addDate"], 1700000001);
  EXPECT_EQ(t[0]["children"][0]["sortOrder"], 0);
  EXPECT_EQ(t[0]["children"][1]["sortOrder"], 1);
  EXPECT_EQ(t[0]["createdAt"], t[1]["createdAt"]);

  // No duplicate check: a second import stores everything again, after what is there.
  import_file(write("chrome.html", fixture("chrome.html")), space_);
  EXPECT_EQ(tree(space_).size(), 4u);
  EXPECT_EQ(tree(space_)[2]["sortOrder"], 2);
}

TEST_F(ImportExportTest, ImportsFirefoxListsNestedInDescriptions) {
  const json result = import_file(write("firefox.html", fixture("firefox.html")), space_);
  EXPECT_EQ(result["bookmarksCount"], 4);
  EXPECT_EQ(result["foldersCount"], 2);
  EXPECT_EQ(shape(tree(space_)),
            "Reading[Post<https://blog.example/post>, News<https://news.example/>], "
            "Bookmarks Toolbar[Tool<https://tool.example/>], Recent<place:sort=8&maxResults=10>");
}

// One crafted bookmark must not make every list hold megabytes: a URL over 2 MB skips its link, an
// icon over 256 KB is left out and a title over 64 KB shortened, each counted, the rest imported.
TEST_F(ImportExportTest, BoundsWhatOneBookmarkCarries) {
  const std::string url_at_limit = "https://a.example/" + std::string((2u << 20) - 18, 'u');
  const std::string icon_at_limit = "data:image/png;base64," + std::string((256u << 10) - 22, 'i');
  // A title of 'é' (two bytes) and one 'x' first, so that the limit falls inside a character.
  const std::string long_title = "x" + [] {
    std::string t;
    for (int i = 0; i < 40'000; ++i) t += "\xC3\xA9";
    return t;
  }();
  struct Case {
    const char* what;
    std::string link;
    bool stored;
    std::size_t url_size, icon_size, title_size;
  };
  const std::vector<Case> cases = {
      {"plain", "<A HREF='https://p.example/' ICON='data:x'>Plain</A>", true, 18, 6, 5},
      {"URL at the limit", "<A HREF='" + url_at_limit + "'>Long URL</A>", true, url_at_limit.size(), 0, 8},
      {"URL over the limit", "<A HREF='" + url_at_limit + "u' ICON='data:x'>Too long</A>", false, 0, 0, 0},
      {"icon at the limit", "<A HREF='https://i.example/' ICON='" + icon_at_limit + "'>Icon</A>", true, 18,
       icon_at_limit.size(), 4},
      {"icon over the limit", "<A HREF='https://j.example/' ICON='" + icon_at_limit + "i'>Big icon</A>", true,
       18, 0, 8},
      {"title over the limit", "<A HREF='https://t.example/'>" + long_title + "</A>", true, 18, 0,
       (64u << 10) - 1},
      {"URL as title", "<A HREF='" + url_at_limit + "'></A>", true, url_at_limit.size(), 0, 64u << 10},
  };
  std::string html = "<DL><p>";
  for (const Case& c : cases) html += "<DT>" + c.link + "\n";
  html += "<DT><H3>" + long_title + "</H3><DL><p><DT><A HREF='in'>In</A></DL><p></DL><p>";

  const Answer answer =
      run("import_bookmarks_from_file",
          {{"filePath", write("big.html", html).string()}, {"options", json::object()}, {"spaceId", space_}});
  ASSERT_TRUE(answer.ok) << answer.json.substr(0, 200);
  // The older members first, as before; the two counts after them.
  EXPECT_TRUE(answer.json.starts_with(
      R"({"success":true,"bookmarksCount":7,"foldersCount":1,"skippedCount":0,"error":null,"durationMs":)"))
      << answer.json;
  EXPECT_TRUE(answer.json.ends_with(R"(,"oversizeSkippedCount":1,"oversizeTrimmedCount":4})")) << answer.json;

  const json t = tree(space_);
  ASSERT_EQ(t.size(), 7u);
  std::size_t row = 0;
  for (const Case& c : cases) {
    if (!c.stored) continue;
    const json& n = t[row++];
    EXPECT_EQ(n["url"].get<std::string>().size(), c.url_size) << c.what;
    EXPECT_EQ(n["favicon"].is_null() ? 0 : n["favicon"].get<std::string>().size(), c.icon_size) << c.what;
    EXPECT_EQ(n["title"].get<std::string>().size(), c.title_size) << c.what;
  }
  EXPECT_EQ(t[4]["title"].get<std::string>().substr(0, 5), "x\xC3\xA9\xC3\xA9");
  const json& folder = t[6];
  EXPECT_EQ(folder["title"].get<std::string>().size(), (64u << 10) - 1);
  EXPECT_EQ(shape(folder["children"]), "In<in>");

  // The progress the page is sent names the bookmark by the title that was stored.
  events_.clear();
  import_file(write("last.html", "<DL><DT><A HREF='u'>" + long_title + "</A></DL>"), new_space("long-last"));
  std::vector<std::size_t> named;
  for (const json& e : events()) {
    if (e["stage"] == "importing" && e["current"] == 1 && e["currentItem"] != "Import completed")
      named.push_back(e["currentItem"].get<std::string>().size());
  }
  EXPECT_EQ(named, (std::vector<std::size_t>{(64u << 10) - 1}));
}

TEST_F(ImportExportTest, IntoATargetFolder) {
  const json folder =
      ok("create_bookmark", {{"request", {{"title", "Inbox"}, {"isFolder", true}}}, {"spaceId", space_}});
  import_file(write("f.html", "<DL><DT><A HREF='a'>A</A><DT><A>no url</A></DL>"), space_,
              {{"targetFolderId", folder["id"]}, {"source", "chrome"}, {"x", 1}});
  EXPECT_EQ(shape(tree(space_)), "Inbox[A<a>]");
}

TEST_F(ImportExportTest, SkipsLinksWithoutUrl) {
  const json result =
      import_file(write("s.html", "<DL><DT><A>Text</A><DT><A HREF=''></A><DT><A> </A></DL>"), space_);
  EXPECT_EQ(result["bookmarksCount"], 1);
  EXPECT_EQ(result["skippedCount"], 1);
  EXPECT_EQ(shape(tree(space_)), "<>");
}

// A title left in bold opens bold again around every later link: those links were dropped, and the
// answer said success with nothing skipped. They are imported now; a link the reader passes over
// beside another in one item is counted as skipped.
TEST_F(ImportExportTest, ImportsLinksAfterATitleLeftInBoldAndCountsThosePassedOver) {
  std::string html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  for (int i = 0; i < 101; ++i) {
    html += "    <DT><A HREF=\"https://example.com/" + std::to_string(i) + "\">" + (i == 3 ? "<b>" : "") +
            "Page " + std::to_string(i) + "</A>\n";
  }
  html += "    <DT><A HREF=\"https://a.example/\">A</A> <A HREF=\"https://b.example/\">B</A>\n</DL><p>\n";
  const json result = import_file(write("bold.html", html), space_);
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["bookmarksCount"], 102);
  EXPECT_EQ(result["skippedCount"], 1);
  const json stored = tree(space_);
  ASSERT_EQ(stored.size(), 102u);
  EXPECT_EQ(
      shape({stored[3], stored[4], stored[100], stored[101]}),
      "Page 3<https://example.com/3>, Page 4<https://example.com/4>, Page 100<https://example.com/100>, "
      "A<https://a.example/>");
}

// Every link of a file is imported into its own folder or counted in skippedCount, exactly: an
// anchor without an address does not take a link's place, items the parser put inside a copy of a
// formatting element are read into their own list, and the links no item reads are counted. A file
// with links of which none could be read is refused, and nothing is stored.
TEST_F(ImportExportTest, ImportsEachLinkIntoItsFolderOrCountsItSkipped) {
  struct Case {
    const char* what;
    std::string html;
    std::string stored;
    int bookmarks;
    int skipped;
  };
  const Case cases[] = {
      {"an anchor before the link", R"(<DL><DT><a name="x">anchor</a><A HREF="https://a/1">one</A></DL>)",
       "one<https://a/1>", 1, 0},
      {"a name left open in a folder's title",
       "<DL><p>\n<DT><H3>FA <a name=\"anch\">anchor</H3>\n<DL><p>\n<DT><A HREF=\"https://a/1\">one</A>\n"
       "</DL><p>\n<DT><A HREF=\"https://a/2\">two</A>\n</DL>\n",
       "FA anchor[one<https://a/1>], two<https://a/2>", 2, 0},
      {"items in a copy of a nobr",
       "<DL>\n<DT><A HREF=\"https://a/1\"><nobr>one</A></DT>\n<DT><A "
       "HREF=\"https://a/2\">two</A></DT>\n</DL>\n",
       "one<https://a/1>, two<https://a/2>", 2, 0},
      {"a folder in a copy of a nobr",
       "<DL><p><DT><H3><nobr>P</H3><DL>\n<DT><H3>F</H3><DL><DT><A HREF=\"https://a/1\">one</A>"
       "<DT><A HREF=\"https://a/2\">two</A></DL></DL></DL>",
       "P[F[one<https://a/1>, two<https://a/2>]]", 2, 0},
      // B beside A, the link without an address, and In, in a folder without a title.
      {"links no item reads",
       "<DL><DT><A HREF='a'>A</A> <A HREF='b'>B</A><DT><A>no address</A>"
       "<DT><H3> </H3><DL><DT><A HREF='in'>In</A></DL></DL>",
       "A<a>", 1, 3},
  };
  for (const Case& c : cases) {
    const std::string space = new_space(c.what);
    const json result = import_file(write("items.html", c.html), space);
    EXPECT_EQ(result["success"], true) << c.what;
    EXPECT_EQ(result["bookmarksCount"], c.bookmarks) << c.what;
    EXPECT_EQ(result["skippedCount"], c.skipped) << c.what;
    EXPECT_EQ(shape(tree(space)), c.stored) << c.what;
  }
  const Answer refused =
      run("import_bookmarks_from_file",
          {{"filePath", write("none.html", "<DL></DL><DL><DT><A HREF='a'>A</A></DL>").string()},
           {"options", json::object()},
           {"spaceId", space_}});
  EXPECT_EQ(refused.json, err("DATABASE_ERROR", "None of the 1 links in the bookmark file could be read"));
  EXPECT_EQ(tree(space_), json::array());
}

// The answer's counts are the rows stored, and every link written in the file is stored once or
// counted as skipped: a list that begins with a nested list stored the links of its folders twice,
// and an element left open that turns the rest of the file into text lost links unsaid. A file that
// lost every link that way, and holds no folder, is refused.
TEST_F(ImportExportTest, StoresEachLinkOnceOrCountsItSkipped) {
  struct Case {
    const char* what;
    std::string html;
    std::string stored;
    int written;
  };
  const std::string after_it =
      "<DT><A HREF='https://a/3'>three</A>\n<DT><H3>F</H3>\n<DL><p>\n<DT><A HREF='https://a/4'>four</A>\n"
      "</DL><p>\n</DL><p>\n";
  // Folders by title, links by address: a title that took the rest of the file as its text is long.
  std::function<std::string(const json&)> places = [&](const json& nodes) {
    std::string out;
    for (const json& n : nodes) {
      if (!out.empty()) out += ", ";
      out += n["isFolder"].get<bool>() ? n["title"].get<std::string>() + "[" + places(n["children"]) + "]"
                                       : n["url"].get<std::string>();
    }
    return out;
  };
  const Case cases[] = {
      {"a list that begins with a nested list",
       "<DL><p><DL><p><DT><H3>Inner</H3><DL><p><DT><A HREF='x'>X</A><DT><H3>Deeper</H3><DL><p>"
       "<DT><A HREF='y'>Y</A></DL><p></DL><p></DL><p></DL>",
       "Inner[x, Deeper[y]]", 2},
      {"a text area left open in a title",
       "<DL><p>\n<DT><A HREF='https://a/1'>one</A>\n<DT><A HREF='https://a/2'>How to style a "
       "<textarea></A>\n" +
           after_it,
       "https://a/1, https://a/2", 4},
      {"a select left open in a description",
       "<DL><p>\n<DT><A HREF='https://a/1'>one</A>\n<DT><A HREF='https://a/2'>two</A>\n<DD>Pick <select>\n" +
           after_it,
       "https://a/1, https://a/2", 4},
      // The heading takes the rest of the file as its title: the folder is stored, the links counted.
      {"an element left open in a folder's heading", "<DL><p>\n<DT><H3>F <xmp></H3>\n<DL><p>\n" + after_it,
       "F </H3>\n<DL><p>\n" + after_it.substr(0, after_it.size() - 1) + "[]", 2},
  };
  for (const Case& c : cases) {
    const std::string space = new_space(c.what);
    const json result = import_file(write("items.html", c.html), space);
    EXPECT_EQ(result["success"], true) << c.what;
    EXPECT_EQ(places(tree(space)), c.stored) << c.what;
    auto rows = (*db_)->with([&](store::Connection& conn) {
      return conn.query_value<std::int64_t>(
          "SELECT count(*) FROM bookmarks WHERE space_id = ?1 AND is_folder = 0", {space});
    });
    ASSERT_TRUE(rows) << c.what;
    EXPECT_EQ(result["bookmarksCount"], *rows) << c.what;
    EXPECT_EQ(result["skippedCount"], c.written - *rows) << c.what;
  }
  const Answer refused =
      run("import_bookmarks_from_file",
          {{"filePath", write("all.html", "<DL><p>\n<DD>About <xmp>\n" + after_it).string()},
           {"options", json::object()},
           {"spaceId", space_}});
  EXPECT_EQ(refused.json, err("DATABASE_ERROR", "None of the 2 links in the bookmark file could be read"));
  EXPECT_EQ(tree(space_), json::array());
}

// A file whose folders hold their links only in a second list after their own empty one was refused
// as one none of whose links could be read, and nothing was stored. The folders are stored and the
// links counted as skipped, whether or not the root list begins with a list around the others.
TEST_F(ImportExportTest, StoresTheFoldersOfAFileWhoseLinksAllStandInSecondLists) {
  const struct {
    const char* what;
    std::string html;
    std::string stored;
    int folders;
    int skipped;
  } cases[] = {
      {"a list around the others", fixture("second-lists.html"), "Reading[], Work[Projects[]]", 3, 3},
      {"no list around the others",
       "<DL><p>\n<DT><H3>F</H3>\n<DL><p>\n</DL><p>\n<DL><p>\n<DT><A HREF='https://a/1'>one</A>\n</DL><p>\n"
       "</DL><p>\n",
       "F[]", 1, 1},
  };
  for (const auto& c : cases) {
    const std::string space = new_space(c.what);
    const Answer answer =
        run("import_bookmarks_from_file", {{"filePath", write("second.html", c.html).string()},
                                           {"options", json::object()},
                                           {"spaceId", space}});
    EXPECT_TRUE(answer.ok) << c.what << ": " << answer.json;
    if (!answer.ok) continue;
    const json result = json::parse(answer.json);
    EXPECT_EQ(result["success"], true) << c.what;
    EXPECT_EQ(result["bookmarksCount"], 0) << c.what;
    EXPECT_EQ(result["foldersCount"], c.folders) << c.what;
    EXPECT_EQ(result["skippedCount"], c.skipped) << c.what;
    EXPECT_EQ(shape(tree(space)), c.stored) << c.what;
  }
}

TEST_F(ImportExportTest, ProgressEveryFiftyAndAtTheEnd) {
  std::string many = "<DL>";
  for (int i = 1; i <= 120; ++i)
    many += "<DT><A HREF='u" + std::to_string(i) + "'>L" + std::to_string(i) + "</A>";
  import_file(write("many.html", many + "</DL>"), space_);
  std::vector<std::string> importing;
  for (const json& e : events()) {
    if (e["stage"] == "importing")
      importing.push_back(e["current"].dump() + ":" + e["currentItem"].get<std::string>());
  }
  EXPECT_EQ(importing, (std::vector<std::string>{"50:L50", "100:L100", "120:L120", "120:Import completed"}));

  // The last item skipped: only the closing event reaches the total.
  std::string skipped_last = "<DL>";
  for (int i = 1; i <= 48; ++i) skipped_last += "<DT><A HREF='u'>L</A>";
  const std::string other = new_space("skipped-last");
  events_.clear();
  import_file(write("49.html", skipped_last + "<DT><A>none</A></DL>"), other);
  std::vector<std::string> currents;
  for (const json& e : events()) currents.push_back(e["current"].dump());
  EXPECT_EQ(currents, (std::vector<std::string>{"0", "49", "49"}));
}

TEST_F(ImportExportTest, FailedInsertRollsEverythingBack) {
  const json result = import_file(write("f.html", fixture("chrome.html")), space_,
                                  {{"targetFolderId", "no-such-folder"}, {"source", "auto"}});
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["bookmarksCount"], 0);
  EXPECT_EQ(result["foldersCount"], 0);
  EXPECT_EQ(result["skippedCount"], 0);
  EXPECT_EQ(result["error"], "FOREIGN KEY constraint failed");
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(tree(space_), json::array());
  // The connection is out of the transaction: later writes commit on their own.
  ok("create_bookmark", {{"request", {{"title", "After"}, {"isFolder", true}}}, {"spaceId", space_}});
  EXPECT_EQ(shape(tree(space_)), "After[]");
}

TEST_F(ImportExportTest, ImportFailures) {
  const fs::path bad_utf8 = write("bad.html", "<DL><DT><A HREF='a'>\xff\xfe</A></DL>");
  const fs::path no_list = write("nolist.html", "<p>nothing here</p>");
  // Sparse: refused by its size before a byte is read.
  const fs::path huge = write("huge.html", "");
  fs::resize_file(huge, (std::uintmax_t{512} << 20) + 1);
  struct Case {
    json args;
    std::string answer;
  };
  const json options = {{"source", "auto"}};
  const Case cases[] = {
      {{{"filePath", (files_ / "missing.html").string()}, {"options", options}, {"spaceId", space_}},
       err("VALIDATION_ERROR", "Failed to read file: No such file or directory (os error 2)")},
      {{{"filePath", files_.string()}, {"options", options}, {"spaceId", space_}},
       err("VALIDATION_ERROR", "Failed to read file: Is a directory (os error 21)")},
      {{{"filePath", bad_utf8.string()}, {"options", options}, {"spaceId", space_}},
       err("VALIDATION_ERROR", "Failed to read file: stream did not contain valid UTF-8")},
      {{{"filePath", no_list.string()}, {"options", options}, {"spaceId", space_}},
       err("DATABASE_ERROR", "No <DL> element found in the document")},
      {{{"filePath", huge.string()}, {"options", options}, {"spaceId", space_}},
       err("VALIDATION_ERROR", "Failed to read file: File is larger than 512 MB")},
  };
  for (const Case& c : cases) {
    const Answer a = run("import_bookmarks_from_file", c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, c.answer);
  }
  // Only the no-list file got as far as the parser: one parsing event.
  EXPECT_EQ(events().size(), 1u);
}

// The file is read and parsed before the lock is taken, so a large or hostile file keeps no other
// request or command waiting; one that would take more than the parser's memory budget is refused.
TEST_F(ImportExportTest, ParsesBeforeTakingTheLock) {
  std::vector<std::string> lock_while_parsing;
  std::vector<std::thread> lockers;
  on_event_ = [&](const std::string& payload) {
    if (json::parse(payload)["stage"] != "parsing") return;
    // Another thread asks for the lock, as an HTTP request would; it must get it at once.
    auto got = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = got->get_future();
    lockers.emplace_back([got] { got->set_value((*db_)->lock().has_value()); });
    const bool free = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready && answer.get();
    lock_while_parsing.push_back(free ? "free" : "held");
  };
  const Answer refused =
      run("import_bookmarks_from_file",
          {{"filePath", write("crafted.html", test_tools::reopened_formatting_file(20'000)).string()},
           {"options", json::object()},
           {"spaceId", space_}});
  EXPECT_EQ(refused.json, err("DATABASE_ERROR", "Bookmark file is too large or too complex to read"));
  import_file(write("chrome.html", fixture("chrome.html")), space_);
  on_event_ = nullptr;
  for (std::thread& t : lockers) t.join();
  EXPECT_EQ(lock_while_parsing, (std::vector<std::string>{"free", "free", "free"}));
  EXPECT_EQ(tree(space_).size(), 2u);
}

// Every row of a space as text, in the order they were stored: ids and parents as positions in that
// order, the other columns an import sets or leaves to their defaults as stored, the times checked
// for their form and left out.
std::string stored_rows(store::DbState& db, const std::string& space) {
  std::string out;
  std::map<std::string, std::size_t> position;
  auto read = db.with([&](store::Connection& c) {
    return c.for_each(
        "SELECT id, parent_id, created_at, updated_at, title, url, description, favicon, chrome_id, "
        "add_date, is_folder, sort_order, is_favorite, screenshot FROM bookmarks "
        "WHERE space_id = ?1 ORDER BY rowid",
        {space}, [&](const store::Row& row) {
          const std::string id = *row.get<std::string>("id");
          position.emplace(id, position.size());
          const auto parent = *row.get<std::optional<std::string>>("parent_id");
          std::string line = std::to_string(position[id]) + " <" +
                             (parent ? (position.count(*parent) != 0u ? std::to_string(position[*parent])
                                                                      : std::string("outside"))
                                     : std::string("none"));
          const auto created = *row.get<std::string>("created_at");
          EXPECT_EQ(created, *row.get<std::string>("updated_at"));
          EXPECT_TRUE(created.size() >= 25 && created.substr(created.size() - 6) == "+00:00") << created;
          for (int i = 4; i < row.column_count(); ++i) {
            const store::Value value = *row.get<store::Value>(i);
            const auto& v = value.storage();
            std::string text = "NULL";
            if (const auto* n = std::get_if<std::int64_t>(&v)) text = std::to_string(*n);
            if (const auto* t = std::get_if<std::string>(&v)) text = "[" + *t + "]";
            if (std::holds_alternative<double>(v) || std::holds_alternative<store::Value::Blob>(v))
              text = "unexpected";
            line += " | " + text;
          }
          out += line + "\n";
        });
  });
  EXPECT_TRUE(read) << (read ? "" : read.error().message);
  return out;
}

// What an import stores, row for row: exports of the three browsers, the hand-made fixtures, the
// shapes the reader treats specially and a second import into a folder that holds items already,
// one after another into one space, against the rows the import stored before it was made faster.
TEST_F(ImportExportTest, StoresTheSameRowsAsBefore) {
  namespace tt = test_tools;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"chrome.html", tt::bookmark_file({.links = 150, .folders = 8, .depth = 3, .icon_every = 50})},
      {"firefox.html",
       tt::bookmark_file({.links = 120, .folders = 6, .depth = 2, .style = tt::Style::Firefox})},
      {"safari.html", tt::bookmark_file({.links = 60, .folders = 3, .depth = 1, .style = tt::Style::Safari})},
      {"fixture-chrome.html", fixture("chrome.html")},
      {"fixture-firefox.html", fixture("firefox.html")},
      {"fixture-safari.html", fixture("safari.html")},
      {"shapes.html",
       "<DL><p><DT><A>no address</A><DT><A HREF=''></A><DT><A HREF='x' ADD_DATE='+5' ICON=''> t </A>"
       "<DT><H3>  </H3><DL><DT><A HREF='gone'>inside a blank folder</A></DL>"
       "<DT><H3 ADD_DATE='1.5'>F</H3><DD>about<DL><DT><A HREF='u'>in F</A></DL>"
       "<DT><H3>only blank</H3><DL><DT><H3> </H3><DL><DT><A HREF='v'>collected</A></DL></DL>"
       "<DT><H3>sibling</H3><p><DL><DT><A HREF='w'>after a p</A></DL></DL>"},
  };
  for (const auto& [name, content] : files) {
    const json result = import_file(write(name, content), space_);
    ASSERT_EQ(result["success"], true) << name << " " << result;
  }
  auto first_folder = (*db_)->with([&](store::Connection& c) {
    return c.query_value<std::string>(
        "SELECT id FROM bookmarks WHERE space_id = ?1 AND is_folder = 1 ORDER BY rowid LIMIT 1", {space_});
  });
  ASSERT_TRUE(first_folder);
  import_file(write("again.html", files[0].second), space_, {{"targetFolderId", *first_folder}});

  const std::string rows = stored_rows(**db_, space_);
  const std::string golden = read_file(fs::path(QV_SOURCE_DIR) / "tests/fixtures/import/stored_rows.txt");
  EXPECT_EQ(rows.size(), golden.size());
  EXPECT_TRUE(rows == golden)
      << "first difference at byte "
      << std::distance(rows.begin(),
                       std::mismatch(rows.begin(), rows.end(), golden.begin(), golden.end()).first);
}

TEST_F(ImportExportTest, ImportOptionsArgument) {
  const fs::path file = write("o.html", "<DL><DT><A HREF='a'>A</A></DL>");
  auto answer = [&](const json& options) {
    return run("import_bookmarks_from_file",
               {{"filePath", file.string()}, {"options", options}, {"spaceId", space_}});
  };
  const std::string prefix = "invalid args `options` for command `import_bookmarks_from_file`: ";
  EXPECT_EQ(answer({{"source", "firefox"}}).json,
            json(prefix + "unknown variant `firefox`, expected one of `chrome`, `raindrop`, `auto`").dump());
  EXPECT_EQ(answer({{"targetFolderId", 5}}).json,
            json(prefix + "invalid type: integer `5`, expected a string").dump());
  EXPECT_EQ(answer(json::array()).json,
            json(prefix + "invalid length 0, expected struct ImportOptions with 2 elements").dump());
  EXPECT_EQ(answer(json::array({nullptr, "auto", 3})).json,
            json(prefix + "invalid length 3, expected fewer elements in array").dump());
  EXPECT_TRUE(answer(json::array({nullptr})).ok);
  EXPECT_TRUE(answer(json::object()).ok);
  EXPECT_TRUE(answer({{"targetFolderId", nullptr}, {"source", "raindrop"}}).ok);
  EXPECT_EQ(tree(space_).size(), 3u);
}

TEST_F(ImportExportTest, SelectImportFile) {
  dialogs_->answer = "/tmp/some file.html";
  EXPECT_EQ(ok("select_import_file", json::object()), "/tmp/some file.html");
  dialogs_->answer.reset();
  EXPECT_EQ(run("select_import_file", json::object()).json, "null");
  ASSERT_EQ(dialogs_->asked.size(), 2u);
  const auto& [kind, options] = dialogs_->asked[0];
  EXPECT_EQ(kind, "file");
  EXPECT_EQ(options.title, "");
  ASSERT_EQ(options.filters.size(), 1u);
  EXPECT_EQ(options.filters[0].name, "Bookmark HTML");
  EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"html", "htm"}));
}

TEST_F(ImportExportTest, ExportPreviewAndFile) {
  EXPECT_EQ(ok("get_export_preview", {{"spaceId", space_}}).dump(),
            R"({"bookmarksCount":0,"foldersCount":0})");
  import_file(write("chrome.html", fixture("chrome.html")), space_);
  EXPECT_EQ(ok("get_export_preview", {{"spaceId", space_}}).dump(),
            R"({"bookmarksCount":3,"foldersCount":3})");

  const fs::path target = files_ / "out.html";
  dialogs_->answer = target;
  const Answer answer = run("export_bookmarks", {{"spaceId", space_}, {"spaceName", "Work"}});
  EXPECT_EQ(answer.json, R"({"success":true,"filePath":)" + json(target.string()).dump() +
                             R"(,"bookmarksCount":3,"foldersCount":3})");
  ASSERT_EQ(dialogs_->asked.size(), 1u);
  const auto& [kind, options] = dialogs_->asked[0];
  EXPECT_EQ(kind, "save");
  EXPECT_EQ(options.title, "导出 Work 空间的书签");
  EXPECT_TRUE(options.file_name.starts_with("bookmarks_") && options.file_name.ends_with(".html"));
  EXPECT_EQ(options.file_name.size(), std::string("bookmarks_20240102_030405.html").size());
  ASSERT_EQ(options.filters.size(), 1u);
  EXPECT_EQ(options.filters[0].name, "HTML Files");
  EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"html", "htm"}));

  const std::string written = read_file(target);
  EXPECT_TRUE(written.starts_with("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"));
  EXPECT_NE(
      written.find("        <DT><A HREF=\"https://docs.example.org/a?x=1&amp;y=2\" ADD_DATE=\"1700000003\">"
                   "A &amp; B</A>\n"),
      std::string::npos);
  EXPECT_TRUE(written.ends_with("</DL><p>\n"));

  // An existing file is replaced whole.
  std::ofstream(target) << std::string(100000, 'x');
  ok("export_bookmarks", {{"spaceId", space_}, {"spaceName", "Work"}});
  EXPECT_EQ(read_file(target), written);
}

TEST_F(ImportExportTest, ExportCancelledOrUnwritable) {
  dialogs_->answer.reset();
  EXPECT_EQ(run("export_bookmarks", {{"spaceId", space_}, {"spaceName", "W"}}), (Answer{true, "null"}));
  dialogs_->answer = files_ / "no-such-dir" / "out.html";
  EXPECT_EQ(run("export_bookmarks", {{"spaceId", space_}, {"spaceName", "W"}}).json,
            err("VALIDATION_ERROR", "Failed to write file: No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(files_ / "no-such-dir"));
}

// A space another client deleted: import and export answer NOT_FOUND with the API's message and
// write nothing, whether it went before the command or while the save chooser was open.
TEST_F(ImportExportTest, AGoneSpaceIsNotFoundAndGetsNoRowsAndNoFile) {
  const std::string not_found = err("NOT_FOUND", "空间不存在");
  const auto delete_space = [&](const std::string& id) {
    ASSERT_TRUE((*db_)->with([&](store::Connection& c) { return store::delete_space(c, id); }));
  };
  const auto all_rows = [&] {
    auto n = (*db_)->with(
        [](store::Connection& c) { return c.query_value<std::int64_t>("SELECT count(*) FROM bookmarks"); });
    EXPECT_TRUE(n);
    return n.value_or(-1);
  };
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(files_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const fs::path source = write("chrome.html", fixture("chrome.html"));
  const std::string gone = new_space("gone before");
  delete_space(gone);

  const std::int64_t rows = all_rows();
  EXPECT_EQ(run("import_bookmarks_from_file",
                {{"filePath", source.string()}, {"options", json::object()}, {"spaceId", gone}}),
            (Answer{false, not_found}));
  EXPECT_EQ(all_rows(), rows);

  dialogs_->answer = files_ / "gone.html";
  EXPECT_EQ(run("export_bookmarks", {{"spaceId", gone}, {"spaceName", "Gone"}}), (Answer{false, not_found}));
  EXPECT_TRUE(dialogs_->asked.empty()) << "no place is asked for a space that is not there";

  const std::string going = new_space("going while the chooser is open");
  import_file(source, going);
  dialogs_->while_open = [&] { delete_space(going); };
  EXPECT_EQ(run("export_bookmarks", {{"spaceId", going}, {"spaceName", "Going"}}),
            (Answer{false, not_found}));
  EXPECT_EQ(dialogs_->asked.size(), 1u);
  EXPECT_EQ(files(), std::vector<std::string>{"chrome.html"});
}

TEST_F(ImportExportTest, RoundTripKeepsTheTree) {
  const fs::path source = write("chrome.html", fixture("chrome.html"));
  import_file(source, space_);
  ok("create_bookmark",
     {{"request",
       {{"title", "Quote \" & <tag> it's"}, {"url", "https://q.example/?a=1&b='2'"}, {"isFolder", false}}},
      {"spaceId", space_}});
  dialogs_->answer = files_ / "exported.html";
  ok("export_bookmarks", {{"spaceId", space_}, {"spaceName", "A"}});

  const std::string other = new_space("round-trip-target");
  const json result = import_file(files_ / "exported.html", other);
  EXPECT_EQ(result["bookmarksCount"], 4);
  EXPECT_EQ(result["foldersCount"], 3);
  const json before = tree(space_);
  const json after = tree(other);
  EXPECT_EQ(shape(after), shape(before));
  EXPECT_EQ(after[0]["children"][0]["addDate"], before[0]["children"][0]["addDate"]);
  // A row without a file date comes back with its creation time as the date.
  EXPECT_TRUE(after[2]["addDate"].is_number_integer());
}

}  // namespace
}  // namespace quorvelline::commands
