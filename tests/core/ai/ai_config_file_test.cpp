/*
 * Tests AiConfigFileAccess, which reads and rewrites one JSON file of AI settings sections and
 * keeps the API key in a credential store. Each test gets its own temporary directory, writes raw
 * file text, then builds an accessor over that file and an in-memory store. It then checks
 * getters, setters, the exact bytes written back and the error messages. The store can be made to
 * fail reads or writes, which drives the cases where the key must stay in the file. The last test
 * interleaves saves from AiSettingsImage over the same file and store.
 */
#include "core/ai/ai_config_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/ai/settings_image.h"
#include "core/secrets/memory_credential_store.h"

namespace quorvelline::ai {
namespace {

namespace fs = std::filesystem;

class HostConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the process id and the test name, so separate tests and concurrent runs never
    // share a directory; remove_all first clears anything left by an earlier run.
    dir = fs::temp_directory_path() / ("qv-host-ai-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    // The file sits two levels below dir, so its parent directory does not exist until something
    // creates it; the first test relies on that to show reads create nothing.
    file = dir / "com.quorvelline.app" / "ai_config.json";
  }
  void TearDown() override { fs::remove_all(dir); }

  void write_file(const std::string& text) {
    fs::create_directories(file.parent_path());
    // Binary mode keeps the text byte for byte, so cases with raw bytes or carriage returns reach
    // the file unchanged.
    std::ofstream(file, std::ios::binary) << text;
  }
  // Reads back the whole file as raw bytes, so expectations can compare exact formatting,
  // including the missing trailing newline.
  std::string read_file() const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir;
  fs::path file;
  // One store is shared by every accessor made in a test, so a key moved into it by one accessor
  // is visible to the next.
  std::shared_ptr<secrets::MemoryCredentialStore> creds = std::make_shared<secrets::MemoryCredentialStore>();
  // Builds a new accessor on each call over the same file and store.
  AiConfigFileAccess host() { return AiConfigFileAccess(file, creds); }
};

// With no file, every getter returns its default record; the first setter writes only its own
// section, indented by two spaces, with no trailing newline.
TEST_F(HostConfigFile, NoFileGivesDefaultsAndTheFirstSetterCreatesIt) {
  auto h = host();
  EXPECT_EQ(h.get_ai_tags_config().value(), model::AiTagsConfig{});
  EXPECT_EQ(h.get_ai_title_config().value(), model::AiTitleConfig{});
  EXPECT_EQ(h.get_ai_folder_config().value(), model::AiFolderConfig{});
  EXPECT_EQ(h.get_ai_summary_config().value(), model::AiSummaryConfig{});
  EXPECT_EQ(h.get_ai_config().value(), AiConfig{});
  // Reading alone must not create the directory.
  EXPECT_FALSE(fs::exists(file.parent_path()));

  ASSERT_TRUE(h.set_ai_summary_config({true, "chinese"}));
  EXPECT_EQ(
      read_file(),
      "{\n  \"ai_summary_config\": {\n    \"autoGenerate\": true,\n    \"language\": \"chinese\"\n  }\n}");
}

// After any setter, sections come out in the accessor's fixed order and members in record order
// (apiUrl before apiKey), whatever order the file had; unknown keys such as "zzz" and "extra" are
// dropped.
TEST_F(HostConfigFile, WritesSectionsInItsOwnOrderWithMembersInRecordOrder) {
  // As the desktop application writes it: members sorted, sections in another order, extras.
  write_file(R"({"ai_title_config":{"autoGenerate":false,"enabled":true,"language":"english"},"zzz":1,)"
             R"("ai_config":{"apiKey":"","apiUrl":"http://h/v1","modelName":"m","extra":true}})");
  auto h = host();
  ASSERT_TRUE(h.set_ai_tags_config({true, 3, false, "system"}));
  EXPECT_EQ(read_file(),
            "{\n"
            "  \"ai_config\": {\n"
            "    \"apiUrl\": \"http://h/v1\",\n"
            "    \"apiKey\": \"\",\n"
            "    \"modelName\": \"m\"\n"
            "  },\n"
            "  \"ai_tags_config\": {\n"
            "    \"enabled\": true,\n"
            "    \"maxTags\": 3,\n"
            "    \"onlyExistingTags\": false,\n"
            "    \"language\": \"system\"\n"
            "  },\n"
            "  \"ai_title_config\": {\n"
            "    \"enabled\": true,\n"
            "    \"autoGenerate\": false,\n"
            "    \"language\": \"english\"\n"
            "  }\n"
            "}");
  // The untouched title section keeps its values, although its members were reordered on the
  // rewrite.
  EXPECT_EQ(h.get_ai_title_config()->language, "english");
}

// "{}" reads as a record with every section absent, and such a record writes back as bare "{}"
// with no indentation; a section set to null also reads as absent.
TEST_F(HostConfigFile, EmptyRecordAndEmptyObject) {
  write_file("{}");
  auto h = host();
  EXPECT_EQ(h.read_config_file().value(), AiConfigFile{});
  ASSERT_TRUE(h.write_config_file({}));
  EXPECT_EQ(read_file(), "{}");
  write_file(R"({"ai_folder_config":null})");
  EXPECT_EQ(h.read_config_file().value(), AiConfigFile{});
}

// Every case must fail with VALIDATION_ERROR, whichever section the fault is in; parse faults and
// unreadable bytes are told apart only by the message prefix.
TEST_F(HostConfigFile, FaultyFilesFailEveryGetterAndSetterAndStayAsTheyAre) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "Failed to parse config file: expected value at line 1 column 1"},
      {"[]", "Failed to parse config file: invalid length 0, expected struct AiConfigFile with 5 elements"},
      {"5", "Failed to parse config file: invalid type: integer `5`, expected struct AiConfigFile"},
      {"{} x", "Failed to parse config file: trailing characters at line 1 column 4"},
      {R"({"ai_tags_config":{"enabled":true,"maxTags":3,"onlyExistingTags":false}})",
       "Failed to parse config file: missing field `language` at line 1 column 71"},
      {R"({"ai_tags_config":{"enabled":true,"maxTags":256,"onlyExistingTags":false,"language":"x"}})",
       "Failed to parse config file: invalid value: integer `256`, expected u8"},
      {R"({"ai_tags_config":{"enabled":true,"maxTags":3.0,"onlyExistingTags":false,"language":"x"}})",
       "Failed to parse config file: invalid type: floating point `3"},
      {R"({"ai_folder_config":{"enabled":true,"language":"x"},"ai_folder_config":null})",
       "Failed to parse config file: duplicate field `ai_folder_config`"},
      {R"({"ai_config":[]})",
       "Failed to parse config file: invalid length 0, expected struct AiConfig with 3 elements"},
      {"{\"ai_config\":{\"apiUrl\":\"\xFF\"}}",
       "Failed to read config file: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_file(c.text);
    auto h = host();
    auto got = h.get_ai_folder_config();
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().code, "VALIDATION_ERROR");
    // rfind with start 0 can only match at position 0, so this checks that the message begins with
    // the expected text and ignores any position suffix.
    EXPECT_EQ(got.error().message.rfind(c.message, 0), 0u) << c.text << "\n  got: " << got.error().message;
    // The fault is in another section or in the framing, yet the service getter fails too: the
    // whole file is parsed before any section is returned.
    EXPECT_FALSE(h.get_ai_config()) << c.text;

