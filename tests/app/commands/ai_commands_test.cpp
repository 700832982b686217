/*
 * Exercises the AI commands end to end through the dispatcher. The settings tests cover keeping
 * the key in the credential store, migrating a key found in the file, preserving other file
 * sections and reporting bad sections. The connection tests use the fake chat server, whose queued
 * replies and recorded requests stand in for the model. The proposal tests cover check order, the
 * bookmark limit on the gathered list, prompt text, logging, the database lock during the request,
 * a poisoned lock and the brief listing. `AiProposalCommandsTest` creates a fresh space per test
 * and adds bookmarks directly through the database.
 */
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/ai/organize_prompts.h"
#include "core/model/records.h"
#include "core/store/bookmarks.h"
#include "core/store/spaces.h"
#include "tests/app/commands/ai_commands_harness.h"

namespace quorvelline::commands {
namespace {

using nlohmann::json;
using quorvelline::testing::FakeChatServer;
using testing_support::err;
using testing_support::str;

// The answer when neither the settings file nor the credential store holds anything; the key is
// empty.
const std::string kDefaults =
    R"({"apiUrl":"https://api.openai.com/v1","apiKey":"","modelName":"gpt-4o-mini"})";

class AiSettingsCommandsTest : public testing_support::AiCommandsTest {
 protected:
  std::string file_text() const {
    std::ifstream in(settings_file(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(AiSettingsCommandsTest, DefaultsWithoutFileOrEntry) {
  EXPECT_EQ(ai_call("get_ai_config"), (Answer{true, kDefaults}));
  // With no file, a key in the credential store alone still fills `apiKey` in the answer.
  ASSERT_TRUE(credentials_->set_key("sk-from-keyring"));
  EXPECT_EQ(
      ai_call("get_ai_config"),
      (Answer{
          true,
          R"({"apiUrl":"https://api.openai.com/v1","apiKey":"sk-from-keyring","modelName":"gpt-4o-mini"})"}));
}

TEST_F(AiSettingsCommandsTest, SetKeepsTheKeyInTheCredentialStoreOnly) {
  const json config = {{"apiUrl", "http://127.0.0.1:9/v1"}, {"apiKey", "sk-secret"}, {"modelName", "m"}};
  // A successful set answers JSON `null`.
  EXPECT_EQ(ai_call("set_ai_config", {{"config", config}}), (Answer{true, "null"}));
  EXPECT_EQ(credentials_->get_key().value(), std::optional<std::string>("sk-secret"));
  const std::string file = file_text();
  EXPECT_EQ(file.find("sk-secret"), std::string::npos) << file;
  // The file keeps the section with an empty `apiKey`; comparing parsed JSON makes key order
  // irrelevant.
  EXPECT_EQ(json::parse(file)["ai_config"],
            json::parse(R"({"apiKey":"","apiUrl":"http://127.0.0.1:9/v1","modelName":"m"})"));
  // Reading merges the stored key back into the answer.
  EXPECT_EQ(ai_call("get_ai_config"),
            (Answer{true, R"({"apiUrl":"http://127.0.0.1:9/v1","apiKey":"sk-secret","modelName":"m"})"}));

  // An empty key removes the entry.
  json cleared = config;
  cleared["apiKey"] = "";
  EXPECT_EQ(ai_call("set_ai_config", {{"config", cleared}}), (Answer{true, "null"}));
  // An empty key leaves no entry, so `get_key` yields `nullopt`.
  EXPECT_EQ(credentials_->get_key().value(), std::nullopt);
  EXPECT_EQ(ai_call("get_ai_config"),
            (Answer{true, R"({"apiUrl":"http://127.0.0.1:9/v1","apiKey":"","modelName":"m"})"}));
}

TEST_F(AiSettingsCommandsTest, OtherSectionsOfTheFileSurviveASave) {
  write_settings_file(
      R"({"ai_tags_config":{"enabled":true,"maxTags":5,"onlyExistingTags":false,"language":"english"}})");
  const json config = {{"apiUrl", "u"}, {"apiKey", "k"}, {"modelName", "m"}};
  ASSERT_TRUE(ai_call("set_ai_config", {{"config", config}}).ok);
  // The native host writes a section meanwhile; the next save keeps it.
  json on_disk = json::parse(file_text());
  on_disk["ai_folder_config"] = {{"enabled", true}, {"language", "system"}};
  write_settings_file(on_disk.dump());
  ASSERT_TRUE(ai_call("set_ai_config", {{"config", config}}).ok);
  const json after = json::parse(file_text());
  // Both the section present from the start and the one written between saves survive, so each
  // save re-reads the file and replaces only `ai_config`.
  EXPECT_EQ(after["ai_tags_config"]["maxTags"], 5);
  EXPECT_EQ(after["ai_folder_config"]["enabled"], true);
}

TEST_F(AiSettingsCommandsTest, KeyFoundInTheFileMovesToTheCredentialStore) {
  write_settings_file(R"({"ai_config":{"apiUrl":"u","apiKey":"sk-old","modelName":"m"}})");
  const Answer expected{true, R"({"apiUrl":"u","apiKey":"sk-old","modelName":"m"})"};
  // The first read returns the file's key and moves it; the file then no longer contains it, and
  // the second read gets the same answer from the store.
  EXPECT_EQ(ai_call("get_ai_config"), expected);
  EXPECT_EQ(credentials_->get_key().value(), std::optional<std::string>("sk-old"));
  EXPECT_EQ(file_text().find("sk-old"), std::string::npos);
  EXPECT_EQ(ai_call("get_ai_config"), expected);
}

TEST_F(AiSettingsCommandsTest, UnreadableSectionsAndArguments) {
  write_settings_file(R"({"ai_config":{"apiUrl":"u","apiKey":""}})");
  // The section lacks `modelName`.
  const Answer missing{false, err("VALIDATION_ERROR", "missing field `modelName`")};
  EXPECT_EQ(ai_call("get_ai_config"), missing);
  EXPECT_EQ(ai_call("test_ai_connection"), missing);
  // Configuration is checked before anything else in all three commands, even with an empty
  // selection.
  EXPECT_EQ(ai_call("ai_organize_phase1", {{"bookmarkIds", json::array()}, {"locale", "en"}}), missing);

  const json lacking_key = {{"apiUrl", "u"}, {"modelName", "m"}};
  const Answer refused = ai_call("set_ai_config", {{"config", lacking_key}});
  EXPECT_FALSE(refused.ok);
  // A config argument without `apiKey` is refused while the arguments are parsed, before any write
  // to the credential store.
  EXPECT_EQ(refused.json, str("invalid args `config` for command `set_ai_config`: missing field `apiKey`"));
  EXPECT_EQ(credentials_->write_count(), 0);
}

TEST_F(AiSettingsCommandsTest, NullSectionNamesTheRecord) {
  // A null section is an error, not a fallback to defaults.
  write_settings_file(R"({"ai_config":null})");
  EXPECT_EQ(ai_call("get_ai_config"),
            (Answer{false, err("VALIDATION_ERROR", "invalid type: null, expected struct AiConfig")}));
}

TEST_F(AiSettingsCommandsTest, FileThatIsNotJsonGivesTheDefaults) {
  // Unlike a bad section, a file that is not JSON at all is treated as absent.
  write_settings_file("{not json");
  EXPECT_EQ(ai_call("get_ai_config"), (Answer{true, kDefaults}));
}

TEST_F(AiSettingsCommandsTest, WithoutAiServicesTheStoreCannotBeOpened) {
  ManagedState state = full_state();
  // No `app` and so no AI services; the runner executes tasks inline.
  Dispatcher bare(state, [](std::function<void()> t) { t(); });
  const Answer a = call(bare, "get_ai_config");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(json::parse(a.json)["message"].get<std::string>().rfind("Failed to open store: ", 0), 0u)
      << a.json;
}

TEST_F(AiSettingsCommandsTest, ConnectionTest) {
  EXPECT_EQ(ai_call("test_ai_connection"),
            (Answer{true, R"({"success":false,"message":"请先完整配置 API URL、API Key 和模型名称"})"}));
  EXPECT_TRUE(server_.requests().empty());

  configure();
  // Queues the fake server's next reply; `modelInfo` in the answer comes from the model named in
  // that reply.
  server_.push({200, FakeChatServer::completion_body("OK", "served-model")});
  EXPECT_EQ(ai_call("test_ai_connection"),
            (Answer{true, R"({"success":true,"message":"连接成功","modelInfo":"served-model"})"}));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer sk-cmd-test");

  // A 401 is also reported inside an `ok` answer: `success` is false, the message starts with the
  // status line and `modelInfo` is left out.
  server_.push({401, FakeChatServer::error_body("invalid_request_error", "bad key")});
  const Answer refused = ai_call("test_ai_connection");
  ASSERT_TRUE(refused.ok);
  const json body = json::parse(refused.json);
  EXPECT_EQ(body["success"], false);
  EXPECT_EQ(body["message"].get<std::string>().rfind("连接失败: 401 Unauthorized - ", 0), 0u) << refused.json;
  EXPECT_FALSE(body.contains("modelInfo"));
}

// ---------------------------------------------------------------------------------------------

class AiProposalCommandsTest : public testing_support::AiCommandsTest {
 protected:
  // Each test gets a space named after itself, so rows from different tests in the shared database
  // don't mix.
  void SetUp() override {
    AiCommandsTest::SetUp();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto space = (*db_)->with([&](store::Connection& c) {
      model::CreateSpaceRequest r;
      r.name = "proposals " + name;
      return store::create_space(c, r);
    });
    ASSERT_TRUE(space) << space.error().message;
    space_ = space->id;
  }

  std::string add(const std::string& title, std::optional<std::string> url,
                  std::optional<std::string> parent = {}) {
    auto b = (*db_)->with([&](store::Connection& c) {
      model::CreateBookmarkRequest r;
      r.title = title;
      r.url = url;
      // No URL means the new row is a folder.
      r.is_folder = !url;
      r.parent_id = parent;
      return store::create_bookmark(c, r, space_);
    });
    EXPECT_TRUE(b) << b.error().message;
    return b ? b->id : "";
  }
  std::vector<std::string> marks(int n, std::optional<std::string> parent) {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i)
      ids.push_back(add("m" + std::to_string(i), "https://m.example/" + std::to_string(i), parent));
    return ids;
  }

  json user_prompt_of_only_request() {
    const auto requests = server_.requests();
    EXPECT_EQ(requests.size(), 1u);
    // `messages[1]` is the second chat message, which carries the user prompt; exactly one request
    // is expected.
    return requests.empty() ? json() : json::parse(requests[0].body)["messages"][1]["content"];
  }

  std::string space_;
};

// A minimal proposal: the folder has neither `children` nor `bookmarkIds`, and
// `TheLimitAppliesToTheGatheredList` expects both to come back as empty arrays.
const std::string kProposal =
    R"({"suggestedStructure":[{"name":"Dev"}],"bookmarkMoves":[{"bookmarkId":"x","targetPath":["Dev"]}]})";

TEST_F(AiProposalCommandsTest, ChecksComeInOrderBeforeAnyRequest) {
  const json none = {{"bookmarkIds", json::array()}, {"locale", "en"}};
  const Answer unconfigured{false, err("VALIDATION_ERROR", "请先配置 AI API")};
  // With nothing configured this error wins even though the selection is empty.
  EXPECT_EQ(ai_call("ai_organize_analyze", none), unconfigured);
  EXPECT_EQ(ai_call("ai_organize_phase1", none), unconfigured);
  EXPECT_EQ(ai_call("ai_organize_phase2_batch", {{"input",
                                                  {{"folders", json::array()},
                                                   {"bookmarks", json::array()},
                                                   {"batchIndex", 0},
                                                   {"totalBatches", 1}}},
                                                 {"locale", "en"}}),
            unconfigured);

  configure();
  const Answer nothing_selected{false, err("VALIDATION_ERROR", "请选择要整理的书签")};
  // Once configured, an empty selection fails next.
  EXPECT_EQ(ai_call("ai_organize_analyze", none), nothing_selected);
  EXPECT_EQ(ai_call("ai_organize_phase1", none), nothing_selected);

  const json gone = {{"bookmarkIds", {"no-such-id"}}, {"locale", "en"}};
  const Answer nothing_found{false, err("VALIDATION_ERROR", "没有找到可分析的书签")};
  // Ids that match no row fail after that, and none of these checks reaches the server.
  EXPECT_EQ(ai_call("ai_organize_analyze", gone), nothing_found);
  EXPECT_EQ(ai_call("ai_organize_phase1", gone), nothing_found);
  EXPECT_TRUE(server_.requests().empty());

  // A missing `locale` is an argument error raised by the dispatcher.
  const Answer no_locale = ai_call("ai_organize_analyze", {{"bookmarkIds", {"x"}}});
  EXPECT_EQ(no_locale.json,
            str("invalid args `locale` for command `ai_organize_analyze`: command ai_organize_analyze "
                "missing required key locale"));
}

TEST_F(AiProposalCommandsTest, TheLimitAppliesToTheGatheredList) {
  configure();
  const std::string big = add("Big", std::nullopt);
  // One selected folder holding 151 bookmarks: the limit counts gathered bookmarks, not ids.
  marks(151, big);
  const Answer too_many = ai_call("ai_organize_analyze", {{"bookmarkIds", {big}}, {"locale", "en"}});
  EXPECT_EQ(too_many, (Answer{false, err("VALIDATION_ERROR", "单次最多整理 150 个书签")}));
  EXPECT_TRUE(server_.requests().empty());

  // 151 selected ids, one of them repeated and one naming nothing, gather to 150 bookmarks.
  const std::string small = add("Small", std::nullopt);
  // 149 ids, then a repeat of the first (151 with the folder). The folder expands to its 149 plus
  // `last`, added before the call, and duplicates collapse, giving 149 + 1 = 150.
  std::vector<std::string> ids = marks(149, small);
  ids.push_back(ids.front());
  ids.push_back(small);  // a folder holding the same 149 and one more
  add("last", "https://last.example/", small);
  ASSERT_EQ(ids.size(), 151u);
  server_.push({200, FakeChatServer::completion_body(kProposal)});
  const Answer passed = ai_call("ai_organize_analyze", {{"bookmarkIds", ids}, {"locale", "en"}});
  ASSERT_TRUE(passed.ok) << passed.json;
  EXPECT_EQ(passed.json, R"({"suggestedStructure":[{"name":"Dev","children":[],"bookmarkIds":[]}],)"
                         R"("bookmarkMoves":[{"bookmarkId":"x","targetPath":["Dev"]}]})");
  const std::string prompt = user_prompt_of_only_request();
  EXPECT_EQ(prompt.rfind("Please organize the following 150 bookmarks:\n\n", 0), 0u);
  // Each bookmark's entry names its current folder.
  EXPECT_NE(prompt.find("   Current Location: Small\n"), std::string::npos);
}

TEST_F(AiProposalCommandsTest, AnalyzeLogsItsSteps) {
  configure();
  const std::string big = add("Big", std::nullopt);
  marks(151, big);
  const json args = {{"bookmarkIds", {big}}, {"locale", "en"}};

  // Separate services whose settings section lacks both `apiKey` and `modelName`; the logged error
  // names `apiKey`.
  const auto broken_dir = settings_dir_ / "broken";
  std::filesystem::create_directories(broken_dir);
  std::ofstream(broken_dir / "ai_config.json") << R"({"ai_config":{"apiUrl":"u"}})";
  auto broken_app = std::make_shared<AppContext>();
  broken_app->ai = http::make_ai_services(broken_dir, credentials_);
  ManagedState broken = full_state();
  broken.app = broken_app;
  // Runs tasks inline, so its log records land inside the capture.
  Dispatcher broken_dispatcher(broken, [](std::function<void()> t) { t(); });

  std::string logs;
  {
    testing_support::LogCapture capture;
    ai_call("ai_organize_analyze", args);
    call(broken_dispatcher, "ai_organize_analyze", args);
    // The capture is read inside the block, before its destructor restores normal logging.
    logs = capture.text();
  }
  // The good call logs each step until the limit error on 151. The broken call stops right after
  // logging the configuration error.
  EXPECT_EQ(
      logs,
      "info [AI 命令] ai_organize_analyze 被调用，传入 ID 数量: 1\n"
      "info [AI 命令] AI 配置获取成功\n"
      "info [AI 命令] 开始获取书签详情...\n"
      "info [AI 命令] 获取到 151 个实际书签用于分析\n"
      "error [AI 命令] 实际书签数量超限: 151\n"
      "info [AI 命令] ai_organize_analyze 被调用，传入 ID 数量: 1\n"
      "error [AI 命令] AI 配置获取失败: AppError { code: \"VALIDATION_ERROR\", message: \"missing field "
      "`apiKey`\" }\n");
}

TEST_F(AiProposalCommandsTest, PhaseOneAcceptsAnyNumberAndSendsTitlesAndDomains) {
  configure();
  const std::string folder = add("Lots", std::nullopt);
  // Phase 1 has no 150 limit: 160 here plus one more gives 161.
  marks(160, folder);
  const std::string bare = add("No URL", std::nullopt);
  (*db_)->with([&](store::Connection& c) {
    // The URL-less row is turned into a non-folder, so it counts as a bookmark and its domain
    // shows as `unknown`.
    return c.execute("UPDATE bookmarks SET is_folder = 0 WHERE id = ?1", {bare});
  });
  server_.push({200, FakeChatServer::completion_body(R"({"structure":[{"name":"A"}]})")});
  const Answer a = ai_call("ai_organize_phase1", {{"bookmarkIds", {folder, bare}}, {"locale", "zh-CN"}});
  EXPECT_EQ(a, (Answer{true, R"({"structure":[{"name":"A","children":[]}]})"}));
  const std::string prompt = user_prompt_of_only_request();
  // The `zh-CN` locale selects the Chinese prompt, and each bookmark is listed as `- title
  // (domain)`.
  EXPECT_EQ(prompt.rfind("请根据以下 161 个书签生成合适的文件夹分类结构：\n\n- m0 (m.example)\n", 0), 0u)
      << prompt.substr(0, 200);
  EXPECT_NE(prompt.find("- No URL (unknown)\n"), std::string::npos);
}

TEST_F(AiProposalCommandsTest, PhaseTwoSendsEvenAnEmptyBatchAndPassesErrorsThrough) {
  configure();
  const json input = {
      {"folders", {"A", "A/B"}}, {"bookmarks", json::array()}, {"batchIndex", 1}, {"totalBatches", 3}};
  // Even an empty batch sends a request, and a reply that is not JSON becomes a validation error
  // carrying the parser's message.
  server_.push({200, FakeChatServer::completion_body("no json here")});
  const Answer a = ai_call("ai_organize_phase2_batch", {{"input", input}, {"locale", "en"}});
  EXPECT_EQ(a,
            (Answer{false, err("VALIDATION_ERROR", "解析 AI 响应失败: expected ident at line 1 column 2")}));
  // `batchIndex` 1 is shown one-based as `batch 2/3`.
  EXPECT_EQ(
      user_prompt_of_only_request(),
      "This is batch 2/3.\n\n## Available Folder Paths\n\n- A\n- A/B\n\n## Bookmarks to Assign (0 items)\n\n"
      "\nPlease assign each bookmark to the most appropriate folder, output in JSON format.");

  const Answer bad_input =
      ai_call("ai_organize_phase2_batch", {{"input", {{"folders", json::array()}}}, {"locale", "en"}});
  EXPECT_EQ(bad_input.json,
            str("invalid args `input` for command `ai_organize_phase2_batch`: missing field `bookmarks`"));
}

TEST_F(AiProposalCommandsTest, TheDatabaseIsFreeWhileTheModelWorks) {
  configure();
  const std::string id = add("Vite", "https://vite.dev");
  std::promise<bool> lock_taken;
  // The observer runs while the server handles the request. Taking the database lock from another
  // thread must finish within 10s, which shows the command released the lock before calling the
  // model.
  server_.set_observer([&](const quorvelline::testing::RecordedRequest&) {
    // The command is waiting for this answer; the lock must be free meanwhile.
    auto attempt = std::async(std::launch::async, [&] { return static_cast<bool>((*db_)->lock()); });
    lock_taken.set_value(attempt.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                         attempt.get());
  });
  server_.push({200, FakeChatServer::completion_body(kProposal)});
  const Answer a = ai_call("ai_organize_analyze", {{"bookmarkIds", {id}}, {"locale", "en"}});
  EXPECT_TRUE(a.ok) << a.json;
  EXPECT_TRUE(lock_taken.get_future().get());
  // The observer captures locals by reference, so it is cleared before they go out of scope.
  server_.set_observer(nullptr);
}

TEST_F(AiProposalCommandsTest, PoisonedLockAnswersBeforeAnyRequest) {
  configure();
  auto conn = store::Connection::open_in_memory();
  ASSERT_TRUE(conn);
  auto poisoned = std::make_shared<store::DbState>(std::move(*conn));
  try {
    // Throwing inside `with` poisons the in-memory state; the exception is swallowed here.
    poisoned->with([](store::Connection&) -> Result<int> { throw std::runtime_error("inside"); });
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(poisoned->poisoned());
  ManagedState state = full_state();
  auto app = std::make_shared<AppContext>();
  app->ai = services_;
  state.app = app;
  // Replaces the suite's database with the poisoned one.
  state.db = poisoned;
  Dispatcher d(state, [](std::function<void()> t) { t(); });
  // All three commands that read bookmarks answer this error before any request reaches the
  // server.
  const Answer expected{false, err("DATABASE_ERROR", "poisoned lock: another task failed inside")};
  EXPECT_EQ(call(d, "ai_organize_analyze", {{"bookmarkIds", {"x"}}, {"locale", "en"}}), expected);
  EXPECT_EQ(call(d, "ai_organize_phase1", {{"bookmarkIds", {"x"}}, {"locale", "en"}}), expected);
  EXPECT_EQ(call(d, "get_bookmarks_brief_for_analysis", {{"bookmarkIds", {"x"}}}), expected);
  EXPECT_TRUE(server_.requests().empty());
  // Phase 2 does not touch the database.
  server_.push({200, FakeChatServer::completion_body(R"({"assignments":[]})")});
  EXPECT_EQ(call(d, "ai_organize_phase2_batch",
                 {{"input",
                   {{"folders", json::array()},
                    {"bookmarks", json::array()},
                    {"batchIndex", 0},
                    {"totalBatches", 1}}},
                  {"locale", "en"}}),
            (Answer{true, R"({"assignments":[]})"}));
}

TEST_F(AiProposalCommandsTest, BriefCommandAnswersAnArray) {
  const std::string folder = add("F", std::nullopt);
  const std::string inner = add("Inner", "http://inner.example:81/p", folder);
  // An empty id list gives an empty array.
  EXPECT_EQ(ai_call("get_bookmarks_brief_for_analysis", {{"bookmarkIds", json::array()}}),
            (Answer{true, "[]"}));
  // The folder is not listed itself, and `inner`, selected both directly and through the folder,
  // appears once. Its domain drops the port and path.
  EXPECT_EQ(ai_call("get_bookmarks_brief_for_analysis", {{"bookmarkIds", {folder, inner}}}),
            (Answer{true, R"([{"id":")" + inner + R"(","title":"Inner","domain":"inner.example"}])"}));
}

}  // namespace
}  // namespace quorvelline::commands
