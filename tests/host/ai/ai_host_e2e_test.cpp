// The settings and AI actions through the real host binary, framed on its standard input, against
// the fake chat server. No Secret Service is reachable from the host here: a key kept in the
// settings file is used where it stands.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/host/ai/golden.h"
#include "tests/host/ai/host_process.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::host::ai {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvelline::testing::FakeChatServer;
using testing::HostProcess;

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits the text on newlines; a trailing newline adds no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The folder paths (line 4) may come in any order; every other line is fixed.
void expect_folder_prompt(const std::string& sent, const std::string& golden_text) {
  // Both texts must have the same number of lines before the fourth line is indexed.
  auto a = lines_of(sent), b = lines_of(golden_text);
  ASSERT_EQ(a.size(), b.size()) << sent;
  // The fourth line is parsed as a JSON array of strings and compared as a sorted list. It is then
  // copied over, so the whole-line comparison checks only the other lines.
  auto paths_a = json::parse(a[3]).get<std::vector<std::string>>();
  auto paths_b = json::parse(b[3]).get<std::vector<std::string>>();
  std::sort(paths_a.begin(), paths_a.end());
  std::sort(paths_b.begin(), paths_b.end());
  EXPECT_EQ(paths_a, paths_b);
  a[3] = b[3];
  EXPECT_EQ(a, b);
}

class AiHostProcess : public ::testing::Test {
 protected:
  // Each test gets a fresh home whose share directory serves as the data home. The app directory
  // is created so the settings file can be written before the host starts.
  void SetUp() override {
    char tmpl[] = "/tmp/qv-host-ai-e2e-XXXXXX";
    home_ = ::mkdtemp(tmpl);
    data_ = home_ / "share" / "com.quorvelline.app";
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(home_); }

  // Variables handed to the host process, pointing its home and data home into the temporary tree.
  std::map<std::string, std::string> env() const {
    return {{"HOME", home_.string()},
            {"XDG_DATA_HOME", (home_ / "share").string()},
            {"PATH", "/usr/bin:/bin"},
            {"QUORVELLINE_NOTIFY_PORTS", "1"},
            {"QUORVELLINE_LOG", "warn"}};
  }

  // Writes the settings straight into the app data directory, with no settings subdirectory, and
  // an apiUrl with no trailing slash.
  void write_config(const json& sections, const std::string& key, const std::string& model = "m-e2e") {
    json file = sections;
    file["ai_config"] = {{"apiUrl", server_.base_url()}, {"apiKey", key}, {"modelName", model}};
    std::ofstream(data_ / "ai_config.json", std::ios::trunc) << file.dump(2);
  }

  // at() throws when fewer requests arrived, so a missing chat fails the test instead of reading
  // past the end.
  json sent(std::size_t i) const { return json::parse(server_.requests().at(i).body); }

  fs::path home_;
  fs::path data_;
  FakeChatServer server_;
};