    // A save would replace what it could not read: it is refused with the same text.
    auto saved = h.set_ai_folder_config({true, "english"});
    ASSERT_FALSE(saved) << c.text;
    EXPECT_EQ(saved.error(), got.error());
    // Neither the failed read nor the refused save changed a byte of the file.
    EXPECT_EQ(read_file(), c.text);
  }
}

TEST_F(HostConfigFile, SettersRefuseToDropSectionsTheyCannotRead) {
  // Without a keyring the key lives in the file: a save that dropped the service section would
  // lose its only copy.
  const std::string text = R"({"ai_config":{"apiUrl":"http://h/v1","apiKey":"sk-only-here","modelName":"m"},)"
                           R"("ai_folder_config":{"enabled":true}})";
  write_file(text);
  // With the store refusing writes, the key cannot leave the file, so the refusal below is the
  // only thing protecting it.
  creds->fail_writes_with("no keyring");
  auto h = host();
  auto saved = h.set_ai_tags_config({true, 3, false, "system"});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "VALIDATION_ERROR");
  // The folder section lacks language, so the file as a whole is unreadable, and the tags setter
  // is refused with the parse message rather than saving only what it could read.
  EXPECT_EQ(saved.error().message.rfind("Failed to parse config file: missing field `language`", 0), 0u)
      << saved.error().message;
  EXPECT_EQ(read_file(), text);
}

// Empty or whitespace-only text still fails the getters with an end-of-input parse error, but
// setters treat it as an empty file and write a new one holding only their section.
TEST_F(HostConfigFile, BlankFilesHoldNothingAndAreReplacedBySetters) {
  for (const std::string text : {"", " \n\t\r\n"}) {
    write_file(text);
    auto h = host();
    auto got = h.get_ai_folder_config();
    ASSERT_FALSE(got) << "still unparsable for the getters";
    EXPECT_EQ(got.error().message.rfind("Failed to parse config file: EOF while parsing a value", 0), 0u)
        << got.error().message;
    ASSERT_TRUE(h.set_ai_folder_config({true, "english"}));
    EXPECT_EQ(read_file(),
              "{\n  \"ai_folder_config\": {\n    \"enabled\": true,\n    \"language\": \"english\"\n  }\n}");
  }
}

