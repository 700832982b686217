/*
 * Runs the request dispatcher in-process against one encrypted store shared by the whole suite,
 * with the AI services built on an in-memory credential store. `SetUpTestSuite` points
 * `XDG_DATA_HOME` at a temporary directory, so the space-resolution traces land in a `debug.log`
 * that the tests read back and compare line by line. `TearDown` removes every bookmark and
 * restores the default flag after each test, so tests can clear defaults or add rows without
 * affecting later ones. The checks cover space fallback, save failures that must leave the store
 * unchanged, parents that belong to another space, and which request kinds touch the store at all.
 */
#include "host/dispatcher.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "core/secrets/memory_credential_store.h"
#include "core/store/db.h"
#include "core/store/spaces.h"
#include "host/ai/actions.h"
#include "host/response.h"
#include "tests/core/store/store_test_util.h"

namespace quorvelline::host {
namespace {

namespace fs = std::filesystem;

// One keyed database for the suite; debug.log goes to the suite's own data directory.
class Dispatcher : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qv-dispatcher-XXXXXX";
    // `XDG_DATA_HOME` must be set before any trace is written, because the trace file is derived
    // from it under "com.quorvelline.app".
    data_ = new fs::path(::mkdtemp(tmpl));
    ::setenv("XDG_DATA_HOME", data_->c_str(), 1);
    fs::create_directories(*data_ / "com.quorvelline.app");
    auto db = store::open_encrypted_db(*data_ / "d.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(store::init_db(*db));
    // The fixtures are static pointers so that one keyed database and one set of services outlive
    // every test. They are deleted in `TearDownTestSuite`, after which the directory is removed.
    db_ = new store::Connection(std::move(*db));
    default_id_ = new std::string(store::get_default_space(*db_)->id);
    ai_ =
        new ai::AiServices{quorvelline::ai::AiConfigFileAccess(
                               *data_ / "ai_config.json", std::make_shared<secrets::MemoryCredentialStore>()),
                           ai::make_chat_client()};
  }
  static void TearDownTestSuite() {
    delete db_;
    delete default_id_;
    delete ai_;
    fs::remove_all(*data_);
    delete data_;
  }
  // Each test starts with no trace file, so `traces()` returns only what that test caused.
  void SetUp() override { fs::remove(trace_file()); }
  void TearDown() override {
    ASSERT_TRUE(db_->execute("DELETE FROM bookmarks"));
    // Restores the default flag that `WithoutADefaultSpaceTheLiteralDefaultIsUsed` clears. Without
    // this, later tests would resolve to the literal "default".
    ASSERT_TRUE(db_->execute("UPDATE spaces SET is_default = 1 WHERE id = ?1", {*default_id_}));
  }

