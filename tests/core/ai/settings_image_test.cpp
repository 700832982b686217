/*
 * Tests the settings image: a JSON file of named sections, loaded into memory once and saved one
 * section at a time, with the AI service's API key kept in a credential store instead of the file.
 * The fixture gives each test its own temp directory, named by process id and test name. It also
 * provides an in-memory credential store whose reads and writes can be made to fail. get_config,
 * set_config and save_section all act on an AiSettingsImage. A save merges the section into the
 * file's current contents and writes the file atomically, after which the image matches the file.
 * The last tests check the AiConfig JSON forms and the raw file helpers.
 */
#include "core/ai/settings_image.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/ai/config_file.h"
#include "core/secrets/memory_credential_store.h"

namespace quorvelline::ai {
namespace {

namespace fs = std::filesystem;

class SettingsImage : public ::testing::Test {
 protected:
  // Removes anything left by an earlier run of the same test, so each test starts without the
  // file.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qv-ai-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    // The file sits one directory below dir, so tests can check that the data directory is or is
    // not created.
    file = dir / "data" / "ai_config.json";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Creates the data directory first, since many tests start with neither the directory nor the
  // file.
  void write_file(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  std::string read_file() const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  nlohmann::json file_json() const { return nlohmann::json::parse(read_file()); }
  // Each call makes a new image over the same path and the same store, so a test can act as a
  // second reader of the file.
  AiSettingsImage make_image() { return AiSettingsImage(file, creds); }

  fs::path dir;
  fs::path file;
  // Shared by every image the fixture makes, so a key moved into it by one image is seen by the
  // next.
  std::shared_ptr<secrets::MemoryCredentialStore> creds = std::make_shared<secrets::MemoryCredentialStore>();
};

// The keys are not in sorted order, so the saved text shows that the writer sorts them.
const nlohmann::json kTags = {
    {"enabled", true}, {"maxTags", 3}, {"onlyExistingTags", false}, {"language", "system"}};

// A missing file yields empty sections and the default AiConfig, which is not configured. Reading
// must not create the data directory.
TEST_F(SettingsImage, NoFileGivesDefaultsAndCreatesNothing) {
  auto image = make_image();
  EXPECT_FALSE(image.get(kAiTagsConfigSection));
  auto config = get_config(image);
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(*config, AiConfig{});
  EXPECT_EQ(config->api_url, "https://api.openai.com/v1");
  EXPECT_EQ(config->model_name, "gpt-4o-mini");
  EXPECT_FALSE(config->is_configured());
  EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(SettingsImage, SaveWritesSortedPrettyPrivateFileAtomically) {
  auto image = make_image();
  ASSERT_TRUE(save_section(image, kAiTagsConfigSection, kTags));

  EXPECT_EQ(read_file(),
            "{\n"
            "  \"ai_tags_config\": {\n"
            "    \"enabled\": true,\n"
            "    \"language\": \"system\",\n"
            "    \"maxTags\": 3,\n"
            "    \"onlyExistingTags\": false\n"
            "  }\n"
            "}");
  // The file gets mode 0600 and its directory 0700. A listing of exactly one entry shows that no
  // temporary file is left behind by the atomic write.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);
  EXPECT_EQ(image.get(kAiTagsConfigSection), kTags);
}

// The image keeps what it first read even after the file changes on disk. A save merges into the
// file's current contents, so sections written elsewhere, including unknown ones such as other,
// survive.
TEST_F(SettingsImage, ImageIsLoadedOnceButSavesKeepSectionsAnotherProgramWrote) {
  write_file(R"({"ai_folder_config":{"enabled":false,"language":"system"}})");
  auto image = make_image();
  ASSERT_TRUE(image.get(kAiFolderConfigSection));

  // The native host rewrites the file meanwhile.
  write_file(R"({"ai_folder_config":{"enabled":true,"language":"english"},"ai_summary_config":)"
             R"({"autoGenerate":true,"language":"chinese"},"other":[1,null]})");
  EXPECT_EQ(image.get(kAiFolderConfigSection)->at("enabled"), false);

  ASSERT_TRUE(save_section(image, kAiTagsConfigSection, kTags));
  const auto saved = file_json();
  EXPECT_EQ(saved["ai_folder_config"]["language"], "english");
  EXPECT_EQ(saved["ai_summary_config"]["autoGenerate"], true);
  EXPECT_EQ(saved["other"], nlohmann::json::parse("[1,null]"));
  EXPECT_EQ(saved["ai_tags_config"], kTags);
  // After a save the image is what the file holds.
  EXPECT_EQ(image.get(kAiFolderConfigSection)->at("language"), "english");
}

TEST_F(SettingsImage, UnreadableFilesCountAsEmptyButOnlyBlankOnesAreReplaced) {
  // Empty and whitespace-only files read as empty, and a save replaces them with just the new
  // section.
  for (const std::string text : {"", " \n"}) {
    fs::remove_all(dir);
    write_file(text);
    auto image = make_image();
    EXPECT_FALSE(image.get(kAiTagsConfigSection));
    ASSERT_TRUE(save_section(image, kAiTitleConfigSection, {{"enabled", true}}));
    EXPECT_EQ(file_json(), (nlohmann::json{{"ai_title_config", {{"enabled", true}}}}));
  }
  // A file cut short may still hold the service settings and a key the keyring refused: a save
  // over it would lose them, so it is refused and the file left for the user to mend.
  for (const std::string text :
       {"not json", "[]", "null", "\"text\"", R"({"ai_config":{"apiKey":"sk-only-here","apiUrl":"h")"}) {
    // Invalid JSON, a non-object top level and a cut-off object all read as empty, and get_config
    // still succeeds. The save fails with the store message naming the file, leaves the bytes
    // untouched and keeps the section in memory.
    fs::remove_all(dir);
    write_file(text);
    auto image = make_image();
    EXPECT_FALSE(image.get(kAiTagsConfigSection)) << text;
    ASSERT_TRUE(get_config(image)) << text;
    auto saved = save_section(image, kAiTitleConfigSection, {{"enabled", true}});
    ASSERT_FALSE(saved) << text;
    EXPECT_EQ(saved.error().code, "VALIDATION_ERROR");
    EXPECT_EQ(saved.error().message.rfind("Failed to save store: ", 0), 0u) << saved.error().message;
    EXPECT_NE(saved.error().message.find("ai_config.json"), std::string::npos) << saved.error().message;
    EXPECT_EQ(read_file(), text);
    EXPECT_EQ(image.get(kAiTitleConfigSection), (nlohmann::json{{"enabled", true}}))
        << "kept for a later save";
  }
}

TEST_F(SettingsImage, FailedSaveKeepsTheSectionForLaterReadsAndSaves) {
  // A regular file where the data directory should be: every save fails, even as root.
  fs::create_directories(dir);
  std::ofstream(file.parent_path()) << "in the way";
  auto image = make_image();

  // The failed save still leaves kTags in the image, so the next successful save writes it
  // together with the new folder section.
  auto saved = save_section(image, kAiTagsConfigSection, kTags);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "VALIDATION_ERROR");
  EXPECT_EQ(saved.error().message.rfind("Failed to save store: ", 0), 0u) << saved.error().message;
  EXPECT_EQ(image.get(kAiTagsConfigSection), kTags);

  // Removing the blocking file lets the next save create the directory.
  fs::remove(file.parent_path());
  ASSERT_TRUE(save_section(image, kAiFolderConfigSection, {{"enabled", true}, {"language", "x"}}));
  const auto written = file_json();
  EXPECT_EQ(written["ai_tags_config"], kTags);
  EXPECT_EQ(written["ai_folder_config"]["language"], "x");
}

// Reading a config whose key sits in the file moves the key into the store. The file is rewritten
// with apiKey emptied, while unknown members such as x and other sections are kept.
TEST_F(SettingsImage, KeyFoundInTheFileMovesIntoTheCredentialStore) {
  write_file(R"({"ai_config":{"apiKey":"sk-legacy","apiUrl":"http://h/v1","modelName":"m","x":1},)"
             R"("ai_tags_config":{"enabled":true}})");
  auto image = make_image();

  auto config = get_config(image);
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->api_key, "sk-legacy");
  EXPECT_EQ(config->api_url, "http://h/v1");
  EXPECT_EQ(creds->get_key().value(), "sk-legacy");
  const auto written = file_json();
  EXPECT_EQ(written["ai_config"]["apiKey"], "");
  EXPECT_EQ(written["ai_config"]["x"], 1);
  EXPECT_EQ(written["ai_tags_config"]["enabled"], true);
  EXPECT_EQ(read_file().find("sk-legacy"), std::string::npos);