TEST_F(HostConfigFile, SystemFailuresCarryTheirPrefixes) {
  // A directory at the file's path makes reading fail at the system level, reported under the read
  // prefix rather than the parse prefix.
  fs::create_directories(file);  // a directory where the file should be
  auto h = host();
  auto read = h.read_config_file();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message.rfind("Failed to read config file: ", 0), 0u) << read.error().message;

  fs::remove_all(dir);
  fs::create_directories(dir);
  // A regular file now stands where the config's parent directory should be, so creating that
  // directory fails with the exact system text appended to the prefix.
  std::ofstream(file.parent_path()) << "a file in the way";
  // The setter gets a default-constructed tags record; it fails before anything is written.
  auto write = h.set_ai_tags_config({});
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().message, "Failed to create config dir: Not a directory");
}

// Reading the service section with a key in the file moves the key into the store and rewrites the
// file without it; the tags section survives that rewrite.
TEST_F(HostConfigFile, LegacyKeyMovesIntoTheStoreAndStaysInUse) {
  write_file(R"({"ai_config":{"apiUrl":"http://h/v1","apiKey":"sk-legacy","modelName":"m"},)"
             R"("ai_tags_config":{"enabled":true,"maxTags":5,"onlyExistingTags":true,"language":"x"}})");
  auto h = host();
  auto config = h.get_ai_config();
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->api_key, "sk-legacy");
  EXPECT_EQ(creds->get_key().value(), "sk-legacy");
  // The key text appears nowhere in the rewritten file.
  EXPECT_EQ(read_file().find("sk-legacy"), std::string::npos);
  EXPECT_EQ(h.get_ai_tags_config()->max_tags, 5);
  // The file no longer holds the key, so this value can only come from the store.
  EXPECT_EQ(h.get_ai_config()->api_key, "sk-legacy");  // now from the store
}

// When the store refuses the key, the getter returns it from the file and leaves the file
// untouched.
TEST_F(HostConfigFile, KeyStaysInTheFileWhenTheStoreRefusesIt) {
  const std::string text = R"({"ai_config":{"apiUrl":"http://h/v1","apiKey":"sk-legacy","modelName":"m"}})";
  write_file(text);
  creds->fail_writes_with("refused");
  auto h = host();
  EXPECT_EQ(h.get_ai_config()->api_key, "sk-legacy");
  EXPECT_EQ(read_file(), text);

  // Rewriting another section must not lose the only copy of the key.
  ASSERT_TRUE(h.set_ai_summary_config({true, "english"}));
  EXPECT_NE(read_file().find(R"("apiKey": "sk-legacy")"), std::string::npos) << read_file();
  EXPECT_EQ(h.get_ai_config()->api_key, "sk-legacy");

  // Once the store takes the key, the next rewrite leaves the file without it.
  creds->fail_writes_with("");
  // This rewrite is the one that moves the key: the file loses it while the getter still returns
  // it, now from the store.
  ASSERT_TRUE(h.set_ai_summary_config({false, "english"}));
  EXPECT_EQ(read_file().find("sk-legacy"), std::string::npos) << read_file();
  EXPECT_EQ(h.get_ai_config()->api_key, "sk-legacy");
}

// A store that fails reads yields an empty key and an unconfigured record, not a getter error.
TEST_F(HostConfigFile, StoreThatRefusesToGiveTheKeyMeansNoKey) {
  ASSERT_TRUE(creds->set_key("sk-stored"));
  auto h = host();
  EXPECT_EQ(h.get_ai_config()->api_key, "sk-stored");
  creds->fail_reads_with("locked");
  auto config = h.get_ai_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->api_key, "");
  EXPECT_FALSE(config->is_configured());
}

// The accessor's summary section, saved between two saves made through AiSettingsImage on the same
// file, must still be there after the second one.
TEST_F(HostConfigFile, HostSectionWrittenBetweenTwoDesktopSavesSurvives) {
  AiSettingsImage desktop(file, creds);
  ASSERT_TRUE(save_section(desktop, kAiTitleConfigSection,
                           {{"autoGenerate", false}, {"enabled", true}, {"language", "system"}}));
  auto h = host();
  ASSERT_TRUE(h.set_ai_summary_config({true, "english"}));
  ASSERT_TRUE(set_config(desktop, AiConfig{"http://h/v1", "sk-d", "m"}));

  auto seen = h.read_config_file();
  ASSERT_TRUE(seen) << seen.error().message;
  ASSERT_TRUE(seen->ai_summary_config);
  EXPECT_EQ(seen->ai_summary_config->language, "english");
  ASSERT_TRUE(seen->ai_title_config);
  ASSERT_TRUE(seen->ai_config);
  // The service section is in the file with an empty apiKey, because set_config put the key into
  // the shared store.
  EXPECT_EQ(seen->ai_config->api_key, "");
  // The accessor finds the key that AiSettingsImage stored, through the shared store.
  EXPECT_EQ(h.get_ai_config()->api_key, "sk-d");
}

}  // namespace
}  // namespace quorvelline::ai
