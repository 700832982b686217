/*
 * Runs the headless server as a child process and takes one bookmark folder through its whole life
 * over HTTP, then reads the encrypted database file directly with the sqlcipher shell while the
 * server is still running. SetUp sets the passphrase and data-home variables before the server
 * starts, so the forked child inherits them. `call` adds the token to every request, and
 * `sqlcipher` keys the shell with that same passphrase. The test builds a folder, a subfolder and
 * a tagged bookmark, checks the tree, the refused move, search, paths and stats, and then uses row
 * counts to follow the delete and the tag cleanup.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/api/headless_process.h"
#include "tests/app/http/raw_client.h"

namespace quorvelline {
namespace {

using nlohmann::json;
using testing::make_request;
using testing::RawClient;
using testing::RawResponse;
using testing::start_headless_server;

constexpr const char* kPassphrase = "bookmarks_e2e_passphrase_0001";

// The headless server as its own process over its own keyed file, which the sqlcipher shell can read.
class BookmarksProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    char dir_template[] = "/tmp/qv_bookmarks_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    ::setenv("QUORVELLINE_DB_PASSPHRASE", kPassphrase, 1);
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    // A missing port line is a fatal failure that ends SetUp; pid_ may already hold the child, and
    // TearDown still signals it.
    ASSERT_NO_FATAL_FAILURE(start_headless_server(dir_ / "data", token_, pid_, port_));
    client_ = std::make_unique<RawClient>(port_);
  }

  void TearDown() override {
    client_.reset();
    // pid_ keeps its -1 when no child was started, so nothing is signalled.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::unsetenv("QUORVELLINE_DB_PASSPHRASE");
    // The error_code overload keeps remove_all from throwing during teardown.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  RawResponse call(std::string_view method, std::string_view target, const std::string& body = {}) {
    std::vector<std::string> headers = {"X-API-Token: " + token_};
    // GET and DELETE carry no body and so go without a Content-Type header.
    if (!body.empty()) headers.push_back("Content-Type: application/json");
    return client_->request(make_request(method, target, port_, headers, body));
  }

  // One value from the file, read by the sqlcipher shell beside the running server.
  std::string sqlcipher(const std::string& query) {
    const std::string command = "sqlcipher -batch -noheader '" + (dir_ / "data" / "quorvelline.db").string() +
                                "' \"PRAGMA key = '" + kPassphrase + "'; " + query + "\" 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    // This fixed text matches none of the counts the test expects.
    if (!p) return "popen failed";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    // The key pragma answers "ok" on a line of its own.
    if (out.rfind("ok\n", 0) == 0) out.erase(0, 3);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string token_ = std::string(64, 'e');
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::unique_ptr<RawClient> client_;
};

TEST_F(BookmarksProcess, FolderJourneyOverHttp) {
  auto folder = call("POST", "/api/bookmarks", R"({"title":"Reading","isFolder":true})");
  ASSERT_EQ(folder.status, 201) << folder.body;
  const std::string folder_id = json::parse(folder.body)["id"];
  auto child = call("POST", "/api/bookmarks",
                    json{{"title", "Child"}, {"isFolder", true}, {"parentId", folder_id}}.dump());
  ASSERT_EQ(child.status, 201);
  const std::string child_id = json::parse(child.body)["id"];

  auto created = call("POST", "/api/bookmarks",
                      json{{"title", "Article"},
                           {"url", "https://example.org/a"},
                           {"isFolder", false},
                           {"parentId", folder_id},
                           {"tags", {"news", "Later"}}}
                          .dump());
  ASSERT_EQ(created.status, 201) << created.body;
  const json bookmark = json::parse(created.body);
  // The folder already holds the subfolder, so the article is second in it and gets sortOrder 1.
  EXPECT_EQ(bookmark["sortOrder"], 1);

  auto tree = json::parse(call("GET", "/api/bookmarks/tree").body);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0]["id"], folder_id);
  // The only root is the folder, and its children come in sort order: the subfolder, then the
  // article.
  ASSERT_EQ(tree[0]["children"].size(), 2u);
  EXPECT_EQ(tree[0]["children"][0]["id"], child_id);
  json in_tree = tree[0]["children"][1];
  EXPECT_EQ(in_tree["children"], json::array());
  in_tree.erase("children");
  // Apart from an empty children array, a tree node must equal the record returned at creation.
  EXPECT_EQ(in_tree, bookmark);
  // The tags were sent as news, Later but come back with Later first.
  EXPECT_EQ(in_tree["tags"][0]["name"], "Later");
  EXPECT_EQ(in_tree["tags"][1]["name"], "news");

  // Moving the folder under its own subfolder must be refused with this exact body.
  auto refused =
      call("POST", "/api/bookmarks/" + folder_id + "/move", json{{"newParentId", child_id}}.dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            R"({"code":"VALIDATION_ERROR","message":"Cannot move folder into its descendant"})");

  // Only the tag news contains "new" in any letter case, so a single hit shows that search looks
  // at tag names regardless of case.
  auto search = json::parse(call("GET", "/api/bookmarks/search?query=NEW").body);
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0]["id"], bookmark["id"]);
  auto paths = json::parse(
      call("POST", "/api/bookmarks/paths", json{{"bookmarkIds", {bookmark["id"], child_id}}}.dump()).body);
  // Paths are keyed by bookmark id, and the article's first ancestor is the Reading folder.
  EXPECT_EQ(paths["paths"][bookmark["id"].get<std::string>()][0]["title"], "Reading");
  // The two folders are counted apart from the one bookmark, and only the article has tags.
  EXPECT_EQ(call("GET", "/api/bookmarks/stats").body,
            R"({"favorites":0,"totalBookmarks":1,"totalFolders":2,"withDescription":0,"withTags":1})");

  // One link row for each of the article's two tags.
  EXPECT_EQ(sqlcipher("SELECT COUNT(*) FROM bookmark_tags;"), "2");
  auto deleted = call("DELETE", "/api/bookmarks/" + folder_id);
  EXPECT_EQ(deleted.status, 204);
  // Deleting the top folder takes the subfolder and the article with it.
  EXPECT_EQ(sqlcipher("SELECT COUNT(*) FROM bookmarks;"), "0");
  EXPECT_EQ(sqlcipher("SELECT COUNT(*) FROM bookmark_tags;"), "0");
  // Deleting removes the link rows but not the tags; the cleanup call then reports and removes
  // both.
  EXPECT_EQ(sqlcipher("SELECT COUNT(*) FROM tags;"), "2") << "tags stay until cleaned up";
  EXPECT_EQ(call("POST", "/api/bookmarks/tags/cleanup", "{}").body, R"({"cleanedCount":2})");
  EXPECT_EQ(sqlcipher("SELECT COUNT(*) FROM tags;"), "0");
}

}  // namespace
}  // namespace quorvelline
