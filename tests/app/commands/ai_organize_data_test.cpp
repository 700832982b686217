// Gathering a selection for a proposal and applying a proposal, on the suite's keyed database.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/ai_apply.h"
#include "app/commands/ai_gathering.h"
#include "core/model/records.h"
#include "core/store/bookmark_queries.h"
#include "core/store/bookmarks.h"
#include "core/store/spaces.h"
#include "tests/app/commands/ai_commands_harness.h"

namespace quorvelline::commands {
namespace {

using nlohmann::json;
using testing_support::err;

// Works on the suite's database through direct locks for setup and checks, and through
// `dispatcher_` for the apply commands.
class AiOrganizeDataTest : public testing_support::CommandsTest {
 protected:
  // Space per test, named after the test, so title lookups only see this test's rows.
  void SetUp() override {
    space_ = new_space(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  template <class F>
  auto on_db(F&& f) {
    // Holds the database lock for the whole of `f` and returns whatever `f` returns.
    auto guard = (*db_)->lock();
    EXPECT_TRUE(guard);
    return f(**guard);
  }

  std::string new_space(const std::string& name) {
    auto space = on_db([&](store::Connection& c) {
      model::CreateSpaceRequest r;
      r.name = "organize " + name;
      return store::create_space(c, r);
    });
    EXPECT_TRUE(space) << space.error().message;
    return space ? space->id : "";
  }

  std::string add(const std::string& title, std::optional<std::string> url,
                  std::optional<std::string> parent = {}, std::optional<std::string> description = {},
                  std::optional<std::string> space = {}) {
    auto b = on_db([&](store::Connection& c) {
      model::CreateBookmarkRequest r;
      r.title = title;
      r.url = url;
      r.is_folder = !url;
      r.parent_id = parent;
      r.description = description;
      // Rows go into the test's own space unless another is given.
      return store::create_bookmark(c, r, space.value_or(space_));
    });
    EXPECT_TRUE(b) << b.error().message;
    return b ? b->id : "";
  }
  std::string folder(const std::string& title, std::optional<std::string> parent = {}) {
    return add(title, std::nullopt, parent);
  }
  std::string mark(const std::string& title, std::optional<std::string> parent = {}) {
    return add(title, "https://" + title + ".example/p", parent);
  }

  void sql(std::string_view statement, const store::Params& params) {
    // Fails the test at once if the statement is refused.
    auto r = on_db([&](store::Connection& c) { return c.execute(statement, params); });
    ASSERT_TRUE(r) << r.error().message;
  }

  model::Bookmark row(const std::string& id) {
    // Falls back to a default `Bookmark` when the read fails, so later checks fail instead of
    // crashing.
    auto b = on_db([&](store::Connection& c) { return store::read_back_with_tags(c, id); });
    EXPECT_TRUE(b) << id;
    return b ? *b : model::Bookmark{};
  }

  // Folder ids under the parent (top level when absent) of this space, by title.
  std::vector<std::string> folders_named(const std::string& title, std::optional<std::string> parent = {}) {
    // A null `?3` selects top-level rows; otherwise only children of `?3` match. Exact titles
    // only.
    auto ids = on_db([&](store::Connection& c) {
      return c.query_map(
          "SELECT id FROM bookmarks WHERE title = ?1 AND is_folder = 1 AND space_id = ?2 AND "
          "((?3 IS NULL AND parent_id IS NULL) OR parent_id = ?3)",
          {title, space_, parent}, [](const store::Row& r) { return r.get<std::string>(0); });
    });
    EXPECT_TRUE(ids);
    return ids ? *ids : std::vector<std::string>{};
  }

  std::vector<std::string> brief_titles(const std::vector<std::string>& ids) {
    auto got = on_db([&](store::Connection& c) { return get_bookmarks_brief(c, ids); });
    EXPECT_TRUE(got) << got.error().message;
    std::vector<std::string> out;
    if (got)
      for (const auto& b : *got) out.push_back(b.title);
    return out;
  }

  json apply(std::string_view command, const json& result, std::optional<std::string> parent = {},
             std::optional<std::string> space = {}) {
    // `parentId` is sent only when given, and `spaceId` defaults to the test's space.
    json args = {{"result", result}, {"spaceId", space.value_or(space_)}};
    if (parent) args["parentId"] = *parent;
    const Answer a = call(dispatcher_, command, args);
    // Expects success and returns the parsed answer.
    EXPECT_TRUE(a.ok) << a.json;
    return json::parse(a.json);
  }

  std::string space_;
};

// ------------------------------------------------------------------------------------ gathering

TEST_F(AiOrganizeDataTest, SelectionIsFlattenedOnceInTheOrderFirstMet) {
  // Tree: A holds a1, Sub (holding s1), OnlyEmpty (holding EmptyInside) and a2, in that order;
  // `top` stands alone.
  const std::string a = folder("A");
  const std::string a1 = mark("a1", a);
  const std::string sub = folder("Sub", a);
  const std::string s1 = mark("s1", sub);
  folder("EmptyInside", folder("OnlyEmpty", a));
  const std::string a2 = mark("a2", a);
  const std::string top = mark("top");

  EXPECT_EQ(brief_titles({}), std::vector<std::string>{});
  // A repeated id yields one entry.
  EXPECT_EQ(brief_titles({top, top}), (std::vector<std::string>{"top"}));
  // Folders expand depth-first in child order and aren't listed themselves; ids matching no row
  // are dropped.
  EXPECT_EQ(brief_titles({a1, a, "missing", top}), (std::vector<std::string>{"a1", "s1", "a2", "top"}));
  // s1 was already met inside A, so selecting Sub adds nothing.
  EXPECT_EQ(brief_titles({a, sub}), (std::vector<std::string>{"a1", "s1", "a2"}));
  // With Sub first, s1 leads and A's walk skips it.
  EXPECT_EQ(brief_titles({sub, a}), (std::vector<std::string>{"s1", "a1", "a2"}));
  // A folder holding only empty folders gathers nothing; its id wasn't kept, so it is looked up by
  // title.
  EXPECT_EQ(brief_titles({folders_named("OnlyEmpty", a).at(0)}), std::vector<std::string>{});
}

TEST_F(AiOrganizeDataTest, AnalysisRecordsCarryFullPathsAndDescriptions) {
  const std::string a = folder("A");
  const std::string b = folder("B", a);
  const std::string c = folder("C", b);
  // The path is built from ancestor titles, top-down, joined by `/`: A/B/C.
  const std::string deep = add("deep", "https://deep.example/", c, std::string("about deep"));
  // Created with a URL so it is not a folder, then the URL is cleared in SQL.
  const std::string bare = add("bare", "u", std::nullopt, std::string(""));
  sql("UPDATE bookmarks SET url = NULL WHERE id = ?1", {bare});

  auto got = on_db([&](store::Connection& conn) { return get_bookmarks_for_analysis(conn, {b, bare}); });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0],
            (ai::BookmarkForAnalysis{deep, "deep", "https://deep.example/", "A/B/C", "about deep"}));
  // A null URL becomes an empty string, a top-level row has an empty path, and an empty
  // description stays empty, not absent.
  EXPECT_EQ((*got)[1], (ai::BookmarkForAnalysis{bare, "bare", "", "", std::string("")}));

