// The settings and AI actions through the dispatcher, against a settings file in a temporary
// directory, an in-memory credential store and the fake chat server.
#include "host/ai/actions.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/secrets/memory_credential_store.h"
#include "core/store/db.h"
#include "core/store/spaces.h"
#include "host/dispatcher.h"
#include "tests/core/store/store_test_util.h"
#include "tests/tools/fake_chat_server/fake_chat_server.h"

namespace quorvelline::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quorvelline::testing::FakeChatServer;

// Reads the whole file as bytes. When the file is missing, nothing is streamed and the result is
// an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates the file and writes the text in binary mode, so the bytes land exactly as given.
void write_file(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The key, and how often it was read.
class CountingKeys final : public secrets::CredentialStore {
 public:
  // Always answers the same key and counts each call, so a test can tell whether the credential
  // store was consulted, and when.
  Result<std::optional<std::string>> get_key() override {
    ++reads;
    return std::optional<std::string>("sk-store");
  }
  // Writes are accepted and discarded.
  Result<void> set_key(std::string_view) override { return {}; }
  // Number of get_key calls; the test resets it before each measured request.
  int reads = 0;
};

// One keyed database for the suite; each test gets a fresh settings file, key entry and server.
class AiActions : public ::testing::Test {
 protected:
  // Builds one temporary directory and one encrypted, initialised database that every test shares.
  // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qv-host-ai-XXXXXX";
    dir_ = new fs::path(::mkdtemp(tmpl));
    ::setenv("XDG_DATA_HOME", dir_->c_str(), 1);  // debug.log of the space resolution
    // Creates the app directory under the data home set just above.
    fs::create_directories(*dir_ / "com.quorvelline.app");
    auto db = store::open_encrypted_db(*dir_ / "ai.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(store::init_db(*db));
    // The connection is moved to the heap, where it outlives each test until TearDownTestSuite
    // deletes it.
    db_ = new store::Connection(std::move(*db));
  }
  // Closes the connection before removing the directory that holds its database file.
  static void TearDownTestSuite() {
    delete db_;
    fs::remove_all(*dir_);
    delete dir_;
  }
  // Empties the bookmark and tag tables and removes the settings file. Each test thus starts with
  // no bookmarks, no tags and no settings while reusing the suite database.
  void TearDown() override {
    ASSERT_TRUE(db_->execute("DELETE FROM bookmarks"));
    ASSERT_TRUE(db_->execute("DELETE FROM tags"));
    fs::remove(config_path());
  }

  // The settings file sits in a settings subdirectory of the suite directory and may not exist
  // yet.
  static fs::path config_path() { return *dir_ / "settings" / "ai_config.json"; }

  // Dispatches through the same handler the host uses, with this test's services.
  NativeResponse handle(NativeRequest request) { return handle_request(*db_, services, std::move(request)); }
  // Serialises the response to the host's JSON form, so field names, key order and escaping are
  // compared exactly.
  std::string reply(NativeRequest request) { return response_to_json(handle(std::move(request))); }

  // A settings file whose service section points at the fake server.
  void configure(const json& sections, std::string key_in_file = "") {
    // Keeps the given feature sections and adds an ai_config section that points at the fake
    // server with model m-7. The default empty key_in_file leaves the credential store to supply
    // the key.
    json file = sections;
    file["ai_config"] = {{"apiUrl", server.base_url() + "/"}, {"apiKey", key_in_file}, {"modelName", "m-7"}};
    fs::create_directories(config_path().parent_path());
    write_file(config_path(), file.dump(2));
  }

  // Parses the body of the latest request the fake server got. With no request it records a
  // failure and returns null JSON instead of parsing.
  json last_body() const {
    const auto requests = server.requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? json() : json::parse(requests.back().body);
  }

  // Static so the suite setup creates them once; inline so they need no out-of-class definition.
  static inline fs::path* dir_ = nullptr;
  static inline store::Connection* db_ = nullptr;

  FakeChatServer server;
  // Each test starts with sk-store in the store; tests replace or empty it through set_key.
  std::shared_ptr<secrets::MemoryCredentialStore> keys =
      std::make_shared<secrets::MemoryCredentialStore>("sk-store");
  // Built from config_path() when the fixture is constructed, so dir_ must already be set by the
  // suite setup.
  ai::AiServices services{quorvelline::ai::AiConfigFileAccess(config_path(), keys), ai::make_chat_client()};
};

// A first read of the absent file answers the defaults. Each save then writes only its own
// section, in save order, indented by two spaces with no trailing newline. The title section is
// never saved and reads back as its defaults.
TEST_F(AiActions, SettingsRoundTripThroughTheFile) {
  EXPECT_EQ(reply(GetAiTagsConfig{}),
            R"({"success":true,"message":"AI tags config retrieved successfully","aiTagsConfig":)"
            R"({"enabled":false,"maxTags":3,"onlyExistingTags":false,"language":"system"}})");
  EXPECT_FALSE(fs::exists(config_path())) << "reading creates nothing";

  EXPECT_EQ(reply(SetAiTagsConfig{{true, 7, true, "chinese"}}),
            R"({"success":true,"message":"AI tags config saved"})");
  EXPECT_EQ(reply(SetAiSummaryConfig{{true, "english"}}),
            R"({"success":true,"message":"AI summary config saved"})");
  EXPECT_EQ(reply(SetAiFolderConfig{{true, "system"}}),
            R"({"success":true,"message":"AI folder config saved"})");

  EXPECT_EQ(handle(GetAiTagsConfig{}).ai_tags_config, (model::AiTagsConfig{true, 7, true, "chinese"}));
  EXPECT_EQ(handle(GetAiSummaryConfig{}).ai_summary_config, (model::AiSummaryConfig{true, "english"}));
  EXPECT_EQ(handle(GetAiFolderConfig{}).ai_folder_config, (model::AiFolderConfig{true, "system"}));
  EXPECT_EQ(handle(GetAiTitleConfig{}).ai_title_config, model::AiTitleConfig{});

  EXPECT_EQ(read_file(config_path()),
            "{\n"
            "  \"ai_tags_config\": {\n"
            "    \"enabled\": true,\n"
            "    \"maxTags\": 7,\n"
            "    \"onlyExistingTags\": true,\n"
            "    \"language\": \"chinese\"\n"
            "  },\n"
            "  \"ai_summary_config\": {\n"
            "    \"autoGenerate\": true,\n"
            "    \"language\": \"english\"\n"
            "  },\n"
            "  \"ai_folder_config\": {\n"
            "    \"enabled\": true,\n"
            "    \"language\": \"system\"\n"
            "  }\n"
            "}");
  struct stat st {};
  // The saved settings file must be readable and writable by its owner only.
  ASSERT_EQ(::stat(config_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file is valid JSON but lacks the required maxTags field, so every action that reads the
// settings fails the same way.
TEST_F(AiActions, ABrokenFileIsReportedWithEachActionsPrefix) {
  fs::create_directories(config_path().parent_path());
  write_file(config_path(), R"({"ai_tags_config": {"enabled": true}})");
  const std::string parse = "Failed to parse config file: missing field `maxTags` at line 1 column 36";
  // Plain reads answer the parse error bare, and each suggestion adds its own prefix. Title
  // generation uses the general AI config prefix.
  const std::vector<std::pair<NativeRequest, std::string>> cases = {
      {GetAiTagsConfig{}, parse},
      {GetAiSummaryConfig{}, parse},
      {GetAiFolderConfig{}, parse},
      {GetAiTitleConfig{}, parse},
      {SuggestTags{"t", "u"}, "Failed to get AI tags config: " + parse},
      {SuggestSummary{"t", "u"}, "Failed to get AI summary config: " + parse},
      {SuggestFolder{"t", "u"}, "Failed to get AI folder config: " + parse},
      {GenerateTitle{"u"}, "Failed to get AI config: " + parse},
  };
  for (const auto& [request, message] : cases) {
    auto r = handle(request);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, message) << request.index();
  }
  // None of the failing actions reached the chat service.
  EXPECT_TRUE(server.requests().empty());

  // A save answers the read error and leaves the file alone: rewriting it would drop what it holds.
  for (const NativeRequest& save : std::vector<NativeRequest>{
           SetAiTagsConfig{}, SetAiSummaryConfig{{true, "english"}}, SetAiFolderConfig{{true, "english"}}}) {
    // Even SetAiTagsConfig with a default config is refused.
    EXPECT_EQ(reply(save), R"({"success":false,"message":")" + parse + R"("})") << save.index();
  }
  EXPECT_EQ(read_file(config_path()), R"({"ai_tags_config": {"enabled": true}})");
}

// Each case writes an empty key in the file and sets the store key, then expects the first check
// that fails. A disabled feature is reported before a missing model or key. Tags and folder need
// both model and key. Summary and title have no feature section here, yet still fail when either
// value is missing.
TEST_F(AiActions, ReadinessChecksComeInTheirOrder) {
  struct Case {
    json sections;
    std::string model;
    std::string key;
    NativeRequest request;
    std::string message;
  };
  const json tags_on = {
      {"ai_tags_config",
       {{"enabled", true}, {"maxTags", 3}, {"onlyExistingTags", false}, {"language", "system"}}}};
  const json folder_on = {{"ai_folder_config", {{"enabled", true}, {"language", "system"}}}};
  const std::string not_configured = "AI is not configured. Please configure API settings first.";
  const Case cases[] = {
      {json::object(), "", "", SuggestTags{"t", "u"}, "AI tags feature is disabled"},
      {json::object(), "", "", SuggestFolder{"t", "u"}, "AI folder suggestion feature is disabled"},
      {tags_on, "m", "", SuggestTags{"t", "u"}, not_configured},
      {folder_on, "", "sk", SuggestFolder{"t", "u"}, not_configured},
      {json::object(), "", "sk", SuggestSummary{"t", "u"}, not_configured},
      {json::object(), "", "sk", GenerateTitle{"u"}, "AI config not valid. Please configure AI API first."},
      {json::object(), "m", "", GenerateTitle{"u"}, "AI config not valid. Please configure AI API first."},
  };
  for (const auto& c : cases) {
    json file = c.sections;
    file["ai_config"] = {{"apiUrl", server.base_url()}, {"apiKey", ""}, {"modelName", c.model}};
    fs::create_directories(config_path().parent_path());
    write_file(config_path(), file.dump());
    // An empty store key counts as no key, since the file's key is empty as well.
    ASSERT_TRUE(keys->set_key(c.key));
    auto r = handle(c.request);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, c.message) << file.dump() << " key " << c.key;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AiActions, SuggestTagsUsesTheSpacesTagsOnlyWhenAsked) {
  // Two bookmarks give web two uses and rust one, and the prompt below lists web before rust.
  ASSERT_TRUE(handle(SaveBookmark{"https://a.example/", "A", {}, {}, std::vector<std::string>{"rust", "web"}})
                  .success);
  ASSERT_TRUE(
      handle(SaveBookmark{"https://b.example/", "B", {}, {}, std::vector<std::string>{"web"}}).success);

  configure({{"ai_tags_config",
              {{"enabled", true}, {"maxTags", 2}, {"onlyExistingTags", true}, {"language", "english"}}}});
  // The reply is cut to the first two tags, and extra is not among them.
  server.push({200, FakeChatServer::completion_body(R"(["web", "rust", "extra"])")});
  // The configured english language wins over the zh-CN browser locale, so the user message
  // carries English labels.
  EXPECT_EQ(reply(SuggestTags{"Page", "https://c.example/", std::nullopt, std::nullopt, "zh-CN"}),
            R"({"success":true,"message":"Tags suggested successfully","suggestedTags":["web","rust"]})");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-store");
  json body = last_body();
  EXPECT_EQ(body["model"], "m-7");
  // Tag suggestions ask for at most 100 tokens; folder suggestions below ask for 200.
  EXPECT_EQ(body["max_tokens"], 100);
  const std::string system = body["messages"][0]["content"];
  EXPECT_NE(system.find("\n1. Recommend at most 2 tags\n"), std::string::npos) << system;
  EXPECT_NE(system.find("\n6. Only select from existing tags: [\"web\", \"rust\"]\n"), std::string::npos)
      << system;
  EXPECT_EQ(body["messages"][1]["content"], "Page Title: Page\nURL: https://c.example/");

  configure({{"ai_tags_config",
              {{"enabled", true}, {"maxTags", 3}, {"onlyExistingTags", false}, {"language", "system"}}}});
  // With language system, the zh-CN browser locale picks the Chinese prompts. With
  // onlyExistingTags off, the existing-tags line is absent.
  server.push({200, FakeChatServer::completion_body(R"(["网络"])")});
  // An empty description, unlike an absent one, still adds a description line with nothing after
  // the label.
  auto r = handle(SuggestTags{"Page", "https://c.example/", "", std::nullopt, "zh-CN"});
  EXPECT_EQ(r.suggested_tags, std::vector<std::string>{"网络"});
  body = last_body();
  EXPECT_EQ(std::string(body["messages"][0]["content"]).find("已有标签"), std::string::npos);
  EXPECT_EQ(body["messages"][1]["content"], "网页标题: Page\nURL: https://c.example/\n描述: ");

  // A reply with no JSON array fails the action with the parser's message.
  server.push({200, FakeChatServer::completion_body("none")});
  EXPECT_EQ(reply(SuggestTags{"Page", "https://c.example/"}),
            R"({"success":false,"message":"No JSON array found in response"})");
}

TEST_F(AiActions, SuggestFolderAnswersExistingOrNewWithItsParent) {
  auto work = handle(CreateFolder{std::nullopt, "Work"});
  ASSERT_TRUE(work.success);
  // Projects is created under Work, whose id is its parent.
  auto projects = handle(CreateFolder{work.created_folder->id, "Projects"});
  ASSERT_TRUE(projects.success);
  configure({{"ai_folder_config", {{"enabled", true}, {"language", "english"}}}});

  // The answered path is lowercase. It still matches, and it comes back with the stored titles and
  // the id of the Projects folder.
  server.push(
      {200, FakeChatServer::completion_body(R"({"type":"existing","path":"work / projects","reason":"r"})")});
  auto existing = handle(SuggestFolder{"Repo", "https://git.example/"});
  ASSERT_TRUE(existing.success) << existing.message;
  EXPECT_EQ(existing.message, "Folder suggested successfully");
  EXPECT_EQ(existing.suggested_folder,
            (model::FolderSuggestion{"existing", projects.created_folder->id, "Work / Projects", std::nullopt,
                                     std::nullopt, "r"}));
  const json body = last_body();
  EXPECT_EQ(body["max_tokens"], 200);
  // The system prompt lists every existing folder path as one JSON array line.
  EXPECT_NE(std::string(body["messages"][0]["content"]).find("\n[\"Work\",\"Work / Projects\"]\n"),
            std::string::npos);

  // A new suggestion carries no folder id. Its parent is the existing folder that matches the path
  // prefix Work, and the absent reason serialises as null.
  server.push({200, FakeChatServer::completion_body(
                        R"({"type":"new","path":"Work / Rust","newFolderName":"Rust"})")});
  auto fresh = handle(SuggestFolder{"Repo", "https://git.example/"});
  ASSERT_TRUE(fresh.success) << fresh.message;
  EXPECT_EQ(
      response_to_json(fresh),
      R"({"success":true,"message":"Folder suggested successfully","suggestedFolder":{"suggestionType":"new",)"
      R"("folderId":null,"folderPath":"Work / Rust","newFolderName":"Rust","parentId":")" +
          work.created_folder->id + R"(","reason":null}})");
}

