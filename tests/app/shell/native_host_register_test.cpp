/*
 * Tests the registration of the native messaging host: the manifest's JSON text, the choice of
 * extension id from build settings and environment variables, finding the host binary beside the
 * executable, writing one manifest per browser under a configuration home, and logging the
 * outcomes. RegisterTest gives each test a private mkdtemp folder, which serves as both the
 * install or build tree and the configuration home that ManifestTarget points at. PrintTo lets
 * gtest print ManifestOutcome values in failure messages. The log tests send logging to a string
 * stream and reinstall the default logging afterwards.
 */
#include "app/shell/native_host_register.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "core/log/logging.h"

namespace quorvelline::shell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProdName = "com.quorvelline.native_host";
constexpr const char* kDevName = "com.quorvelline.native_host.dev";
// 32 letters, all in a-p, which is the id format the warning text describes.
constexpr const char* kId = "abcdefghijklmnopabcdefghijklmnop";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Declared in quorvelline::shell rather than in the anonymous namespace, so gtest finds it by
// argument-dependent lookup for ManifestOutcome. An outcome without an error prints as "written".
void PrintTo(const ManifestOutcome& o, std::ostream* os) {
  *os << o.file << ": " << o.error.value_or("written");
}

namespace {

void touch(const fs::path& p) {
  // Creates any missing parent folders first, so tests can lay out deep trees with one call per
  // file.
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
}

TEST(ManifestJsonTest, SortedPrettyAndOnlyWhatJsonRequiresEscaped) {
  // Keys come out sorted, with two-space indentation and no trailing newline. Quotes and
  // backslashes in the path are escaped, while é and slashes are left literal.
  EXPECT_EQ(manifest_json(kProdName, "/opt/a \"q\" b\\c/é/quorvelline_native_host", kId),
            "{\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"\n"
            "  ],\n"
            "  \"description\": \"Quorvelline Native Host for Chrome Extension\",\n"
            "  \"name\": \"com.quorvelline.native_host\",\n"
            "  \"path\": \"/opt/a \\\"q\\\" b\\\\c/é/quorvelline_native_host\",\n"
            "  \"type\": \"stdio\"\n"
            "}");
}

TEST(ExtensionIdTest, BuildSettingsWithCheckedEnvironmentOverrides) {
  // What the variable holds, and whether it is taken (else the build setting is, with a warning).
  const std::vector<std::pair<std::string, bool>> cases = {
      {kId, true},
      {"pponmlkjihgfedcbapponmlkjihgfedcba", false},  // 34 letters
      {std::string(kId) + " ", false},
      {" " + std::string(kId), false},
      {std::string(kId) + "\n", false},
      {"abcdefghijklmnopabcdefghijklmnoq", false},  // q is no id letter
      {"ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", false},
      {"abcdefghijklmnopabcdefghijklmno", false},  // 31 letters
      {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/", false},
  };
  // In each mode, unsetting the variable gives the build setting, which must itself be a valid id,
  // and an empty value counts as unset. Of the case values, only an exact 32-letter lowercase a-p
  // string is taken. Surrounding whitespace, a wrong length, a q, uppercase and a full origin are
  // all refused with a warning.
  for (bool dev : {false, true}) {
    const char* variable = dev ? "QUORVELLINE_DEV_EXTENSION_ID" : "QUORVELLINE_EXTENSION_ID";
    ::unsetenv(variable);
    const std::string setting = extension_id(dev);
    EXPECT_TRUE(is_extension_id(setting)) << setting;
    ::setenv(variable, "", 1);
    EXPECT_EQ(extension_id(dev), setting) << "an empty value is no override";
    for (const auto& [value, taken] : cases) {
      SCOPED_TRACE(variable + (" = \"" + value + "\""));
      std::ostringstream lines;
      // The capture is installed before setenv and the call, so the warning that call may log ends
      // up in lines.
      log::init_logging_with(log::Level::info, "info",
                             std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
      ::setenv(variable, value.c_str(), 1);
      const std::string id = extension_id(dev);
      // Reinstalls the default logging before lines is read and goes out of scope at the end of
      // this iteration.
      log::init_logging(log::Level::info);
      EXPECT_EQ(id, taken ? value : setting);
      const bool warned =
          lines.str().find(std::string("warning quorvelline_app_lib::native_host_register] ") + variable +
                           " is not an extension id (32 letters a-p): ") != std::string::npos;
      EXPECT_EQ(warned, !taken) << lines.str();
    }
    ::unsetenv(variable);
  }
  // Production and development modes must have different default ids.
  EXPECT_NE(extension_id(false), extension_id(true));
}

// A private tree (mkdtemp: 0700, ours) holding an install or a build tree, and a configuration home.
class RegisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-manifest-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and returns nullptr on failure.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }

  // The configuration home lives inside root_, and the mode selects the host name that matches the
  // mode's file names.
  ManifestTarget target(const fs::path& exe, bool is_dev) {
    return {.exe_path = exe,
            .config_home = root_ / "config",
            .is_dev = is_dev,
            .native_host_name = is_dev ? kDevName : kProdName,
            .extension_id = kId};
  }

  fs::path manifest(const std::string& browser, const std::string& name) const {
    // Manifests go to config/<browser>/NativeMessagingHosts/<name>.json.
    return root_ / "config" / browser / "NativeMessagingHosts" / (name + ".json");
  }

  fs::path root_;
};

TEST_F(RegisterTest, HostBesideTheExecutableGoesIntoBothBrowsersInEitherMode) {
  const fs::path exe = root_ / "opt/quorvelline/quorvelline_app";
  const fs::path host = root_ / "opt/quorvelline/quorvelline_native_host";
  touch(exe);
  touch(host);

  // An older manifest with other content is replaced whole.
  fs::create_directories(manifest("google-chrome", kProdName).parent_path());
  // The old file is far longer than the new manifest, so an update that only overwrote the start
  // of it would leave old bytes behind.
  std::ofstream(manifest("google-chrome", kProdName)) << std::string(4000, ' ') << "{\"path\":\"/old\"}\n";

  auto prod = register_native_host(target(exe, false));
  ASSERT_TRUE(prod) << prod.error();
  // Outcomes come in a fixed order, the google-chrome folder first and then the chromium folder,
  // and none of them carries an error.
  EXPECT_EQ(*prod, (std::vector<ManifestOutcome>{{manifest("google-chrome", kProdName)},
                                                 {manifest("chromium", kProdName)}}));
  const std::string prod_text = manifest_json(kProdName, host.string(), kId);
  for (const auto& done : *prod) EXPECT_EQ(read_file(done.file), prod_text) << done.file;

  auto dev = register_native_host(target(exe, true));
  ASSERT_TRUE(dev) << dev.error();
  EXPECT_EQ(*dev, (std::vector<ManifestOutcome>{{manifest("google-chrome", kDevName)},
                                                {manifest("chromium", kDevName)}}));
  for (const auto& done : *dev) EXPECT_EQ(read_file(done.file), manifest_json(kDevName, host.string(), kId));
  // The development files have names of their own, so registering in development mode leaves the
  // production manifests untouched.
  for (const auto& done : *prod) EXPECT_EQ(read_file(done.file), prod_text) << "the production file stays";

  // Nothing but the manifests is left in the directories (no temporary files).
  std::size_t entries = 0;
  for (auto& e : fs::recursive_directory_iterator(root_ / "config")) entries += e.is_regular_file();
  // Two production manifests and two development ones; any leftover temporary file would raise the
  // count.
  EXPECT_EQ(entries, 4u);
}

// Only the folder of the executable counts: a host anywhere else (another build tree of the checkout,
// a folder nearby) could belong to another build or another user.
TEST_F(RegisterTest, NoHostBesideTheExecutableWritesNothing) {
  struct Case {
    const char* name;
    fs::path exe;
    std::vector<fs::path> elsewhere;
  };
  const Case cases[] = {
      {"no host anywhere", root_ / "opt/quorvelline/quorvelline_app", {}},
      {"hosts in the checkout's build trees",
       root_ / "build/debug/app/shell/quorvelline_app",
       {root_ / "CMakePresets.json", root_ / "build/debug/host/quorvelline_native_host",
        root_ / "build/release/bin/quorvelline_native_host"}},
      {"host in the parent folder", root_ / "a/bin/quorvelline_app", {root_ / "a/quorvelline_native_host"}},
  };
  // root_ is not cleared between iterations, so later cases also have the hosts touched by earlier
  // ones in place, and must still find none beside their executable.
  for (bool is_dev : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (is_dev ? " (development)" : ""));
      touch(c.exe);
      for (const fs::path& p : c.elsewhere) touch(p);
      ASSERT_EQ(locate_native_host(c.exe).error(), "找不到 Native Host 二进制文件");
      auto written = register_native_host(target(c.exe, is_dev));
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), "找不到 Native Host 二进制文件");
      // A failed lookup happens before anything is written, so the configuration folder is never
      // created.
      EXPECT_FALSE(fs::exists(root_ / "config"));
    }
  }
}

