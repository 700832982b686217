// QUORVELLINE_LOG=debug on the real app: a developer looking into a fault sees the HTTP requests with
// their status, the page's calls, and the steps of backups, restores and imports, and never the API
// token, the AI key or the database passphrase.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/shell/app_process.h"

namespace quorvelline::testing {
namespace {

using nlohmann::json;

// The test searches every captured output of both runs for this key and the passphrase below, so
// any copy of either in the logs fails the test.
constexpr const char* kAiKey = "sk-debug-log-test-0123456789abcdef";
constexpr const char* kPassphrase = "debug_log_test_passphrase_29";

// The page's calls as the UI makes them; `settings` holds the paths the test chose.
constexpr const char* kProbe = R"(<!doctype html><html><head><title>probe</title></head><body><script>
const d = window.__QUORVELLINE_DESKTOP__;
const report = (name, props) => d.invoke('analytics.track_event', { name, props: props || {} });
(async () => {
  try {
    const settings = await (await fetch('settings.json', { cache: 'no-store' })).json();
    const token = await d.invoke('get_api_token', {});
    const spaces = await fetch('http://127.0.0.1:19528/api/spaces', { headers: { 'X-API-Token': token } });
    const space = await d.invoke('get_default_space', {});
    await d.invoke('set_ai_config', { config: { apiUrl: 'https://127.0.0.1:9/v1', apiKey: settings.key, modelName: 'm' } })
      .catch(() => {});
    await d.invoke('set_backup_config', { config: { enabled: false, backupDir: settings.backups, intervalHours: 24,
                                                    maxBackups: 1, lastBackupAt: null } });
    await d.invoke('create_backup_now', {});
    // Backups are named by the second; the second one replaces the first (one is kept).
    await new Promise((r) => setTimeout(r, 1100));
    const kept = await d.invoke('create_backup_now', {});
    await d.invoke('import_bookmarks_from_file', { filePath: settings.file, options: { targetFolderId: null },
                                                   spaceId: space.id });
    await d.invoke('restore_from_backup', { backupPath: kept.backupPath });
    await d.invoke('no_such_command', {}).catch(() => {});
    await report('done', { spaces: spaces.status });
  } catch (e) { await report('probe_failed', { error: String((e && e.message) || e) }); }
})();
</script></body></html>)";

// The fixture serves the probe page in place of the UI. The page drives the app's commands through
// the desktop bridge and ends by reporting "done" or "probe_failed" as an analytics event, which
// the test reads back from the data directory.
class DebugLogE2eTest : public AppProcessTest {
 protected:
  // Everything is written and set before the app starts, because the app reads these files and
  // variables at start. settings.json hands the page the AI key and the paths under root_, which
  // the page cannot know itself.
  void SetUp() override {
    AppProcessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path ui = root_ / "ui";
    fs::create_directories(ui);
    std::ofstream(ui / "index.html") << kProbe;
    std::ofstream(ui / "settings.json") << json({{"key", kAiKey},
                                                 {"backups", (root_ / "backups").string()},
                                                 {"file", (root_ / "bookmarks.html").string()}})
                                               .dump();
    // One H3 folder holding two links, which is what the expected "Read 2 bookmarks and 1 folders"
    // and "Imported 2 bookmarks and 1 folders" lines count.
    std::ofstream(root_ / "bookmarks.html")
        << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>Reading</H3>\n<DL><p>\n"
           "<DT><A HREF=\"https://example.com/a\">A</A>\n<DT><A HREF=\"https://example.com/b\">B</A>\n"
           "</DL><p>\n</DL><p>\n";
    ::setenv("QUORVELLINE_TEST_UI_DIR", ui.c_str(), 1);
    ::setenv("QUORVELLINE_LOG", "debug", 1);
    ::setenv("QUORVELLINE_DB_PASSPHRASE", kPassphrase, 1);
  }
  // The variables are cleared so that a later test in the same process does not start the app with
  // debug logging or this passphrase.
  void TearDown() override {
    for (const char* v : {"QUORVELLINE_TEST_UI_DIR", "QUORVELLINE_LOG", "QUORVELLINE_DB_PASSPHRASE"}) {
      ::unsetenv(v);
    }
    AppProcessTest::TearDown();
  }

