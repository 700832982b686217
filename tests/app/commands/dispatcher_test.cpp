/*
 * Exercises the command dispatcher end to end: the fixed command table, exact name matching,
 * argument decoding errors, optional arguments, information, tag, space and bookmark commands
 * against the suite's shared database, missing or poisoned state, Responder's answer-once rule,
 * concurrent invocation and the permission check for module operations. Fixture tests go through
 * call, which waits for the single answer. Plain tests build their own Dispatcher, often with a
 * spawner that runs each task inline on the calling thread. Because the database is shared, tests
 * that add rows delete them again, and TagAndSpaceAnswers expects get_all_spaces to list only the
 * default space.
 */
#include "app/commands/dispatcher.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/permissions.h"
#include "app/commands/runtime.h"
#include "core/store/db.h"
#include "core/store/db_state.h"
#include "tests/app/commands/command_harness.h"

namespace quorvelline::commands {

namespace {

using nlohmann::json;
using testing_support::CommandsTest;
using testing_support::err;
using testing_support::Inbox;
using testing_support::str;

// Checks that the table holds 57 distinct names, each 5 to 32 characters long, and that 39 run
// inline (kSync) while the other 18 run as tasks.
TEST(CommandTable, FiftySevenNamesThirtyNineInlineEighteenTasks) {
  const auto& commands = Dispatcher::commands();
  std::set<std::string_view> names;
  int sync = 0;
  for (const CommandInfo& c : commands) {
    names.insert(c.name);
    EXPECT_GE(c.name.size(), 5u) << c.name;
    EXPECT_LE(c.name.size(), 32u) << c.name;
    if (c.mode == Mode::kSync) ++sync;
  }
  EXPECT_EQ(commands.size(), 57u);
  EXPECT_EQ(names.size(), 57u);
  EXPECT_EQ(sync, 39);
}

TEST_F(CommandsTest, NamesMatchExactly) {
  const std::string long_name(33, 'g');
  // Each name misses a real command by case, surrounding space, a dropped letter, length (33
  // characters, one over the longest allowed) or a near spelling. The empty string is included
  // too.
  for (std::string name : {"Greet", "greet ", " greet", "", "gree", long_name.c_str(), "get_all_space"}) {
    Inbox inbox;
    const Responder responder = inbox.responder();
    // handle_invoke returns false for an unknown name and leaves the responder unanswered, while a
    // page invocation of the same name rejects with "Command <name> not found".
    EXPECT_FALSE(dispatcher_.handle_invoke(name, Payload(), responder)) << name;
    EXPECT_FALSE(responder.answered()) << name;
    EXPECT_EQ(call(dispatcher_, name), (Answer{false, str("Command " + name + " not found")}));
  }
}

// Every failure text follows the pattern "invalid args `key` for command `name`: detail", where
// detail is either a missing required key or a type mismatch naming the found value and the
// expected type.
TEST_F(CommandsTest, InputFailuresAnswerTheInvalidArgsText) {
  struct Case {
    const char* command;
    json args;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"get_all_tags", json::object(),
       "invalid args `spaceId` for command `get_all_tags`: command get_all_tags missing required key "
       "spaceId"},
      {"rename_tag",
       {{"newName", "b"}},
       "invalid args `oldName` for command `rename_tag`: command rename_tag missing required key oldName"},
      {"greet",
       {{"name", 42}},
       "invalid args `name` for command `greet`: invalid type: integer `42`, expected a string"},
      {"greet",
       {{"name", nullptr}},
       "invalid args `name` for command `greet`: invalid type: null, expected a string"},
      {"get_space", json::array({"x"}),
       "invalid args `id` for command `get_space`: command get_space missing required key id"},
      {"get_space", "id",
       "invalid args `id` for command `get_space`: command get_space missing required key id"},
      {"reorder_spaces",
       {{"spaceIds", "a"}},
       "invalid args `spaceIds` for command `reorder_spaces`: invalid type: string \"a\", expected a "
       "sequence"},
      {"reorder_spaces",
       {{"spaceIds", {"a", 1}}},
       "invalid args `spaceIds` for command `reorder_spaces`: invalid type: integer `1`, expected a string"},
      {"create_space",
       {{"request", json::object()}},
       "invalid args `request` for command `create_space`: missing field `name`"},
      {"create_space",
       {{"request", {{"name", true}}}},
       "invalid args `request` for command `create_space`: invalid type: boolean `true`, expected a string"},
      {"update_tag",
       {{"tagId", "t"}, {"request", 7}, {"spaceId", "s"}},
       "invalid args `request` for command `update_tag`: invalid type: integer `7`, expected struct "
       "UpdateTagRequest"},
      {"get_bookmarks_by_parent",
       {{"parentId", 5}, {"spaceId", "s"}},
       "invalid args `parentId` for command `get_bookmarks_by_parent`: invalid type: integer `5`, expected a "
       "string"},
      {"get_all_bookmarks",
       {{"includeFolders", "yes"}, {"spaceId", "s"}},
       "invalid args `includeFolders` for command `get_all_bookmarks`: invalid type: string \"yes\", "
       "expected a "
       "boolean"},
      // An asynchronous command's task reports it.
      {"get_bookmarks_brief_for_analysis", json::object(),
       "invalid args `bookmarkIds` for command `get_bookmarks_brief_for_analysis`: command "
       "get_bookmarks_brief_for_analysis missing required key bookmarkIds"},
  };
  // An array or a bare string payload has no members, so get_space reports its id key as missing,
  // just as it does for an empty object.
  for (const Case& c : cases) {
    EXPECT_EQ(call(dispatcher_, c.command, c.args), (Answer{false, str(c.text)}))
        << c.command << " " << c.args;
  }
  // A bytes payload gets its own wording for a command that needs a keyed value.
  EXPECT_EQ(
      call_payload(dispatcher_, "get_space", Payload::bytes()),
      (Answer{false, str("invalid args `id` for command `get_space`: command get_space expected a value for "
                         "key id but the IPC call used a bytes payload")}));
  // A command without arguments reads nothing of the payload.
  EXPECT_TRUE(call_payload(dispatcher_, "get_all_spaces", Payload::bytes()).ok);
}

TEST_F(CommandsTest, OptionalArgumentsTakeAbsentAndNullAlike) {
  // Uses the id of the default space so the folder is created in a space that exists.
  const std::string sid = json::parse(call(dispatcher_, "get_default_space").json)["id"];
  const Answer made = call(dispatcher_, "create_bookmark",
                           {{"request", {{"title", "Top"}, {"isFolder", true}}}, {"spaceId", sid}});
  ASSERT_TRUE(made.ok) << made.json;
  const json top = json::parse(made.json);

  const Answer absent = call(dispatcher_, "get_bookmarks_by_parent", {{"spaceId", sid}});
  ASSERT_TRUE(absent.ok) << absent.json;
  const json listed = json::parse(absent.json);
  EXPECT_NE(std::find(listed.begin(), listed.end(), top), listed.end()) << absent.json;
  // An explicit null parentId gives exactly the same answer as leaving the key out: the list of
  // top-level rows.
  EXPECT_EQ(call(dispatcher_, "get_bookmarks_by_parent", {{"parentId", nullptr}, {"spaceId", sid}}), absent);
  // The empty text is a parent id, and no row has it.
  EXPECT_EQ(call(dispatcher_, "get_bookmarks_by_parent", {{"parentId", ""}, {"spaceId", sid}}),
            (Answer{true, "[]"}));
  // A null includeFolders is likewise treated as absent.
  EXPECT_EQ(call(dispatcher_, "get_all_bookmarks", {{"includeFolders", nullptr}, {"spaceId", sid}}),
            call(dispatcher_, "get_all_bookmarks", {{"spaceId", sid}}));
  // Deletes the folder again so later tests see the shared database without it. A successful
  // delete answers with the JSON text null.
  EXPECT_EQ(call(dispatcher_, "delete_bookmark", {{"id", top["id"]}}), (Answer{true, "null"}));
}

TEST_F(CommandsTest, InformationCommands) {
  struct Case {
    const char* command;
    json args;
    Answer want;
  };
  const std::vector<Case> cases = {
      {"greet", {{"name", "Ada"}}, {true, str("Hello, Ada! Welcome to Quorvelline!")}},
      {"greet", {{"name", ""}}, {true, str("Hello, ! Welcome to Quorvelline!")}},
      {"get_api_token", json::object(), {true, str(std::string(64, 'c'))}},
      // The version is the build's one (project() in CMakeLists.txt), as the package and the updater have it.
      {"get_app_info",
       {{"ignored", 1}},
       {true,
        R"({"description":"AI-Powered Local Bookmark Manager","httpPort":19528,"isDev":false,"name":"Quorvelline","version":")" QV_PROJECT_VERSION
        R"("})"}},
  };
  // The expected get_app_info text splices the QV_PROJECT_VERSION macro into two raw string
  // literals. The extra ignored member must not change the answer.
  for (const Case& c : cases) EXPECT_EQ(call(dispatcher_, c.command, c.args), c.want) << c.command;