TEST_F(RegisterTest, FailuresCarryTheirTexts) {
  const fs::path exe = root_ / "app/quorvelline_app";
  touch(exe);
  touch(root_ / "app/quorvelline_native_host");

  ManifestTarget no_home = target(exe, false);
  // Without a configuration home the whole registration fails, with a single error.
  no_home.config_home.reset();
  EXPECT_EQ(register_native_host(no_home).error(), "获取 home 目录失败");

  ManifestTarget blocked = target(exe, false);
  // A file where the configuration folder belongs fails each browser separately. The result is
  // still a success value, holding one error per manifest.
  std::ofstream(root_ / "config") << "a file where a directory belongs";
  const std::string not_a_dir = "创建 manifest 目录失败: Not a directory (os error 20)";
  EXPECT_EQ(register_native_host(blocked),
            (std::vector<ManifestOutcome>{{manifest("google-chrome", kProdName), not_a_dir},
                                          {manifest("chromium", kProdName), not_a_dir}}));
  // Removed so that the later cases can create the configuration folder.
  fs::remove(root_ / "config");

  // A byte that is not valid UTF-8 in the folder name makes the host path unusable in the
  // manifest.
  const fs::path odd = root_ / "bad\xff" / "quorvelline_app";
  touch(odd);
  touch(odd.parent_path() / "quorvelline_native_host");
  EXPECT_EQ(register_native_host(target(odd, false)).error(), "Native Host 路径包含非法字符");

  // A bare file name has no parent folder, so there is no folder in which to look for the host.
  EXPECT_EQ(locate_native_host("quorvelline_app").error(), "无法获取执行文件目录");
}

