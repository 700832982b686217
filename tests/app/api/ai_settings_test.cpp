/*
 * Tests the AI settings routes over HTTP: each of five sections has a GET and a POST path backed
 * by one JSON settings file, while the service key is held in a credential store instead. The
 * kSections table drives the generic tests. It pairs each path with its member name in the file,
 * the defaults GET answers when that member is absent, a posted body, and how that body looks once
 * stored. Each test prepares the file or the fixture's in-memory credential store and then calls
 * start() before any request. The remaining tests cover unreadable stored sections, unknown
 * members, rewrites by another writer, failed saves, refused credential writes and what reaches
 * the log.
 */
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include "core/log/logging.h"
#include "tests/app/api/ai_api_fixture.h"

namespace quorvelline::testing {
namespace {

// The message string is left open so that a message can be appended; tests compare response
// prefixes against it when the rest of the message cannot be predicted.
constexpr char kValidationJson[] = R"({"code":"VALIDATION_ERROR","message":")";

// Builds the whole validation error body for a message, e.g. "keyring locked" gives
// {"code":"VALIDATION_ERROR","message":"keyring locked"}. The message goes in without JSON
// escaping, so it suits only messages without quotes or backslashes.
std::string validation(std::string_view message) { return kValidationJson + std::string(message) + "\"}"; }

// One settings section as the generic tests see it: its route, its member name in the settings
// file and three bodies.
struct Section {
  const char* path;
  const char* key;
  const char* defaults;  // the answer when the file has no such section
  // Because every member differs, a GET that still answered defaults or a member that was dropped
  // shows up as a mismatch.
  const char* posted;    // a body that differs from the defaults in every member
  // Compared after parsing and dumping, which sorts members, so the order written here only needs
  // to hold the same content.
  const char* stored;    // how the posted body stands in the file (members sorted)
};

// The posted bodies also probe edges: maxTags 255 is the largest value accepted (256 is refused
// below), the summary language is non-ASCII and the folder language is empty, and all are stored
// and echoed as given. Only ai_config differs between posted and stored, its apiKey kept empty in
// the file.
const Section kSections[] = {
    {"/api/ai/title/config", "ai_title_config",
     R"({"enabled":false,"autoGenerate":false,"language":"system"})",
     R"({"enabled":true,"autoGenerate":true,"language":"english"})",
     R"({"autoGenerate":true,"enabled":true,"language":"english"})"},
    {"/api/ai/tags/config", "ai_tags_config",
     R"({"enabled":false,"maxTags":3,"onlyExistingTags":false,"language":"system"})",
     R"({"enabled":true,"maxTags":255,"onlyExistingTags":true,"language":"chinese"})",
     R"({"enabled":true,"language":"chinese","maxTags":255,"onlyExistingTags":true})"},
    {"/api/ai/summary/config", "ai_summary_config", R"({"autoGenerate":false,"language":"system"})",
     R"({"autoGenerate":true,"language":"日本語"})", R"({"autoGenerate":true,"language":"日本語"})"},
    {"/api/ai/folder/config", "ai_folder_config", R"({"enabled":false,"language":"system"})",
     R"({"enabled":true,"language":""})", R"({"enabled":true,"language":""})"},
    {"/api/ai/config", "ai_config",
     R"({"apiUrl":"https://api.openai.com/v1","apiKey":"","modelName":"gpt-4o-mini"})",
     R"({"apiUrl":"http://127.0.0.1:9/v1/","apiKey":"sk-posted","modelName":"local"})",
     R"({"apiKey":"","apiUrl":"http://127.0.0.1:9/v1/","modelName":"local"})"},
};

using AiSettingsRoutes = AiApiFixture;

// Each GET must match the defaults as exact text, member order included. No GET creates the
// settings file or writes to the credential store.
TEST_F(AiSettingsRoutes, WithoutAFileEveryGetAnswersTheDefaultsAndCreatesNothing) {
  start();
  for (const auto& s : kSections) {
    auto res = get(s.path);
    EXPECT_EQ(res.status, 200) << s.path;
    EXPECT_EQ(res.header("content-type"), "application/json") << s.path;
    EXPECT_EQ(res.body, s.defaults) << s.path;
  }
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(memory_credentials_->write_count(), 0);
}

// Sections accumulate in one file across the loop; each POST echoes its body, and the following
// GET answers the saved values rather than the defaults.
TEST_F(AiSettingsRoutes, PostEchoesTheBodyAndGetAnswersItFromTheFile) {
  start();
  for (const auto& s : kSections) {
    auto posted = post(s.path, s.posted);
    EXPECT_EQ(posted.status, 200) << s.path;
    EXPECT_EQ(posted.body, s.posted) << s.path;
    EXPECT_EQ(get(s.path).body, s.posted) << s.path;
    // Both sides go through nlohmann::json and dump, so only content is compared, not the member
    // order on disk.
    EXPECT_EQ(settings_json()[s.key].dump(), nlohmann::json::parse(s.stored).dump()) << s.path;
  }
  // Pretty with two-space indentation, sorted members, no final line feed, owner-only.
  const std::string text = read_settings_file();
  // The folder section, posted last, shows the two-space layout with its members nested four
  // spaces deep.
  EXPECT_NE(text.find("\n  \"ai_folder_config\": {\n    \"enabled\": true,\n    \"language\": \"\"\n  }"),
            std::string::npos)
      << text;
  EXPECT_NE(text.back(), '\n');
  // Only the permission bits are checked: 0600 is read and write for the owner and nothing for
  // group or others.
  struct stat st {};
  ASSERT_EQ(::stat(settings_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

// With no file beforehand, the first save writes exactly one section; maxTags 0 and a one-letter
// language are accepted. The exact text shows sorted members, two-space indentation and no
// trailing line feed.
TEST_F(AiSettingsRoutes, FirstPostCreatesTheFileWithThatOneSection) {
  start();
  ASSERT_EQ(
      post("/api/ai/tags/config", R"({"enabled":false,"maxTags":0,"onlyExistingTags":false,"language":"x"})")
          .status,
      200);
  EXPECT_EQ(
      read_settings_file(),
      "{\n  \"ai_tags_config\": {\n    \"enabled\": false,\n    \"language\": \"x\",\n    \"maxTags\": 0,\n"
      "    \"onlyExistingTags\": false\n  }\n}");
}

// Each stored section is read on its own. A missing member, a null section, a wrong member type or
// a missing apiKey makes only that section's GET answer 400 with the reader's message. ai_config
// lacking apiKey fails even though the key is otherwise kept in the credential store.
TEST_F(AiSettingsRoutes, StoredSectionsThatDoNotReadAreReportedByGet) {
  write_settings_file(R"({"ai_tags_config":{"enabled":true,"maxTags":2,"onlyExistingTags":false},
                          "ai_folder_config":null,
                          "ai_title_config":{"enabled":true,"autoGenerate":false,"language":7},
                          "ai_config":{"apiUrl":"u","modelName":"m"}})");
  start();
  struct Case {
    const char* path;
    std::string body;
  } cases[] = {
      {"/api/ai/tags/config", validation("missing field `language`")},
      {"/api/ai/folder/config", validation("invalid type: null, expected struct AiFolderConfig")},
      {"/api/ai/title/config", validation("invalid type: integer `7`, expected a string")},
      {"/api/ai/config", validation("missing field `apiKey`")},
  };
  for (const auto& c : cases) {
    auto res = get(c.path);
    EXPECT_EQ(res.status, 400) << c.path;
    EXPECT_EQ(res.body, c.body) << c.path;
  }
  // The summary section is absent: the defaults, untouched by its neighbours' faults.
  EXPECT_EQ(get("/api/ai/summary/config").body, R"({"autoGenerate":false,"language":"system"})");
}

// Reading skips a member the section does not know (foo), and GET leaves it out. Saving another
// section leaves both foo and the unrelated top-level other_tool untouched. Saving the tags
// section replaces that section whole, so foo goes while other_tool stays.
TEST_F(AiSettingsRoutes, UnknownMembersAreIgnoredOnReadAndDroppedWhenTheirSectionIsReplaced) {
  write_settings_file(
      R"({"ai_tags_config":{"enabled":true,"maxTags":5,"onlyExistingTags":false,"language":"system","foo":1},
          "other_tool":{"x":true}})");
  start();
  EXPECT_EQ(get("/api/ai/tags/config").body,
            R"({"enabled":true,"maxTags":5,"onlyExistingTags":false,"language":"system"})");

  ASSERT_EQ(post("/api/ai/folder/config", R"({"enabled":true,"language":"system"})").status, 200);
  EXPECT_EQ(settings_json()["ai_tags_config"]["foo"], 1);
  EXPECT_EQ(settings_json()["other_tool"]["x"], true);

  ASSERT_EQ(post("/api/ai/tags/config",
                 R"({"enabled":true,"maxTags":5,"onlyExistingTags":false,"language":"system"})")
                .status,
            200);
  EXPECT_FALSE(settings_json()["ai_tags_config"].contains("foo"));
  EXPECT_EQ(settings_json()["other_tool"]["x"], true);
}

// The second save must merge into the file as it now stands, not into what the first save wrote.
// The summary section added by the other writer survives, the folder section it changed takes the
// posted body, and the title section from the first save stays.
TEST_F(AiSettingsRoutes, ASectionTheHostWritesBetweenTwoSavesSurvivesTheSecondSave) {
  start();
  ASSERT_EQ(
      post("/api/ai/title/config", R"({"enabled":true,"autoGenerate":false,"language":"system"})").status,
      200);

  // The native host rewrites the file on its own, adding a section and changing another.
  auto on_disk = settings_json();
  on_disk["ai_summary_config"] = {{"autoGenerate", true}, {"language", "english"}};
  on_disk["ai_folder_config"] = {{"enabled", true}, {"language", "chinese"}};
  write_settings_file(on_disk.dump(2));

  ASSERT_EQ(post("/api/ai/folder/config", R"({"enabled":false,"language":"system"})").status, 200);
  const auto after = settings_json();
  EXPECT_EQ(after["ai_summary_config"], on_disk["ai_summary_config"]);
  EXPECT_EQ(after["ai_folder_config"], nlohmann::json::parse(R"({"enabled":false,"language":"system"})"));
  EXPECT_EQ(after["ai_title_config"]["enabled"], true);
}

// A file that is not JSON reads as empty, so GET answers the defaults. A save is refused with 400
// rather than replacing the file, and the file text is left byte for byte.
TEST_F(AiSettingsRoutes, AFileThatDoesNotParseReadsAsEmptyAndIsNotWrittenOver) {
  write_settings_file("{ not json");
  start();
  EXPECT_EQ(get("/api/ai/folder/config").body, R"({"enabled":false,"language":"system"})");
  EXPECT_EQ(read_settings_file(), "{ not json");
  const auto saved = post("/api/ai/folder/config", R"({"enabled":true,"language":"system"})");
  EXPECT_EQ(saved.status, 400);
  EXPECT_NE(saved.body.find("Failed to save store: "), std::string::npos) << saved.body;
  EXPECT_EQ(read_settings_file(), "{ not json");
}

// Bodies are checked before anything is stored. 256 is outside the u8 range of maxTags and a
// missing member gives 422, both with the parser's position. An empty body is not JSON at all and
// gives 400. Neither the file nor the credential store is written.
TEST_F(AiSettingsRoutes, BodiesThatDoNotReadAreRefusedAndNothingIsWritten) {
  start();
  struct Case {
    const char* path;
    const char* body;
    int status;
    const char* text;
  } cases[] = {
      {"/api/ai/tags/config",
       R"({"enabled":true,"maxTags":256,"onlyExistingTags":false,"language":"system"})", 422,
       "Failed to deserialize the JSON body into the target type: maxTags: invalid value: integer `256`, "
       "expected u8 "
       "at line 1 column 29"},
      {"/api/ai/title/config", R"({"enabled":true,"language":"system"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `autoGenerate` at line 1 "
       "column 36"},
      {"/api/ai/config", R"({"apiUrl":"u","apiKey":"sk-x"})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `modelName` at line 1 column "
       "30"},
      {"/api/ai/folder/config", "", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto res = post(c.path, c.body);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(res.body, c.text) << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(memory_credentials_->write_count(), 0);
}

// POST and GET both answer the real key, while the file keeps apiKey empty and the key exists only
// in the credential store.
TEST_F(AiSettingsRoutes, TheServiceKeyLivesInTheCredentialStoreAndNeverInTheFile) {
  start();
  auto posted = post("/api/ai/config", R"({"apiUrl":"http://h/v1","apiKey":"sk-secret","modelName":"m"})");
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(posted.body, R"({"apiUrl":"http://h/v1","apiKey":"sk-secret","modelName":"m"})");
  EXPECT_EQ(settings_json()["ai_config"]["apiKey"], "");
  EXPECT_EQ(read_settings_file().find("sk-secret"), std::string::npos);
  EXPECT_EQ(memory_credentials_->get_key().value(), "sk-secret");
  EXPECT_EQ(get("/api/ai/config").body, posted.body);

  // An empty key empties the entry, and GET answers it empty.
  ASSERT_EQ(post("/api/ai/config", R"({"apiUrl":"http://h/v1","apiKey":"","modelName":"m"})").status, 200);
  // After an empty key is posted, the stored value reads as absent rather than as an empty string.
  EXPECT_FALSE(memory_credentials_->get_key().value());
  EXPECT_EQ(get("/api/ai/config").body, R"({"apiUrl":"http://h/v1","apiKey":"","modelName":"m"})");
}

// A key found in the file is moved into the credential store and blanked in the file on the first
// request to any route. GET then answers it from the store.
TEST_F(AiSettingsRoutes, AKeyLeftInAnOldFileMovesIntoTheCredentialStoreAtFirstUse) {
  write_settings_file(R"({"ai_config":{"apiUrl":"http://h/v1","apiKey":"sk-old","modelName":"m"}})");
  start();
  // The first use of the image in this run may be any route, not only /ai/config.
  EXPECT_EQ(get("/api/ai/tags/config").status, 200);
  EXPECT_EQ(memory_credentials_->get_key().value(), "sk-old");
  EXPECT_EQ(settings_json()["ai_config"]["apiKey"], "");
  EXPECT_EQ(get("/api/ai/config").body, R"({"apiUrl":"http://h/v1","apiKey":"sk-old","modelName":"m"})");
}

// A refused credential write fails the whole save with 400 and the store's own message, so no file
// is written at all. A refused read likewise makes GET answer 400.
TEST_F(AiSettingsRoutes, ACredentialStoreThatRefusesKeepsTheKeyOutOfTheFile) {
  memory_credentials_->fail_writes_with("keyring locked");
  start();
  auto res = post("/api/ai/config", R"({"apiUrl":"http://h/v1","apiKey":"sk-secret","modelName":"m"})");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.body, validation("keyring locked"));
  EXPECT_FALSE(std::filesystem::exists(settings_file()));

  memory_credentials_->fail_reads_with("keyring gone");
  res = get("/api/ai/config");
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.body, validation("keyring gone"));
}

TEST_F(AiSettingsRoutes, AFailedSaveIsReportedAndTheImageKeepsTheNewSection) {
  // A data directory under a regular file can never be created, whoever runs the test.
  std::ofstream(dir_ / "plain-file") << "x";
  // The save fails because its directory cannot be made. The posted section still stays in the
  // server's in-memory image, so the following GET answers the new values.
  data_dir_ = dir_ / "plain-file" / "data";
  start();
  auto res = post("/api/ai/summary/config", R"({"autoGenerate":true,"language":"english"})");
  EXPECT_EQ(res.status, 400);
  const std::string prefix = std::string(kValidationJson) + "Failed to save store: ";
  EXPECT_EQ(res.body.substr(0, prefix.size()), prefix) << res.body;
  EXPECT_EQ(get("/api/ai/summary/config").body, R"({"autoGenerate":true,"language":"english"})");
}

// A default-constructed AppHandle gives the routes no AI services, so every GET and POST of every
// section answers 400 with the open-store prefix.
TEST_F(AiSettingsRoutes, WithoutAiServicesEveryRouteSaysTheStoreCannotBeOpened) {
  start_with(std::make_shared<http::AppHandle>());
  const std::string prefix = std::string(kValidationJson) + "Failed to open store: ";
  for (const auto& s : kSections) {
    for (auto res : {get(s.path), post(s.path, s.posted)}) {
      EXPECT_EQ(res.status, 400) << s.path;
      EXPECT_EQ(res.body.substr(0, prefix.size()), prefix) << s.path << " " << res.body;
    }
  }
}

// All log output, trace level included, is captured in a string for the whole run, so both the
// project logger and spdlog's default logger point at the same sink.
TEST_F(AiSettingsRoutes, NothingLoggedCarriesTheKey) {
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  log::init_logging_with(log::Level::trace, "trace", sink);
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>("", sink);
  capture->set_level(spdlog::level::trace);
  spdlog::set_default_logger(capture);

  // A key in an old file whose move fails is the one path that logs; then the key's ordinary life.
  write_settings_file(R"({"ai_config":{"apiUrl":"http://h/v1","apiKey":"sk-logged-never","modelName":"m"}})");
  memory_credentials_->fail_writes_with("keyring locked");
  start();
  EXPECT_EQ(get("/api/ai/config").status, 200);
  // An empty message clears the write failure, so the POST below reaches the store and answers
  // 200.
  memory_credentials_->fail_writes_with("");
  EXPECT_EQ(
      post("/api/ai/config", R"({"apiUrl":"http://h/v1","apiKey":"sk-logged-never","modelName":"m"})").status,
      200);
  EXPECT_EQ(get("/api/ai/config").status, 200);

  // The previous logger and the info level are restored before the checks, so later tests log as
  // before whatever the outcome.
  spdlog::set_default_logger(previous);
  log::init_logging(log::Level::info);
  // The failed move must be in the log, which shows the capture worked, while the key itself must
  // appear nowhere in it.
  EXPECT_NE(captured.str().find("keyring locked"), std::string::npos) << "the failed move was not logged";
  EXPECT_EQ(captured.str().find("sk-logged-never"), std::string::npos) << captured.str();
}

}  // namespace
}  // namespace quorvelline::testing