  // A dispatcher whose AppContext env is config::kDevelopmentEnv reports isDev true and port 19530
  // instead of 19528. Its spawner runs tasks inline.
  ManagedState dev = full_state();
  auto app = std::make_shared<AppContext>();
  app->env = config::kDevelopmentEnv;
  dev.app = app;
  Dispatcher dev_dispatcher(dev, [](std::function<void()> t) { t(); });
  const json info = json::parse(call(dev_dispatcher, "get_app_info").json);
  EXPECT_EQ(info["isDev"], true);
  EXPECT_EQ(info["httpPort"], 19530);
}

TEST_F(CommandsTest, TagAndSpaceAnswers) {
  const json def = json::parse(call(dispatcher_, "get_default_space").json);
  const std::string def_id = def["id"];
  EXPECT_EQ(def["isDefault"], true);

  struct Case {
    const char* command;
    json args;
    Answer want;
  };
  // Deleting, cleaning or renaming tags that match nothing answers with a count of 0 instead of
  // failing, while missing spaces, tags and bookmarks on lookup or delete reject with NOT_FOUND.
  // Names made only of spaces are rejected with VALIDATION_ERROR, the default space cannot be
  // deleted, and a non-folder bookmark needs a URL.
  const std::vector<Case> cases = {
      {"reorder_spaces", {{"spaceIds", json::array()}}, {true, "null"}},
      {"reorder_spaces", {{"spaceIds", {"no-such-space"}}}, {true, "null"}},
      {"delete_tag", {{"name", "nothing"}, {"spaceId", def_id}}, {true, "0"}},
      {"cleanup_orphan_tags", {{"spaceId", def_id}}, {true, "0"}},
      {"rename_tag", {{"oldName", "nothing"}, {"newName", "x"}, {"spaceId", def_id}}, {true, "0"}},
      {"rename_tag",
       {{"oldName", "a"}, {"newName", "  "}, {"spaceId", def_id}},
       {false, err("VALIDATION_ERROR", "标签名称不能为空")}},
      {"get_bookmarks_by_tag",
       {{"tag", "nothing"}, {"spaceId", def_id}},
       {false, err("NOT_FOUND", "标签不存在")}},
      {"get_all_tags", {{"spaceId", "no-such-space"}}, {true, "[]"}},
      {"delete_space", {{"id", def_id}}, {false, err("VALIDATION_ERROR", "无法删除默认空间")}},
      {"delete_space", {{"id", "no-such-space"}}, {false, err("NOT_FOUND", "空间不存在")}},
      {"get_space", {{"id", "no-such-space"}}, {false, err("NOT_FOUND", "空间不存在")}},
      {"create_space", {{"request", {{"name", " "}}}}, {false, err("VALIDATION_ERROR", "空间名称不能为空")}},
      {"toggle_favorite", {{"id", "no-such-bookmark"}}, {false, err("NOT_FOUND", "Bookmark not found")}},
      {"create_bookmark",
       {{"request", {{"title", "t"}, {"url", "https://a.example"}, {"isFolder", false}}},
        {"spaceId", "nope"}},
       {false, err("VALIDATION_ERROR", "space_id 'nope' 不存在于 spaces 表中")}},
      {"create_bookmark",
       {{"request", {{"title", "t"}, {"isFolder", false}}}, {"spaceId", def_id}},
       {false, err("VALIDATION_ERROR", "Bookmark must have a URL")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(dispatcher_, c.command, c.args), c.want) << c.command << " " << c.args;
  }
  // The unused spaceId member is ignored. Only the default space is expected, which relies on the
  // other tests deleting what they create.
  const Answer all = call(dispatcher_, "get_all_spaces", {{"spaceId", "extra members are ignored"}});
  ASSERT_TRUE(all.ok);
  EXPECT_EQ(json::parse(all.json), json::array({def}));
}

TEST_F(CommandsTest, SpaceWithTaggedFavouriteJourney) {
  Answer created = call(dispatcher_, "create_space", {{"request", {{"name", "Reading"}, {"icon", "R"}}}});
  ASSERT_TRUE(created.ok) << created.json;
  const json space = json::parse(created.json);
  const std::string sid = space["id"];

  Answer made = call(dispatcher_, "create_bookmark",
                     {{"request",
                       {{"title", "Paper"},
                        {"url", "https://paper.example"},
                        {"isFolder", false},
                        {"tags", {"ml", "Read"}}}},
                      {"spaceId", sid}});
  ASSERT_TRUE(made.ok) << made.json;
  const json bookmark = json::parse(made.json);
  ASSERT_EQ(bookmark["tags"].size(), 2u);

  // Both new tags are used by the one bookmark, so each has count 1, including the first.
  const json tags = json::parse(call(dispatcher_, "get_all_tags", {{"spaceId", sid}}).json);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0]["count"], 1);
  std::string ml_id;
  for (const json& t : tags) {
    if (t["name"] == "ml") ml_id = t["id"];
  }
  ASSERT_FALSE(ml_id.empty());

  const json updated = json::parse(
      call(dispatcher_, "update_tag", {{"tagId", ml_id}, {"request", {{"color", "#f00"}}}, {"spaceId", sid}})
          .json);
  EXPECT_EQ(updated["color"], "#f00");
  EXPECT_EQ(updated["name"], "ml");

  const json flipped = json::parse(call(dispatcher_, "toggle_favorite", {{"id", bookmark["id"]}}).json);
  EXPECT_EQ(flipped["isFavorite"], true);
  const json favourites = json::parse(call(dispatcher_, "get_favorites", {{"spaceId", sid}}).json);
  ASSERT_EQ(favourites.size(), 1u);
  EXPECT_EQ(favourites[0]["id"], bookmark["id"]);
  // " ML " still finds the tag stored as "ml", so the tag lookup trims spaces and ignores case.
  EXPECT_EQ(
      json::parse(call(dispatcher_, "get_bookmarks_by_tag", {{"tag", " ML "}, {"spaceId", sid}}).json).size(),
      1u);

  // "read" matches the tag created as "Read" and renames one tag, so the count answered is 1.
  EXPECT_EQ(
      call(dispatcher_, "rename_tag", {{"oldName", "read"}, {"newName", "later"}, {"spaceId", sid}}).json,
      "1");
  EXPECT_EQ(call(dispatcher_, "delete_tag", {{"name", "later"}, {"spaceId", sid}}).json, "1");

  // The update request carries only a name, and the answer keeps the icon set at creation.
  const json renamed =
      json::parse(call(dispatcher_, "update_space", {{"id", sid}, {"request", {{"name", "Papers"}}}}).json);
  EXPECT_EQ(renamed["name"], "Papers");
  EXPECT_EQ(renamed["icon"], "R");
  // After the space is deleted its tags are gone too, so listing them gives an empty array.
  EXPECT_EQ(call(dispatcher_, "delete_space", {{"id", sid}}), (Answer{true, "null"}));
  EXPECT_EQ(call(dispatcher_, "get_all_tags", {{"spaceId", sid}}).json, "[]");
}

