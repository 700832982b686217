/*
 * Checks the autostart entry: the exact file text written for an executable path, where that file
 * goes given XDG_CONFIG_HOME and HOME, and the enable, check and disable cycle on a temporary
 * folder, including an error when a parent folder cannot be created.
 */
#include "app/shell/autostart.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace quorvelline::shell {
namespace {

namespace fs = std::filesystem;

// Each case pairs a path with the exact Exec line expected; characters special inside the quoted
// value come out escaped, so the single backslash in the fifth path becomes four in the file text.
TEST(AutostartEntry, ExecQuotesThePathAndPassesMinimized) {
  struct Case {
    const char* executable;
    const char* exec;
  } cases[] = {
      {"/opt/quorvelline/quorvelline_app", R"(Exec="/opt/quorvelline/quorvelline_app" --minimized)"},
      {"/home/a b/app", R"(Exec="/home/a b/app" --minimized)"},
      {"/tmp/say \"hi\"/app", R"(Exec="/tmp/say \\"hi\\"/app" --minimized)"},
      {"/tmp/$HOME/`x`/app", R"(Exec="/tmp/\\$HOME/\\`x\\`/app" --minimized)"},
      {"/tmp/back\\slash/app", R"(Exec="/tmp/back\\\\slash/app" --minimized)"},
      // A lone % would start a field code ("%f" a file the launcher passes); tabs and line breaks are
      // written out in the value.
      {"/tmp/100%f/app", R"(Exec="/tmp/100%%f/app" --minimized)"},
      {"/tmp/a\tb\nc\rd/app", R"(Exec="/tmp/a\tb\nc\rd/app" --minimized)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    // The whole entry is compared, so a change to any other key fails every case, not only the
    // Exec line.
    EXPECT_EQ(autostart_entry_text(c.executable),
              std::string("[Desktop Entry]\nType=Application\nName=Quorvelline\n") + c.exec +
                  "\nX-GNOME-Autostart-enabled=true\n");
  }
}

TEST(AutostartEntry, LivesInTheUsersAutostartFolder) {
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because a later setenv may leave the pointer from getenv invalid.
  const std::string saved = old_config ? old_config : "";
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(autostart_entry_path("com.quorvelline.app"),
            fs::path("/cfg/autostart/com.quorvelline.app.desktop"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as XDG says
  const char* home = std::getenv("HOME");
  // With the relative value ignored, the path falls back to HOME plus .config.
  EXPECT_EQ(autostart_entry_path("com.quorvelline.app.dev"),
            fs::path(home ? home : "") / ".config/autostart/com.quorvelline.app.dev.desktop");
  // Puts back the caller's XDG_CONFIG_HOME, or removes it, so later tests see the environment they
  // started with.
  if (old_config) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(AutostartEntry, EnableWritesTheEntryAndDisableRemovesIt) {
  char dir_template[] = "/tmp/qv_autostart_XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const fs::path root = dir_template;
  const fs::path entry = root / "autostart/com.quorvelline.app.desktop";

  EXPECT_FALSE(is_autostart_enabled(entry));
  EXPECT_EQ(disable_autostart(entry), std::nullopt);  // nothing to remove is no failure
  ASSERT_EQ(enable_autostart(entry, "/opt/q/quorvelline_app"), std::nullopt);
  EXPECT_TRUE(is_autostart_enabled(entry));
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), autostart_entry_text("/opt/q/quorvelline_app"));
  // A second enable on an existing entry also succeeds.
  ASSERT_EQ(enable_autostart(entry, "/opt/q/quorvelline_app"), std::nullopt);  // again: same file
  EXPECT_EQ(disable_autostart(entry), std::nullopt);
  EXPECT_FALSE(is_autostart_enabled(entry));

  // A folder that cannot be created is reported, not ignored.
  std::ofstream(root / "file") << "x";
  // Creating the autostart folder fails because its parent is a regular file.
  EXPECT_NE(enable_autostart(root / "file/autostart/x.desktop", "/opt/q/app"), std::nullopt);
  fs::remove_all(root);
}

}  // namespace
}  // namespace quorvelline::shell
