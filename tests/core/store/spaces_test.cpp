/*
 * Tests the space store functions against a fresh in-memory database that init_db has migrated and
 * seeded with a default space. The Spaces fixture opens the connection, runs the migrations,
 * records the default space's id, and offers two helpers: one creates a space by name, the other
 * lists spaces as "name:sort_order". Tests cover refused operations, which must leave the database
 * unchanged. They also cover trimming and uniqueness of names, reorder and sort-order rules,
 * partial updates, cascading deletes and how stored rows map back to spaces.
 */
#include "core/store/spaces.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/store/db.h"
#include "tests/core/store/store_test_util.h"

namespace quorvelline::store {
namespace {

using model::CreateSpaceRequest;
using model::UpdateSpaceRequest;
using namespace testing_util;

// Migrations and space operations do not depend on the cipher; an in-memory file keeps each
// case independent and fast.
class Spaces : public ::testing::Test {
 protected:
  // Stderr is captured around init_db and discarded, so migration output stays out of test logs.
  // The default id is stored because several cases must refer to the seeded space.
  void SetUp() override {
    auto c = Connection::open_in_memory();
    ASSERT_TRUE(c);
    db = std::move(*c);
    ::testing::internal::CaptureStderr();
    auto r = init_db(db);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().message;
    auto d = get_default_space(db);
    ASSERT_TRUE(d) << d.error().message;
    default_id = d->id;
  }

  // On failure this records a non-fatal failure and returns a default Space, so the test keeps
  // running.
  model::Space create(const std::string& name) {
    auto s = create_space(db, CreateSpaceRequest{name, std::nullopt, std::nullopt});
    EXPECT_TRUE(s) << s.error().message;
    return s ? *s : model::Space{};
  }

  // Shows order and position in one comparison. The result follows get_all_spaces order and is
  // empty if listing fails.
  std::vector<std::string> names_in_order() {
    auto all = get_all_spaces(db);
    EXPECT_TRUE(all) << all.error().message;
    std::vector<std::string> out;
    if (all)
      for (const auto& s : *all) out.push_back(s.name + ":" + std::to_string(s.sort_order));
    return out;
  }

  Connection db;
  std::string default_id;
};

// Every refused operation: the code and text it answers, and that nothing was written.
TEST_F(Spaces, RefusedOperations) {
  auto work = create("Work");
  struct Case {
    const char* label;
    std::function<Result<void>()> op;
    AppError expected;
  };
  // Turns any Result<T> into Result<void> and keeps its error, so every case shares one signature.
  auto drop = [](auto r) -> Result<void> {
    if (!r) return fail(r.error());
    return {};
  };
  const std::vector<Case> cases = {
      {"create blank",
       [&] {
         // The ideographic space U+3000 is in the input, so trimming must reach beyond ASCII
         // whitespace.
         return drop(create_space(db, {" \t\u3000 ", std::nullopt, std::nullopt}));
       },
       AppError::validation("空间名称不能为空")},
      {"create empty",
       [&] {
         return drop(create_space(db, {"", std::nullopt, std::nullopt}));
       },
       AppError::validation("空间名称不能为空")},
      {"create taken after trim",
       [&] {
         // "Work" only collides once the spaces and newline are trimmed, so uniqueness is checked
         // on the trimmed name.
         return drop(create_space(db, {"  Work\n", std::nullopt, std::nullopt}));
       },
       AppError::validation("空间名称已存在")},
      {"update blank",
       [&] {
         return drop(update_space(db, work.id, {"\t ", std::nullopt, std::nullopt, std::nullopt}));
       },
       AppError::validation("空间名称不能为空")},
      {"update to another's name",
       [&] {
         return drop(update_space(db, work.id, {" Default ", std::nullopt, std::nullopt, std::nullopt}));
       },
       AppError::validation("空间名称已存在")},
      {"update unknown id, empty name",
       [&] {
         // An unknown id with an invalid name gives not_found, so existence is checked before the
         // name.
         return drop(update_space(db, "nope", {"", std::nullopt, std::nullopt, std::nullopt}));
       },
       AppError::not_found("空间不存在")},
      {"get unknown", [&] { return drop(get_space(db, "nope")); }, AppError::not_found("空间不存在")},
      {"delete default", [&] { return delete_space(db, default_id); },
       AppError::validation("无法删除默认空间")},
      {"delete unknown", [&] { return delete_space(db, "nope"); }, AppError::not_found("空间不存在")},
      {"reorder inside a transaction",
       [&]() -> Result<void> {
         // tx stays open while reorder_spaces runs, so its own transaction start fails with the
         // database error.
         auto tx = db.transaction();
         if (!tx) return fail(tx.error());
         return reorder_spaces(db, {work.id});
       },
       AppError::database("cannot start a transaction within a transaction")},
  };
  // Every case is compared with this one snapshot, so any partial write by a refused operation
  // shows up.
  const std::string before = snapshot(db);
  for (const auto& c : cases) {
    auto r = c.op();
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), c.expected) << c.label;
    EXPECT_EQ(snapshot(db), before) << c.label;
  }
}