// The fixture state has no scheduler, so the backup command rejects and names that state.
TEST_F(CommandsTest, BackupCommandsWithoutTheSchedulerNameIt) {
  EXPECT_EQ(call(dispatcher_, "list_all_backups"),
            (Answer{false, str("state `scheduler` is not available to command `list_all_backups`")}));
}

TEST_F(CommandsTest, MissingStateIsNamed) {
  // An empty ManagedState gives every command that needs state a rejection naming the first state
  // it lacks. greet needs none and still succeeds.
  Dispatcher bare(ManagedState{}, [](std::function<void()> t) { t(); });
  EXPECT_EQ(call(bare, "get_all_spaces"),
            (Answer{false, str("state `db` is not available to command `get_all_spaces`")}));
  EXPECT_EQ(call(bare, "get_api_token"),
            (Answer{false, str("state `token` is not available to command `get_api_token`")}));
  // Arguments come after the state in reading order.
  EXPECT_EQ(call(bare, "get_all_tags"),
            (Answer{false, str("state `db` is not available to command `get_all_tags`")}));
  EXPECT_TRUE(call(bare, "greet", {{"name", "x"}}).ok);
}

TEST_F(CommandsTest, PoisonedLockFailsDatabaseCommandsOnly) {
  // Uses a separate database file in the suite directory so poisoning it leaves the shared
  // database untouched.
  auto conn = store::open_encrypted_db(*dir_ / "poisoned.db");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(store::init_db(*conn));
  ManagedState state = full_state();
  state.db = std::make_shared<store::DbState>(std::move(*conn));
  // Throwing inside with marks this state's lock as poisoned. From then on every database command
  // rejects with DATABASE_ERROR, while the token and app info commands still succeed.
  EXPECT_THROW(state.db->with([](store::Connection&) -> Result<void> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  Dispatcher d(state, [](std::function<void()> t) { t(); });

  const std::string poisoned = err("DATABASE_ERROR", "poisoned lock: another task failed inside");
  EXPECT_EQ(call(d, "get_all_spaces"), (Answer{false, poisoned}));
  EXPECT_EQ(call(d, "get_all_tags", {{"spaceId", "s"}}), (Answer{false, poisoned}));
  EXPECT_EQ(call(d, "get_bookmark", {{"id", "b"}}), (Answer{false, poisoned}));
  EXPECT_EQ(call(d, "delete_bookmarks", {{"ids", {"b"}}}), (Answer{false, poisoned}));
  EXPECT_EQ(call(d, "get_api_token"), (Answer{true, str(std::string(64, 'c'))}));
  EXPECT_TRUE(call(d, "get_app_info").ok);
}

TEST(Responder, TakesTheFirstAnswerOnlyAndRejectsWhenDropped) {
  std::vector<Answer> got;
  {
    // A copy shares the original's answered state: the copy's resolve is delivered, the original's
    // later reject is dropped, and the original reports answered.
    Responder r([&](Answer a) { got.push_back(std::move(a)); });
    Responder copy = r;
    copy.resolve("1");
    r.reject("2");
    EXPECT_TRUE(r.answered());
  }
  EXPECT_EQ(got, (std::vector<Answer>{{true, "1"}}));

  got.clear();
  {
    // A Responder destroyed without an answer rejects with kDroppedMessage on its way out.
    Responder dropped([&](Answer a) { got.push_back(std::move(a)); });
  }
  EXPECT_EQ(got, (std::vector<Answer>{{false, str(kDroppedMessage)}}));
}

// Sends 200 invocations through a four-worker runtime and sets the promise when the 200th answer
// arrives. The final count is read after the dispatcher's scope has ended.
TEST(Dispatcher, EveryConcurrentInvocationIsAnsweredOnce) {
  CommandRuntime runtime(4);
  std::atomic<int> answers{0};
  std::promise<void> all;
  constexpr int kCalls = 200;
  {
    // The empty state is enough, because the test counts answers and ignores whether each one
    // succeeds or fails.
    Dispatcher d(ManagedState{}, [&](std::function<void()> t) { runtime.spawn(std::move(t)); });
    for (int i = 0; i < kCalls; ++i) {
      Responder r([&](Answer) {
        if (++answers == kCalls) all.set_value();
      });
      // Alternate a task-run command with an inline one, from the serial thread as the window would.
      const char* name = i % 2 ? "delete_backup" : "greet";
      // Capturing d by reference holds because the wait below finishes before d leaves its scope.
      // r is captured by value, and copies share one answered state.
      runtime.post_serial([&d, name, r] {
        d.invoke_from_page(name, Payload::from_json({{"name", "x"}}), r);
      });
    }
    ASSERT_EQ(all.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
  EXPECT_EQ(answers.load(), kCalls);
}

// check_module_operation returns nullopt to allow an operation or a refusal text. Lowercase http
// and https addresses, mailto and tel pass, while file, ftp, an uppercase HTTPS scheme and a
// missing path are refused. Some operations are refused whatever their arguments.
TEST(Permissions, OnlyTheOperationsTheUiUsesPass) {
  struct Case {
    const char* name;
    json args;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"shell.open", {{"path", "https://example.com/a"}}, std::nullopt},
      {"shell.open", {{"path", "http://127.0.0.1:19528"}}, std::nullopt},
      {"shell.open", {{"path", "mailto:a@example.com"}}, std::nullopt},
      {"opener.open_url", {{"url", "tel:+4912345"}}, std::nullopt},
      {"shell.open", {{"path", "file:///etc/passwd"}}, "shell.open not allowed for this address"},
      {"shell.open", {{"path", "HTTPS://example.com"}}, "shell.open not allowed for this address"},
      {"shell.open", json::object(), "shell.open not allowed for this address"},
      {"opener.open_url", {{"url", "ftp://example.com"}}, "opener.open_url not allowed for this address"},
      {"opener.open_path", {{"path", "/tmp"}}, "opener.open_path not allowed"},
      {"autostart.enable", json::object(), std::nullopt},
      {"analytics.track_event", {{"name", "app_launched"}}, std::nullopt},
      {"updater.check", json::object(), std::nullopt},
      {"process.restart", json::object(), std::nullopt},
      {"process.exit", json::object(), "process.exit not allowed"},
      {"window.hide", json::object(), "window.hide not allowed"},
      {"window.set_title", {{"title", "x"}}, "window.set_title not allowed"},
      {"os.platform", json::object(), "os.platform not allowed"},
      {"shell.execute", {{"program", "sh"}}, "shell.execute not allowed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_module_operation(c.name, Payload::from_json(c.args)), c.refusal)
        << c.name << " " << c.args;
  }
}

TEST(Permissions, GrantedOperationsReachTheirHandlersRefusedOnesDoNot) {
  Dispatcher d(ManagedState{}, [](std::function<void()> t) { t(); });
  std::vector<std::string> opened;
  // The handler registered with set_operation records each path it receives, so the test can see
  // which calls got past the permission check.
  d.set_operation("shell.open", [&](const Payload& p, Responder r) {
    opened.push_back(p.member("path")->get<std::string>());
    r.resolve("null");
  });
  auto page_call = [&](std::string_view name, const json& args) {
    std::vector<Answer> got;
    d.invoke_from_page(name, Payload::from_json(args), Responder([&](Answer a) { got.push_back(a); }));
    return got;
  };
  // With the inline spawner and a handler that resolves at once, the answer is already collected
  // when invoke_from_page returns.
  EXPECT_EQ(page_call("shell.open", {{"path", "https://a.example"}}), (std::vector<Answer>{{true, "null"}}));
  EXPECT_EQ(page_call("shell.open", {{"path", "javascript:alert(1)"}}),
            (std::vector<Answer>{{false, str("shell.open not allowed for this address")}}));
  // Only the granted address reached the handler; the refused javascript: address never did.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://a.example"}));
  // process.restart passes the permission check but has no handler registered, so it rejects as
  // not available yet.
  EXPECT_EQ(page_call("process.restart", json::object()),
            (std::vector<Answer>{{false, str("Command process.restart is not available yet")}}));
}

}  // namespace
}  // namespace quorvelline::commands