  // A second reader finds the empty member and takes the key from the store.
  AiSettingsImage again(file, creds);
  EXPECT_EQ(get_config(again)->api_key, "sk-legacy");
}

// When the store refuses the write, get_config still returns the key from the file and leaves the
// file byte for byte. A message mentioning the credential store is logged, without the key.
TEST_F(SettingsImage, KeyStaysInTheFileWhenTheCredentialStoreRefusesIt) {
  const std::string text = R"({"ai_config":{"apiKey":"sk-legacy","apiUrl":"http://h/v1","modelName":"m"}})";
  write_file(text);
  creds->fail_writes_with("No credential store is available");
  std::ostringstream log;
  auto logger =
      std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  // The previous logger is restored right after get_config, so the assertions and later tests log
  // as before.
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(logger);
  auto image = make_image();

  auto config = get_config(image);
  spdlog::set_default_logger(previous);

  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->api_key, "sk-legacy");
  EXPECT_EQ(read_file(), text);
  EXPECT_NE(log.str().find("credential store"), std::string::npos);
  EXPECT_EQ(log.str().find("sk-legacy"), std::string::npos);
}

// The trailing slash in the posted URL is stored unchanged. The file holds an empty apiKey while
// the key itself goes to the store.
TEST_F(SettingsImage, SetConfigKeepsTheKeyOutOfTheFile) {
  auto image = make_image();
  AiConfig posted{"https://llm.example/v1/", "sk-new", "model-x"};
  ASSERT_TRUE(set_config(image, posted));

  EXPECT_EQ(creds->get_key().value(), "sk-new");
  EXPECT_EQ(read_file(),
            "{\n  \"ai_config\": {\n    \"apiKey\": \"\",\n    \"apiUrl\": \"https://llm.example/v1/\",\n"
            "    \"modelName\": \"model-x\"\n  }\n}");
  EXPECT_EQ(get_config(image).value(), posted);

  // Setting an empty key clears the store, so get_key succeeds with no value.
  posted.api_key = "";
  ASSERT_TRUE(set_config(image, posted));
  EXPECT_FALSE(creds->get_key().value());
  EXPECT_EQ(get_config(image)->api_key, "");
}

// A refused store write fails set_config with the store's own message and creates no file. A
// failing store read fails get_config the same way.
TEST_F(SettingsImage, CredentialStoreFailuresAreReported) {
  auto image = make_image();
  creds->fail_writes_with("No credential store is available");
  auto set = set_config(image, AiConfig{"u", "k", "m"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message, "No credential store is available");
  EXPECT_FALSE(fs::exists(file));

  creds->fail_reads_with("Credential store error: locked");
  auto got = get_config(image);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "Credential store error: locked");
}

TEST_F(SettingsImage, UnreadableAiConfigSectionFailsWithTheReadersMessage) {
  struct Case {
    std::string section;
    std::string message;
  };
  // Each ill-formed ai_config section fails get_config with VALIDATION_ERROR and the reader's
  // exact message. The cases cover a missing member, wrong top-level types, wrong member types,
  // and arrays that are too short or too long.
  const Case cases[] = {
      {R"({"apiUrl":"u","apiKey":""})", "missing field `modelName`"},
      {"null", "invalid type: null, expected struct AiConfig"},
      {R"("text")", "invalid type: string \"text\", expected struct AiConfig"},
      {"7", "invalid type: integer `7`, expected struct AiConfig"},
      {R"({"apiUrl":1.5,"apiKey":"","modelName":"m"})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"apiKey":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["u","k"])", "invalid length 2, expected struct AiConfig with 3 elements"},
      {R"(["u","k","m","x"])", "invalid length 4, expected fewer elements in array"},
      {R"(["u",{},"m"])", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    write_file(R"({"ai_config":)" + c.section + "}");
    auto image = make_image();
    auto got = get_config(image);
    ASSERT_FALSE(got) << c.section;
    EXPECT_EQ(got.error().code, "VALIDATION_ERROR");
    EXPECT_EQ(got.error().message, c.message) << c.section;
  }
}

// to_value yields a json whose dump sorts the keys, while to_json_text keeps declaration order.
// read_ai_config accepts both the three-element array form and an object in any member order,
// ignoring unknown members.
TEST(AiConfigJson, ValueFormIsSortedAndRecordFormIsInDeclarationOrder) {
  const AiConfig c{"u", "k", "m"};
  EXPECT_EQ(to_value(c).dump(), R"({"apiKey":"k","apiUrl":"u","modelName":"m"})");
  EXPECT_EQ(to_json_text(c), R"({"apiUrl":"u","apiKey":"k","modelName":"m"})");
  EXPECT_EQ(read_ai_config(nlohmann::json::parse(R"(["u","k","m"])")).value(), c);
  EXPECT_EQ(
      read_ai_config(nlohmann::json::parse(R"({"modelName":"m","apiKey":"k","apiUrl":"u","z":0})")).value(),
      c);
}

// read_text_file succeeds with no value for a missing file or a missing parent directory. It fails
// for a path that names a directory.
TEST(ConfigFile, ReadTellsAbsentFromUnreadable) {
  const auto dir = fs::temp_directory_path() / ("qv-cf-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_FALSE(read_text_file(dir / "missing.json").value());
  EXPECT_FALSE(read_text_file(dir / "no" / "such" / "dir.json").value());
  EXPECT_FALSE(read_text_file(dir));  // a directory exists but is no file
  ASSERT_TRUE(write_file_atomically(dir / "f.json", "{}"));
  EXPECT_EQ(read_text_file(dir / "f.json").value(), "{}");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvelline::ai