TEST_F(AiActions, SummaryAndTitleRunWhateverTheirFeatureFlagsSay) {
  // Both flags are off, yet neither stops an explicit summary or title request.
  configure({{"ai_summary_config", {{"autoGenerate", false}, {"language", "english"}}},
             {"ai_title_config", {{"enabled", false}, {"autoGenerate", false}, {"language", "english"}}}});

  // Surrounding spaces and the enclosing double quotes are stripped from the answer.
  server.push({200, FakeChatServer::completion_body("  \"A page about things.\"  ")});
  EXPECT_EQ(
      reply(SuggestSummary{"T", "https://t.example/"}),
      R"({"success":true,"message":"Summary generated successfully","suggestedSummary":"A page about things."})");

  server.push({200, FakeChatServer::completion_body("\"Better Title\"")});
  EXPECT_EQ(reply(GenerateTitle{"https://t.example/", "t"}),
            R"({"success":true,"message":"Title generated successfully","generatedTitle":"Better Title"})");

  // A 401 reply is reported with its status text and the raw error body.
  const std::string denied =
      FakeChatServer::error_body("invalid_request_error", "Incorrect API key provided");
  server.push({401, denied});
  // The title failure carries the Failed to generate title prefix, while the summary failure is
  // passed on bare.
  EXPECT_EQ(handle(GenerateTitle{"https://t.example/"}).message,
            "Failed to generate title: AI API error: 401 Unauthorized - " + denied);
  server.push({401, denied});
  EXPECT_EQ(handle(SuggestSummary{"T", "u"}).message, "AI API error: 401 Unauthorized - " + denied);
}