  auto brief = on_db([&](store::Connection& conn) { return get_bookmarks_brief(conn, {bare}); });
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->at(0).domain, "unknown");

  on_db([&](store::Connection& conn) {
    EXPECT_EQ(get_bookmark_path(conn, "missing"), "");
    EXPECT_EQ(get_bookmark_path(conn, a), "");
    // The path excludes the row itself: C's ancestors are A and B, a top-level folder gives "",
    // and an unknown id gives "" too.
    EXPECT_EQ(get_bookmark_path(conn, c), "A/B");
    return 0;
  });
}

TEST_F(AiOrganizeDataTest, WalksEndOnParentLoops) {
  const std::string a = folder("LoopA");
  const std::string b = folder("LoopB", a);
  const std::string inside = mark("inside", b);
  // A row that names itself as parent, and two folders that hold each other.
  const std::string self = folder("Self");
  sql("UPDATE bookmarks SET parent_id = ?1 WHERE id = ?1", {self});
  const std::string self_mark = mark("selfmark", self);
  // A's parent becomes B while B's parent is A, so A and B hold each other.
  sql("UPDATE bookmarks SET parent_id = ?1 WHERE id = ?2", {b, a});

  // The walk down from A visits each row once, so `inside` appears once.
  EXPECT_EQ(brief_titles({a}), (std::vector<std::string>{"inside"}));
  EXPECT_EQ(brief_titles({self}), (std::vector<std::string>{"selfmark"}));
  on_db([&](store::Connection& conn) {
    // Walking up from LoopB reaches LoopA, then meets LoopB again and stops; reversed, that gives
    // `LoopA/LoopB`.
    EXPECT_EQ(get_bookmark_path(conn, inside), "LoopA/LoopB");
    EXPECT_EQ(get_bookmark_path(conn, self_mark), "Self");
    return 0;
  });
}

// ------------------------------------------------------------------------------------- applying

TEST_F(AiOrganizeDataTest, ExistingFoldersAreReusedByExactTitle) {
  // Existing `Dev` is reused because the title matches exactly; `dev` and ` Dev` are different
  // titles.
  const std::string dev = folder("Dev");
  const std::string b1 = mark("b1");
  const std::string b2 = mark("b2");
  const json result = {{"suggestedStructure",
                        {{{"name", "Dev"}, {"children", {{{"name", "Web"}}}}},
                         {{"name", "dev"}},
                         {{"name", " Dev"}},
                         {{"name", "Dev"}}}},
                       {"bookmarkMoves",
                        {{{"bookmarkId", b1}, {"targetPath", {"Dev", "Web"}}},
                         {{"bookmarkId", b2}, {"targetPath", {"Dev", "Web"}}},
                         {{"bookmarkId", b2}, {"targetPath", {"dev"}}},
                         {{"bookmarkId", b1}, {"targetPath", {"Nowhere"}}},
                         {{"bookmarkId", "no-such-row"}, {"targetPath", {"Dev"}}}}}};
  // The same 4 is reported again on the second apply. So the count covers the proposal's distinct
  // paths (Dev, Dev/Web, dev and ` Dev`; the second `Dev` merges), not new rows. The move to
  // unknown `Nowhere` leaves b1 in Web.
  EXPECT_EQ(apply("ai_organize_apply", result), json::parse(R"({"foldersCreated":4,"bookmarksMoved":4})"));

  EXPECT_EQ(folders_named("Dev"), std::vector<std::string>{dev});
  EXPECT_EQ(folders_named("dev").size(), 1u);
  EXPECT_EQ(folders_named(" Dev").size(), 1u);
  const auto web = folders_named("Web", dev);
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(row(b1).parent_id, web[0]);
  // b1 was the first row put into Web.
  EXPECT_EQ(row(b1).sort_order, 1);
  // b2's later move to `dev` replaced its move into Web.
  EXPECT_EQ(row(b2).parent_id, folders_named("dev").at(0));

  // Applying the same proposal again finds every folder.
  EXPECT_EQ(apply("ai_organize_apply", result)["foldersCreated"], 4);
  EXPECT_EQ(folders_named("Web", dev).size(), 1u);
}

TEST_F(AiOrganizeDataTest, MovesGoToTheEndInOrder) {
  const std::string b1 = mark("b1"), b2 = mark("b2"), b3 = mark("b3");
  // Two-phase form: `structure` plus `assignments` with a slash-joined `folderPath` string.
  const json result = {{"structure", {{{"name", "New"}}}},
                       {"assignments",
                        {{{"bookmarkId", b2}, {"folderPath", "New"}},
                         {{"bookmarkId", b1}, {"folderPath", "New"}},
                         {{"bookmarkId", b3}, {"folderPath", "New/"}},
                         {{"bookmarkId", b3}, {"folderPath", " New"}}}}};
  EXPECT_EQ(apply("ai_organize_apply_two_phase", result),
            json::parse(R"({"foldersCreated":1,"bookmarksMoved":2})"));
  const std::string target = folders_named("New").at(0);
  // Moved rows are appended in assignment order: b2 gets position 1, b1 position 2.
  EXPECT_EQ(row(b2).parent_id, target);
  EXPECT_EQ(row(b2).sort_order, 1);
  EXPECT_EQ(row(b1).sort_order, 2);
  // `New/` and ` New` match no path key, so b3 stays at the top level and only 2 moves count.
  EXPECT_EQ(row(b3).parent_id, std::nullopt);
}

TEST_F(AiOrganizeDataTest, MovesIntoAFolderAtTheTopPositionStayThere) {
  // A position past the 32-bit range would make every later read of the space fail.
  const std::string full = folder("Full");
  const std::string top = on_db([&](store::Connection& c) {
    model::CreateBookmarkRequest r;
    r.title = "top";
    r.url = "https://top.example/";
    r.parent_id = full;
    // The folder's only child already sits at the largest 32-bit position.
    r.sort_order = std::numeric_limits<std::int32_t>::max();
    auto b = store::create_bookmark(c, r, space_);
    EXPECT_TRUE(b);
    return b ? b->id : std::string();
  });
  const std::string b1 = mark("b1"), b2 = mark("b2");
  const json result = {
      {"structure", {{{"name", "Full"}}}},
      {"assignments",
       {{{"bookmarkId", b1}, {"folderPath", "Full"}}, {{"bookmarkId", b2}, {"folderPath", "Full"}}}}};
  EXPECT_EQ(apply("ai_organize_apply_two_phase", result)["bookmarksMoved"], 2);
  EXPECT_EQ(row(b1).parent_id, full);
  // Appending is capped at the maximum instead of going past it, so both moved rows share it.
  EXPECT_EQ(row(b1).sort_order, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(row(b2).sort_order, std::numeric_limits<std::int32_t>::max());
  auto children =
      on_db([&](store::Connection& c) { return store::get_bookmarks_by_parent(c, full, space_); });
  ASSERT_TRUE(children) << children.error().message;
  // All three children still read back.
  EXPECT_EQ(children->size(), 3u);
  EXPECT_EQ(row(top).sort_order, std::numeric_limits<std::int32_t>::max());
}

TEST_F(AiOrganizeDataTest, SameNamesAndSlashesShareOnePathKey) {
  const std::string b1 = mark("b1"), b2 = mark("b2");
  const json result = {
      {"structure",
       {{{"name", "A"}, {"children", {{{"name", "X"}}}}},
        {{"name", "A"}, {"children", {{{"name", "Y"}}}}},
        {{"name", "A/B"}},
        {{"name", "A"}, {"children", {{{"name", "B"}}}}}}},
      {"assignments",
       {{{"bookmarkId", b1}, {"folderPath", "A/B"}}, {{"bookmarkId", b2}, {"folderPath", "A/Y"}}}}};
  // Keys: A, A/X, A/Y, A/B (the top-level "A/B" and A's child B collide; the later wins).
  EXPECT_EQ(apply("ai_organize_apply_two_phase", result),
            json::parse(R"({"foldersCreated":4,"bookmarksMoved":2})"));
  // A is listed three times but yields one row. The top-level `A/B` folder is still created, yet
  // its key goes to A's child B.
  const auto a = folders_named("A");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(row(b1).parent_id, folders_named("B", a[0]).at(0));
  EXPECT_EQ(folders_named("A/B").size(), 1u);
  EXPECT_EQ(row(b2).parent_id, folders_named("Y", a[0]).at(0));
}

TEST_F(AiOrganizeDataTest, ParentFolderAndEmptyProposals) {
  const std::string parent = folder("Parent");
  const std::string b = mark("b");
  const json result = {{"suggestedStructure", {{{"name", "Inside"}}}},
                       {"bookmarkMoves", {{{"bookmarkId", b}, {"targetPath", {"Inside"}}}}}};
  // With a parent given, the proposal's folders are built inside it.
  EXPECT_EQ(apply("ai_organize_apply", result, parent)["bookmarksMoved"], 1);
  EXPECT_EQ(row(b).parent_id, folders_named("Inside", parent).at(0));

  // An empty `parentId` is treated as the top level.
  EXPECT_EQ(apply("ai_organize_apply", result, std::string(""))["foldersCreated"], 1);
  EXPECT_EQ(folders_named("Inside").size(), 1u);

  const json empty = {{"suggestedStructure", json::array()},
                      {"bookmarkMoves", {{{"bookmarkId", b}, {"targetPath", json::array()}}}}};
  // With no folders and a move whose path is empty, even an unknown space answers zero counts
  // without an error.
  EXPECT_EQ(apply("ai_organize_apply", empty, std::nullopt, std::string("no-such-space")),
            json::parse(R"({"foldersCreated":0,"bookmarksMoved":0})"));
}

TEST_F(AiOrganizeDataTest, FolderFailuresEndTheCommandBeforeAnyMove) {
  const std::string b = mark("b");
  const json result = {{"structure", {{{"name", "One"}}, {{"name", "Two"}}}},
                       {"assignments", {{{"bookmarkId", b}, {"folderPath", "One"}}}}};
  const Answer bad_space =
      call(dispatcher_, "ai_organize_apply_two_phase", {{"result", result}, {"spaceId", "no-such-space"}});
  // The space is checked before any folder is built.
  EXPECT_EQ(bad_space,
            (Answer{false, err("VALIDATION_ERROR", "space_id 'no-such-space' 不存在于 spaces 表中")}));
  const Answer bad_parent = call(dispatcher_, "ai_organize_apply_two_phase",
                                 {{"result", result}, {"spaceId", space_}, {"parentId", b}});
  EXPECT_EQ(bad_parent, (Answer{false, err("VALIDATION_ERROR", "Parent must be a folder")}));
  EXPECT_EQ(row(b).parent_id, std::nullopt);

  // The third of five top-level folders cannot be made: the first two and their subfolders stay,
  // nothing moves.
  sql("CREATE TEMP TRIGGER refuse_f3 BEFORE INSERT ON bookmarks WHEN NEW.title = 'F3' "
      "BEGIN SELECT RAISE(ABORT, 'F3 refused'); END",
      {});
  const json five = {{"suggestedStructure",
                      {{{"name", "F1"}, {"children", {{{"name", "F1a"}}}}},
                       {{"name", "F2"}},
                       {{"name", "F3"}},
                       {{"name", "F4"}},
                       {{"name", "F5"}}}},
                     {"bookmarkMoves", {{{"bookmarkId", b}, {"targetPath", {"F1"}}}}}};
  const Answer partial = call(dispatcher_, "ai_organize_apply", {{"result", five}, {"spaceId", space_}});
  // Dropped right after the call, so later inserts on the shared connection are not refused.
  sql("DROP TRIGGER refuse_f3", {});
  EXPECT_EQ(partial, (Answer{false, err("DATABASE_ERROR", "F3 refused")}));
  // Folders made before the failure stay, subfolder included, and nothing after it is made.
  EXPECT_EQ(folders_named("F1").size(), 1u);
  EXPECT_EQ(folders_named("F1a", folders_named("F1").at(0)).size(), 1u);
  EXPECT_EQ(folders_named("F2").size(), 1u);
  EXPECT_TRUE(folders_named("F4").empty());
  EXPECT_EQ(row(b).parent_id, std::nullopt);
}

TEST_F(AiOrganizeDataTest, MovesThatWouldBreakTheTreeAreSkipped) {
  // `Outer` already exists, so the proposal reuses it and builds `Deeper` inside it.
  const std::string outer = folder("Outer");
  const std::string other_space = new_space("elsewhere for moves");
  const std::string foreign = add("foreign", "https://f.example/", std::nullopt, std::nullopt, other_space);
  const std::string b = mark("b");
  // The model names a folder of the proposal's own tree and a bookmark of another space.
  const json result = {{"suggestedStructure", {{{"name", "Outer"}, {"children", {{{"name", "Deeper"}}}}}}},
                       {"bookmarkMoves",
                        {{{"bookmarkId", outer}, {"targetPath", {"Outer", "Deeper"}}},
                         {{"bookmarkId", outer}, {"targetPath", {"Outer"}}},
                         {{"bookmarkId", foreign}, {"targetPath", {"Outer"}}},
                         {{"bookmarkId", b}, {"targetPath", {"Outer", "Deeper"}}}}}};
  // Moving Outer below its own Deeper or into itself is skipped, and so is the bookmark from
  // another space; only b moves. Two folders count: Outer and Outer/Deeper.
  EXPECT_EQ(apply("ai_organize_apply", result), json::parse(R"({"foldersCreated":2,"bookmarksMoved":1})"));
  EXPECT_EQ(row(outer).parent_id, std::nullopt);
  EXPECT_EQ(row(foreign).parent_id, std::nullopt);
  EXPECT_EQ(row(b).parent_id, folders_named("Deeper", outer).at(0));

  // A folder may still move below a folder that is not its own descendant.
  const std::string loose = folder("Loose");
  const json regroup = {{"structure", {{{"name", "Group"}}}},
                        {"assignments", {{{"bookmarkId", loose}, {"folderPath", "Group"}}}}};
  // A folder may move into a folder outside its own subtree.
  EXPECT_EQ(apply("ai_organize_apply_two_phase", regroup)["bookmarksMoved"], 1);
  EXPECT_EQ(row(loose).parent_id, folders_named("Group").at(0));
}

TEST_F(AiOrganizeDataTest, TwoPhaseApplyLogsMissingTargetsAndTheTotals) {
  const std::string b = mark("b");
  const json result = {
      {"structure", {{{"name", "Only"}}}},
      {"assignments",
       {{{"bookmarkId", b}, {"folderPath", "Only"}}, {{"bookmarkId", "id-9"}, {"folderPath", "Gone/X"}}}}};
  // Captures the logs from the command run through `dispatcher_`.
  testing_support::LogCapture logs;
  EXPECT_EQ(apply("ai_organize_apply_two_phase", result),
            json::parse(R"({"foldersCreated":1,"bookmarksMoved":1})"));
  // A missing target is logged with its path and bookmark id, followed by one line with the
  // totals.
  EXPECT_EQ(logs.text(),
            "error [AI 两阶段] 找不到目标文件夹: Gone/X, 书签 ID: id-9\n"
            "info [AI 两阶段] 应用完成，创建 1 个文件夹，移动 1 个书签\n");
}

TEST_F(AiOrganizeDataTest, MalformedProposalsAreArgumentErrors) {
  // A result lacking `bookmarkMoves` is an argument error naming the field.
  const Answer a = call(dispatcher_, "ai_organize_apply",
                        {{"result", {{"suggestedStructure", json::array()}}}, {"spaceId", space_}});
  EXPECT_EQ(a.json,
            testing_support::str("invalid args `result` for command `ai_organize_apply`: missing field "
                                 "`bookmarkMoves`"));
}

}  // namespace
}  // namespace quorvelline::commands