  // Matches the compact JSON form "name":"<name>", with no space after the colon, anywhere in
  // analytics.jsonl.
  bool reported(const std::string& name) const {
    return read_file(data_dir() / "analytics.jsonl").find("\"name\":\"" + name + "\"") != std::string::npos;
  }
};

TEST_F(DebugLogE2eTest, DebugLinesTellWhatHappenedAndHoldNoSecret) {
  ChildProcess& app = start_app();
  // Waiting also ends when the app exits, so a crashed app fails here at once, with its stderr
  // printed, instead of waiting out the full bound.
  ASSERT_TRUE(wait_until([&] { return reported("done") || reported("probe_failed") || !app.running(); }))
      << app.err();
  // A failed probe's event carries the page's error message, so the whole analytics file is
  // printed.
  ASSERT_FALSE(reported("probe_failed")) << read_file(data_dir() / "analytics.jsonl");
  // The index page for browser tabs carries the token.
  HttpAnswer page = http_get(19528, "/");
  // The token is cut from the served index page, so the test checks the logs against the value the
  // app really uses.
  const std::string marker = "window.__QUORVELLINE_API_TOKEN__ = \"";
  const std::size_t at = page.body.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The 64 characters after the marker are taken as the token.
  const std::string token = page.body.substr(at + marker.size(), 64);
  // Waits until this request's log line is in stderr, so that `first` holds it once the app has
  // stopped.
  ASSERT_TRUE(wait_until([&] { return app.err().find("GET / -> 200") != std::string::npos; })) << app.err();
  app.stop();

  // The restore the page asked for runs at the next start.
  ChildProcess& next = start_app();
  // The second run performs the restore scheduled by the first. The test waits for the scheduler's
  // line on stdout, or for the app to exit.
  ASSERT_TRUE(wait_until([&] { return next.out_has("Backup scheduler started\n") || !next.running(); }))
      << next.err();
  next.stop();

  const std::string first = app.err();
  const std::string second = next.err();
  // Each entry is a fragment of a line. Ones ending in "(", "after " or "in " leave out the
  // timings and counts that change from run to run.
  for (const std::string& line :
       {std::string("GET /api/spaces -> 200 ("), std::string("GET / -> 200 ("),
        std::string("Page call get_api_token answered after "), std::string("Page call set_ai_config "),
        std::string("Page call no_such_command refused after "),
        "Backing up the database into " + (root_ / "backups").string() + "/",
        "Backup written: " + (root_ / "backups").string() + "/",
        "Removed the backup " + (root_ / "backups").string(),
        "Importing " + (root_ / "bookmarks.html").string() + " (",
        std::string("Read 2 bookmarks and 1 folders in "),
        std::string("Imported 2 bookmarks and 1 folders (0 skipped, 0 oversize skipped, 0 trimmed) in "),
        std::string(" bookmarks) scheduled for the next start")}) {
    EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
  }
  // These restore lines are looked for only in the second run's stderr, because the restore runs
  // at that start.
  for (const std::string& line :
       {std::string("A restore of " + (root_ / "backups").string() + "/"),
        std::string("Kept the database as it was in "),
        "The backup's copy is in place of " + (data_dir() / "quorvelline.db").string()}) {
    EXPECT_NE(second.find(line), std::string::npos) << line << "\n" << second;
  }
  // The token, AI key and passphrase must appear in neither stderr nor stdout of either run.
  for (const std::string& secret : {token, std::string(kAiKey), std::string(kPassphrase)}) {
    for (const std::string& text : {first, second, app.out(), next.out()}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
  }
}

}  // namespace
}  // namespace quorvelline::testing