  static fs::path trace_file() { return *data_ / "com.quorvelline.app" / "debug.log"; }
  static std::string traces() {
    std::ifstream in(trace_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::int64_t bookmark_count() {
    return *db_->query_row("SELECT COUNT(*) FROM bookmarks", {},
                           [](const store::Row& r) { return r.get<std::int64_t>(0); });
  }

  static inline fs::path* data_ = nullptr;
  static inline store::Connection* db_ = nullptr;
  static inline std::string* default_id_ = nullptr;
  static inline ai::AiServices* ai_ = nullptr;
};

TEST_F(Dispatcher, SpaceResolutionTracesEachStep) {
  struct Case {
    model::OptString given;
    std::vector<std::string> lines;  // trace texts in order
  };
  // An absent id and an empty id both go straight to the default space. An unknown id is first
  // looked up and fails, then falls back, so it adds a third trace line between the input line and
  // the default line.
  const std::vector<Case> cases = {
      {std::nullopt,
       {"[get_space_id_or_default] 输入 space_id: None",
        "[get_space_id_or_default] 使用默认空间: id='" + *default_id_ + "', name='Default'"}},
      {"",
       {"[get_space_id_or_default] 输入 space_id: Some(\"\")",
        "[get_space_id_or_default] 使用默认空间: id='" + *default_id_ + "', name='Default'"}},
      {*default_id_,
       {"[get_space_id_or_default] 输入 space_id: Some(\"" + *default_id_ + "\")",
        "[get_space_id_or_default] space_id '" + *default_id_ + "' 验证通过"}},
      {"gone",
       {"[get_space_id_or_default] 输入 space_id: Some(\"gone\")",
        "[get_space_id_or_default] space_id 'gone' 验证失败: AppError { code: \"NOT_FOUND\", message: "
        "\"空间不存在\" }",
        "[get_space_id_or_default] 使用默认空间: id='" + *default_id_ + "', name='Default'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.value_or("<absent>"));
    fs::remove(trace_file());
    EXPECT_EQ(get_space_id_or_default(*db_, c.given), *default_id_);
    std::istringstream in(traces());
    std::string line;
    std::vector<std::string> got;
    while (std::getline(in, line)) got.push_back(line.substr(line.find("] ") + 2));
    EXPECT_EQ(got, c.lines);
  }
}

TEST_F(Dispatcher, WithoutADefaultSpaceTheLiteralDefaultIsUsed) {
  // With no space marked default, resolution returns the literal "default" and warns. A save then
  // fails the check that the space exists, while the read requests answer with empty results.
  ASSERT_TRUE(db_->execute("UPDATE spaces SET is_default = 0"));
  EXPECT_EQ(get_space_id_or_default(*db_, std::nullopt), "default");
  EXPECT_NE(traces().find("[get_space_id_or_default] 警告: 返回 'default' 字符串，可能导致 FK 错误!"),
            std::string::npos);

  const std::vector<std::pair<NativeRequest, std::string>> cases = {
      {SaveBookmark{"https://a.example/", "A"},
       R"({"success":false,"message":"space_id 'default' 不存在于 spaces 表中"})"},
      {GetTags{}, R"({"success":true,"message":"Tags retrieved successfully","tags":[]})"},
      {GetFolders{}, R"({"success":true,"message":"Folders retrieved successfully","folders":[]})"},
      {CheckUrl{"https://a.example/"}, R"({"success":true,"message":"URL not found","exists":false})"},
  };
  for (const auto& [request, reply] : cases) {
    EXPECT_EQ(response_to_json(handle_request(*db_, *ai_, request)), reply);
  }
  EXPECT_EQ(bookmark_count(), 0);
}

TEST_F(Dispatcher, SaveBookmarkFailuresStoreNothingAndCarryNoBookmark) {
  auto folder = handle_request(*db_, *ai_, CreateFolder{std::nullopt, "Box"});
  ASSERT_TRUE(folder.success) << folder.message;
  auto page = handle_request(*db_, *ai_, SaveBookmark{"https://p.example/", "P"});
  ASSERT_TRUE(page.success) << page.message;
  ASSERT_TRUE(page.bookmark);
  // The folder created first took the lower sort order, so the saved page comes after it at 1.
  EXPECT_EQ(page.bookmark->sort_order, 1);

  const std::vector<std::pair<SaveBookmark, std::string>> cases = {
      {SaveBookmark{"https://q.example/", "Q", std::nullopt, page.bookmark->id}, "Parent must be a folder"},
      {SaveBookmark{"https://q.example/", "Q", std::nullopt, "missing"}, "Parent folder not found"},
  };
  for (const auto& [request, message] : cases) {
    auto r = handle_request(*db_, *ai_, request);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, message);
    EXPECT_FALSE(r.bookmark);
  }
  // Two rows remain, the folder and the page: folders are rows of the bookmarks table, and neither
  // refused save added one.
  EXPECT_EQ(bookmark_count(), 2);

  // The same URL again is a second bookmark, not an error.
  auto again = handle_request(
      *db_, *ai_, SaveBookmark{"https://p.example/", "P", std::nullopt, folder.created_folder->id});
  EXPECT_TRUE(again.success) << again.message;
  EXPECT_EQ(again.bookmark->parent_id, folder.created_folder->id);
  EXPECT_EQ(bookmark_count(), 3);
}

// A bookmark below a folder of another space would show in no tree or list of either space.
TEST_F(Dispatcher, ParentsMustBeFoldersOfTheSpaceSavedTo) {
  model::CreateSpaceRequest other_space;
  other_space.name = "Other";
  auto other = store::create_space(*db_, other_space);
  ASSERT_TRUE(other) << other.error().message;
  auto foreign = handle_request(*db_, *ai_, CreateFolder{std::nullopt, "Foreign", other->id});
  ASSERT_TRUE(foreign.success) << foreign.message;
  const std::string foreign_id = foreign.created_folder->id;

  // A parent that belongs to another space is refused both for saving and for creating a folder.
  // With an unknown space id the save resolves to the default space, and the check still fails
  // there.
  const std::vector<std::pair<NativeRequest, std::string>> refused = {
      {SaveBookmark{"https://q.example/", "Q", std::nullopt, foreign_id},
       R"({"success":false,"message":"Parent folder belongs to another space"})"},
      {CreateFolder{foreign_id, "Inner"},
       R"({"success":false,"message":"Parent folder belongs to another space"})"},
      // A space that is gone falls back to the default one, which does not hold the folder either.
      {SaveBookmark{"https://q.example/", "Q", std::nullopt, foreign_id, std::nullopt, std::nullopt,
                    std::nullopt, "gone"},
       R"({"success":false,"message":"Parent folder belongs to another space"})"},
  };
  const auto before = bookmark_count();
  for (const auto& [request, reply] : refused) {
    EXPECT_EQ(response_to_json(handle_request(*db_, *ai_, request)), reply);
  }
  EXPECT_EQ(bookmark_count(), before);

  // The same parent is accepted once the request names the folder's own space, which is the eighth
  // member of `SaveBookmark`.
  auto saved = handle_request(*db_, *ai_,
                              SaveBookmark{"https://q.example/", "Q", std::nullopt, foreign_id, std::nullopt,
                                           std::nullopt, std::nullopt, other->id});
  ASSERT_TRUE(saved.success) << saved.message;
  EXPECT_EQ(saved.bookmark->parent_id, foreign_id);
  auto inner = handle_request(*db_, *ai_, CreateFolder{foreign_id, "Inner", other->id});
  ASSERT_TRUE(inner.success) << inner.message;
  // `TearDown` only clears bookmarks, so the extra space is deleted here.
  ASSERT_TRUE(store::delete_space(*db_, other->id));
}

// Default-constructs one request of each variant alternative through `std::in_place_index`. This
// requires every alternative of `NativeRequest` to be default-constructible.
template <std::size_t... Kind>
std::vector<NativeRequest> one_request_of_each_kind(std::index_sequence<Kind...>) {
  return {NativeRequest(std::in_place_index<Kind>)...};
}

// The host answers the requests that need no store without a connection, and opens the store again
// only for those that do: each kind of request is answered here while the statements it runs are
// counted.
TEST_F(Dispatcher, OnlyRequestsThatUseTheStoreRunStatements) {
  auto one_of_each = one_request_of_each_kind(std::make_index_sequence<std::variant_size_v<NativeRequest>>());
  std::vector<std::size_t> using_store;
  for (auto& request : one_of_each) {
    const std::size_t kind = request.index();
    const bool uses = uses_store(request);
    if (uses) using_store.push_back(kind);
    // The counter is created anew for each request, so only SQL prepared while that request is
    // handled is recorded.
    const store::testing_util::PreparedStatements statements(*db_);
    (void)handle_request(*db_, *ai_, std::move(request));
    EXPECT_EQ(!statements.sql().empty(), uses) << "action number " << kind;
  }
  // saveBookmark, checkUrl, getSpaces, getFolders, getTags, suggestTags, suggestFolder, createFolder
  EXPECT_EQ(using_store, (std::vector<std::size_t>{0, 1, 3, 4, 5, 8, 14, 15}));
}

}  // namespace
}  // namespace quorvelline::host