TEST_F(Spaces, CreateTrimsComparesByteForByteAndAppends) {
  auto a = create("  Reading  ");
  EXPECT_EQ(a.name, "Reading");
  // The default space holds position 0, so the first created space gets 1.
  EXPECT_EQ(a.sort_order, 1);
  EXPECT_FALSE(a.is_default);
  EXPECT_EQ(a.created_at, a.updated_at);
  EXPECT_EQ(a.icon, std::nullopt);
  auto b = create("reading");  // other letter case is another name
  EXPECT_EQ(b.sort_order, 2);

  // An empty icon is kept as "" rather than absent, and reading the space back matches what create
  // returned.
  auto c = create_space(db, CreateSpaceRequest{"Icons", "", "#fff"});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->icon, "");
  EXPECT_EQ(c->color, "#fff");
  EXPECT_EQ(*get_space(db, c->id), *c);
}

TEST_F(Spaces, SortOrderFollowsReorderAndSaturates) {
  auto a = create("A");
  auto b = create("B");
  // A position is the index in the list. "ghost" is skipped but uses index 1, so Default gets 2
  // and A gets 3; the next create takes the largest plus one, 4.
  ASSERT_TRUE(reorder_spaces(db, {b.id, "ghost", default_id, a.id}));
  EXPECT_EQ(names_in_order(), (std::vector<std::string>{"B:0", "Default:2", "A:3"}));
  EXPECT_EQ(create("C").sort_order, 4);

  // An empty list is accepted and changes nothing.
  ASSERT_TRUE(reorder_spaces(db, {}));
  // a is set at 0, then at 1; b gets 2.
  ASSERT_TRUE(reorder_spaces(db, {a.id, a.id, b.id}));  // a listed twice ends at its last position
  EXPECT_EQ(get_space(db, a.id)->sort_order, 1);
  // Reordering leaves updated_at alone.
  EXPECT_EQ(get_space(db, a.id)->updated_at, a.updated_at);

  // The position after the largest one still reads back as a 32-bit value.
  ASSERT_TRUE(update_space(
      db, b.id, {std::nullopt, std::nullopt, std::nullopt, std::numeric_limits<std::int32_t>::max()}));
  // With b at the 32-bit maximum, a new space stays at the maximum instead of overflowing.
  EXPECT_EQ(create("D").sort_order, std::numeric_limits<std::int32_t>::max());
  EXPECT_TRUE(get_all_spaces(db));
}

TEST_F(Spaces, EqualSortOrderListsOldestFirst) {
  // Raw rows in column order. Two share sort_order 1 with different created_at; one is negative.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO spaces VALUES ('n', 'Newer', NULL, NULL, 0, 1, '2024-05-01T00:00:00+00:00', 'x');"
      "INSERT INTO spaces VALUES ('o', 'Older', NULL, NULL, 0, 1, '2024-01-01T00:00:00+00:00', 'x');"
      "INSERT INTO spaces VALUES ('m', 'Minus', NULL, NULL, 0, -5, '2025-01-01T00:00:00+00:00', 'x');"));
  // Lower sort_order comes first, negatives included; ties go by older created_at.
  EXPECT_EQ(names_in_order(), (std::vector<std::string>{"Minus:-5", "Default:0", "Older:1", "Newer:1"}));
}