TEST_F(AiActions, ALegacyKeyInTheFileMovesIntoTheCredentialStore) {
  // With the store emptied and a key in the file, the request uses the file key. It also copies
  // that key into the store and blanks it in the file.
  ASSERT_TRUE(keys->set_key(""));
  configure({}, "sk-legacy");
  server.push({200, FakeChatServer::completion_body("x")});
  ASSERT_TRUE(handle(SuggestSummary{"T", "u"}).success);
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-legacy");
  EXPECT_EQ(keys->get_key().value(), "sk-legacy");
  EXPECT_EQ(json::parse(read_file(config_path()))["ai_config"]["apiKey"], "");

  // A store that refuses leaves the file as it was and the key still serves.
  keys->fail_writes_with("locked");
  // The refused write leaves sk-legacy in the store, yet the key in the file is used over it.
  ASSERT_FALSE(keys->set_key(""));
  configure({}, "sk-kept");
  const std::string before = read_file(config_path());
  server.push({200, FakeChatServer::completion_body("x")});
  ASSERT_TRUE(handle(SuggestSummary{"T", "u"}).success);
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer sk-kept");
  EXPECT_EQ(read_file(config_path()), before);
}

// The two suggestions that read the store are done with it before they turn to the credential
// store and the chat service: the host then lets a restore that waits for the store go on.
TEST_F(AiActions, SuggestionsAreDoneWithTheStoreBeforeTheKeyAndTheChat) {
  // One tagged bookmark means the tags prompt has to read existing tags from the store.
  ASSERT_TRUE(
      handle(SaveBookmark{"https://a.example/", "A", {}, {}, std::vector<std::string>{"web"}}).success);
  configure({{"ai_tags_config",
              {{"enabled", true}, {"maxTags", 3}, {"onlyExistingTags", true}, {"language", "english"}}},
             {"ai_folder_config", {{"enabled", true}, {"language", "english"}}}});
  // A second service set over the counting store, used only through handle_request below.
  auto counting = std::make_shared<CountingKeys>();
  ai::AiServices counted{quorvelline::ai::AiConfigFileAccess(config_path(), counting),
                         ai::make_chat_client()};

  const std::vector<std::pair<NativeRequest, std::string>> cases = {
      {SuggestTags{"Page", "https://c.example/"}, R"(["web"])"},
      {SuggestFolder{"Repo", "https://git.example/"},
       R"({"type":"new","path":"Rust","newFolderName":"Rust"})"},
  };
  for (const auto& [request, answer] : cases) {
    SCOPED_TRACE(request.index());
    server.push({200, FakeChatServer::completion_body(answer)});
    // statements tracks the SQL run on the shared connection during this iteration; its size is
    // compared at the callback and again at the end.
    const store::testing_util::PreparedStatements statements(*db_);
    counting->reads = 0;
    const std::size_t chats_before = server.requests().size();
    struct AtDone {
      std::size_t statements;
      int key_reads;
      std::size_t chats;
    };
    std::vector<AtDone> done;
    // The callback runs once the handler is done with the store. At that point some statements
    // have run, the key has not been read and no chat has been sent. Afterwards no further
    // statements appear, the key has been read and exactly one chat has gone out.
    auto r = handle_request(*db_, counted, request, [&] {
      done.push_back({statements.sql().size(), counting->reads, server.requests().size()});
    });
    EXPECT_TRUE(r.success) << r.message;
    ASSERT_EQ(done.size(), 1u);
    EXPECT_GT(done[0].statements, 0u);
    EXPECT_EQ(statements.sql().size(), done[0].statements) << "statements after the store was done with";
    EXPECT_EQ(done[0].key_reads, 0);
    EXPECT_GT(counting->reads, 0);
    EXPECT_EQ(done[0].chats, chats_before);
    EXPECT_EQ(server.requests().size(), chats_before + 1);
  }
}

}  // namespace
}  // namespace quorvelline::host