TEST_F(AiHostProcess, AnswersEachAiActionFromTheFileAndTheChatService) {
  const json tags_section = {
      {"enabled", true}, {"maxTags", 5}, {"onlyExistingTags", true}, {"language", "system"}};
  write_config({{"ai_tags_config", tags_section},
                {"ai_folder_config", {{"enabled", true}, {"language", "english"}}},
                {"ai_summary_config", {{"autoGenerate", false}, {"language", "chinese"}}}},
               "sk-in-file");
  HostProcess host(home_ / "stderr.txt", env());

  // Existing tags in store order (most used first): rust, say "hi", 编程.
  for (const json& tags : {json{"rust", "say \"hi\"", "编程"}, json{"rust", "say \"hi\""}, json{"rust"}}) {
    ASSERT_EQ(host.ask({{"action", "saveBookmark"},
                        {"url", "https://x.example/"},
                        {"title", "x"},
                        {"tags", tags}})["success"],
              true);
  }
  const json page = {
      {"title", "Rust 编程"}, {"url", "https://example.com/rust"}, {"description", "A \"book\""}};

  // Six tags come back and maxTags 5 keeps the first five. 书 and a are not existing tags, yet they
  // survive with onlyExistingTags on.
  server_.push({200, FakeChatServer::completion_body(R"(["编程", "rust", "say \"hi\"", "书", "a", "b"])")});
  json tags_request = page;
  tags_request["action"] = "suggestTags";
  tags_request["browserLocale"] = "zh-CN";
  json r = host.ask(tags_request);
  ASSERT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(r["suggestedTags"], (json{"编程", "rust", "say \"hi\"", "书", "a"}));
  // The prompts match the Chinese golden files because language system follows the zh-CN browser
  // locale.
  EXPECT_EQ(sent(0)["messages"][0]["content"], golden("tags_system_zh.txt"));
  EXPECT_EQ(sent(0)["messages"][1]["content"], golden("user_zh.txt"));
  EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer sk-in-file");
  EXPECT_EQ(server_.requests()[0].path, "/v1/chat/completions");

  // Saving english changes both prompts despite the zh-CN locale, and the host applies it on the
  // very next request.
  json english = tags_section;
  english["language"] = "english";
  ASSERT_EQ(host.ask({{"action", "setAiTagsConfig"}, {"config", english}})["message"],
            "AI tags config saved");
  server_.push({200, FakeChatServer::completion_body(R"(["rust"])")});
  ASSERT_EQ(host.ask(tags_request)["suggestedTags"], json{"rust"});
  EXPECT_EQ(sent(1)["messages"][0]["content"], golden("tags_system_en.txt"));
  EXPECT_EQ(sent(1)["messages"][1]["content"], golden("user_en.txt"));

  english["enabled"] = false;
  ASSERT_EQ(host.ask({{"action", "setAiTagsConfig"}, {"config", english}})["success"], true);
  r = host.ask(tags_request);
  EXPECT_EQ(r, (json{{"success", false}, {"message", "AI tags feature is disabled"}}));

  // Folders Work, Work / Projects and 读书 "笔记".
  const json work = host.ask({{"action", "createFolder"}, {"title", "Work"}})["createdFolder"];
  ASSERT_TRUE(work.is_object());
  const json projects = host.ask(
      {{"action", "createFolder"}, {"title", "Projects"}, {"parentId", work["id"]}})["createdFolder"];
  ASSERT_TRUE(projects.is_object());
  // A title with double quotes and non-ASCII text exercises the path escaping in the folder
  // prompt.
  ASSERT_EQ(host.ask({{"action", "createFolder"}, {"title", "读书 \"笔记\""}})["success"], true);

  json folder_request = page;
  folder_request["action"] = "suggestFolder";
  // The answer is wrapped in a fenced json block, and the suggestion still parses.
  server_.push(
      {200,
       FakeChatServer::completion_body(
           "```json\n{\"type\": \"existing\", \"path\": \"Work / Projects\", \"reason\": \"code\"}\n```")});
  r = host.ask(folder_request);
  ASSERT_EQ(r["success"], true) << r.dump();
  EXPECT_EQ(r["suggestedFolder"], (json{{"suggestionType", "existing"},
                                        {"folderId", projects["id"]},
                                        {"folderPath", "Work / Projects"},
                                        {"newFolderName", nullptr},
                                        {"parentId", nullptr},
                                        {"reason", "code"}}));
  expect_folder_prompt(sent(2)["messages"][0]["content"], golden("folder_system_en.txt"));
  EXPECT_EQ(sent(2)["messages"][1]["content"], golden("user_en.txt"));
  EXPECT_EQ(sent(2)["max_tokens"], 200);

  server_.push({200, FakeChatServer::completion_body(
                         R"({"type": "new", "path": "Work / Rust", "newFolderName": "Rust"})")});
  r = host.ask(folder_request);
  EXPECT_EQ(r["suggestedFolder"]["suggestionType"], "new");
  EXPECT_EQ(r["suggestedFolder"]["newFolderName"], "Rust");
  EXPECT_EQ(r["suggestedFolder"]["parentId"], work["id"]);

  // Two queued replies are served in order. The first keeps its curly quotes. The second loses its
  // outer spaces, its double quotes and the single quotes inside them.
  server_.push({200, FakeChatServer::completion_body("“Rust 官方教程”")});
  server_.push({200, FakeChatServer::completion_body("  \"'Rust 官方教程'\"  ")});
  json summary_request = {{"action", "suggestSummary"},
                          {"title", "Rust 编程"},
                          {"url", "https://example.com/rust"},
                          {"description", "  The Rust book  "},
                          {"browserLocale", "en-US"}};
  EXPECT_EQ(host.ask(summary_request)["suggestedSummary"], "“Rust 官方教程”");
  EXPECT_EQ(host.ask(summary_request)["suggestedSummary"], "Rust 官方教程");
  // sent(4) is the first summary request. Its prompts are Chinese because the summary section says
  // chinese, although the locale is en-US.
  EXPECT_EQ(sent(4)["messages"][0]["content"], golden("summary_system_zh.txt"));
  EXPECT_EQ(sent(4)["messages"][1]["content"], golden("summary_user_zh.txt"));

  server_.push({200, FakeChatServer::completion_body("\"A Better Title\"")});
  r = host.ask({{"action", "generateTitle"}, {"url", "https://example.com/rust"}, {"currentTitle", "rust"}});
  EXPECT_EQ(r["generatedTitle"], "A Better Title") << r.dump();

  // The host reads the file anew for every request.
  write_config({}, "sk-in-file", "");
  // An empty model name makes the config invalid before any chat is sent, so the count stays at
  // the seven sent so far.
  EXPECT_EQ(host.ask({{"action", "generateTitle"}, {"url", "https://example.com/"}}),
            (json{{"success", false}, {"message", "AI config not valid. Please configure AI API first."}}));
  EXPECT_EQ(server_.requests().size(), 7u);

  // The host must end with exit status 0.
  EXPECT_EQ(host.finish(), 0);
  // Without a credential store the key stays where it was.
  EXPECT_EQ(json::parse(read_file(data_ / "ai_config.json"))["ai_config"]["apiKey"], "sk-in-file");
}

TEST_F(AiHostProcess, ABrokenSettingsFileIsAnsweredAndTheHostKeepsServing) {
  // The file is cut off in the middle of a value, so each read fails with the parser's position.
  std::ofstream(data_ / "ai_config.json") << "{\"ai_tags_config\": ";
  HostProcess host(home_ / "stderr.txt", env());
  const std::string parse = "Failed to parse config file: EOF while parsing a value at line 1 column 19";
  EXPECT_EQ(host.ask({{"action", "getAiTagsConfig"}}), (json{{"success", false}, {"message", parse}}));
  EXPECT_EQ(host.ask({{"action", "suggestTags"}, {"title", "t"}, {"url", "u"}})["message"],
            "Failed to get AI tags config: " + parse);
  // After the failed reads the host still answers ping, and no chat request was ever sent.
  EXPECT_EQ(host.ask({{"action", "ping"}})["message"], "pong");
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace quorvelline::host::ai