TEST_F(Spaces, UpdateKeepsWhatTheRequestLeavesOut) {
  auto s = create_space(db, CreateSpaceRequest{"Work", "💼", "#111"});
  ASSERT_TRUE(s);
  // A marker value, so the refresh of updated_at can be detected.
  ASSERT_TRUE(db.execute("UPDATE spaces SET updated_at = 'old' WHERE id = ?1", {s->id}));

  // An empty request only refreshes updated_at.
  auto same = update_space(db, s->id, {});
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(same->name, "Work");
  EXPECT_EQ(same->icon, "💼");
  EXPECT_EQ(same->color, "#111");
  EXPECT_EQ(same->created_at, s->created_at);
  EXPECT_NE(same->updated_at, "old");

  // Its own name passes; a change of case alone passes; empty texts are stored as given.
  ASSERT_TRUE(update_space(db, s->id, {"Work", std::nullopt, std::nullopt, std::nullopt}));
  // " WORK " trims to "WORK", a case change of its own name. The empty icon is stored, color is
  // kept, and a negative sort_order is accepted.
  auto changed = update_space(db, s->id, {" WORK ", "", std::nullopt, -3});
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ(changed->name, "WORK");
  EXPECT_EQ(changed->icon, "");
  EXPECT_EQ(changed->color, "#111");
  EXPECT_EQ(changed->sort_order, -3);
  EXPECT_FALSE(changed->is_default);
}

TEST_F(Spaces, DeleteTakesTheSpaceContentAlong) {
  auto other = create("Other");
  // The other space holds folder f with child b and tag t, linked b–t. The default space holds
  // keep and tk, linked keep–tk.
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO bookmarks (id, parent_id, title, is_folder, created_at, updated_at, space_id) VALUES"
      " ('f', NULL, 'F', 1, 'c', 'u', '" +
      other.id + "'), ('b', 'f', 'B', 0, 'c', 'u', '" + other.id +
      "'),"
      " ('keep', NULL, 'K', 0, 'c', 'u', '" +
      default_id +
      "');"
      "INSERT INTO tags (id, name, created_at, space_id) VALUES ('t', 'x', 'c', '" +
      other.id + "'), ('tk', 'x', 'c', '" + default_id +
      "');"
      "INSERT INTO bookmark_tags VALUES ('b', 't'), ('keep', 'tk');"));
  // After the delete only the default space's bookmark, tag and link remain.
  ASSERT_TRUE(delete_space(db, other.id));
  EXPECT_EQ(strings(db, "SELECT id FROM bookmarks"), (std::vector<std::string>{"keep"}));
  EXPECT_EQ(strings(db, "SELECT id FROM tags"), (std::vector<std::string>{"tk"}));
  EXPECT_EQ(strings(db, "SELECT bookmark_id || tag_id FROM bookmark_tags"),
            (std::vector<std::string>{"keeptk"}));
  EXPECT_EQ(get_space(db, other.id).error(), AppError::not_found("空间不存在"));
}

TEST_F(Spaces, RowMappingRules) {
  // A stored 2 maps to is_default false, and get_default_space then finds no default.
  ASSERT_TRUE(db.execute("UPDATE spaces SET is_default = 2"));
  auto s = get_space(db, default_id);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->is_default);
  EXPECT_EQ(get_default_space(db).error(), AppError::not_found("默认空间不存在"));

  // Text in sort_order makes row mapping fail for both single and list reads, naming column index
  // 5.
  ASSERT_TRUE(db.execute("UPDATE spaces SET sort_order = 'first'"));
  EXPECT_EQ(get_space(db, default_id).error(),
            AppError::database("Invalid column type Text at index: 5, name: sort_order"));
  EXPECT_EQ(get_all_spaces(db).error(),
            AppError::database("Invalid column type Text at index: 5, name: sort_order"));
}

}  // namespace
}  // namespace quorvelline::store