TEST_F(RegisterTest, EachBrowsersManifestIsWrittenWhateverBefallsTheOther) {
  const fs::path exe = root_ / "app/quorvelline_app";
  touch(exe);
  touch(root_ / "app/quorvelline_native_host");
  const std::string text = manifest_json(kProdName, (root_ / "app/quorvelline_native_host").string(), kId);
  struct Case {
    const char* name;
    std::string blocked_browser;
    bool blocks_file;  // a directory where the manifest belongs, else a file where its folder belongs
    std::string error;
  };
  const Case cases[] = {
      {"chromium folder is a file", "chromium", false,
       "创建 manifest 目录失败: Not a directory (os error 20)"},
      {"chrome folder is a file", "google-chrome", false,
       "创建 manifest 目录失败: Not a directory (os error 20)"},
      {"chromium manifest is a directory", "chromium", true, "写入 manifest 文件失败: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty configuration home, so each one blocks only one browser.
    fs::remove_all(root_ / "config");
    const fs::path blocked = manifest(c.blocked_browser, kProdName);
    if (c.blocks_file) {
      // A non-empty directory sits exactly where the manifest file belongs.
      fs::create_directories(blocked / "inside");
    } else {
      // Creates the browser folder and then writes a file named NativeMessagingHosts in it, so
      // that folder cannot be created.
      fs::create_directories(blocked.parent_path().parent_path());
      std::ofstream(blocked.parent_path()) << "in the way";
    }
    auto outcome = register_native_host(target(exe, false));
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->size(), 2u);
    for (const auto& done : *outcome) {
      if (done.file == blocked) {
        ASSERT_TRUE(done.error);
        // Only the error's prefix is checked (rfind at 0), because the rest of the text may vary.
        EXPECT_EQ(done.error->rfind(c.error, 0), 0u) << *done.error;
      } else {
        EXPECT_EQ(done.error, std::nullopt) << done.file;
        // The other browser's manifest is written in full whatever happened to the blocked one.
        EXPECT_EQ(read_file(done.file), text) << done.file;
      }
    }
  }
}

TEST(RegisterLogTest, OneLinePerBrowserAndOneForAFailureOfBoth) {
  std::ostringstream lines;
  log::init_logging_with(log::Level::info, "info", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
  // One success and one failed file: the success is logged at info level with its quoted path, and
  // the failure as a warning with its error and, in parentheses, its path.
  log_registration(
      std::vector<ManifestOutcome>{{"/c/chrome.json"}, {"/c/chromium.json", "写入 manifest 文件失败: x"}});
  // A failure of the whole registration gives a single warning, with no file path.
  log_registration(tl::unexpected(std::string("获取 home 目录失败")));
  log::init_logging(log::Level::info);
  const std::string text = lines.str();
  EXPECT_NE(
      text.find("info quorvelline_app_lib::native_host_register] Native Host 已注册: \"/c/chrome.json\""),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("warning quorvelline_app_lib::native_host_register] Native Host 注册失败: "
                      "写入 manifest 文件失败: x (\"/c/chromium.json\")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Native Host 注册失败: 获取 home 目录失败\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvelline::shell
