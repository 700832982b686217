/*
 * Checks how the UI scheme answers requests and which files it serves, and checks the start-up
 * argument test. answer_ui_request is tested first with a small fake lookup, then against
 * builtin_ui_files() and the embedded asset list, so the window and the HTTP server stay in step.
 * The page origin is matched against the HTTP API's origin rules, and has_minimized_argument is
 * checked for exact matching.
 */
#include "app/shell/ui_assets.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/assets/embedded.h"
#include "app/http/guards.h"
#include "app/shell/navigation.h"
#include "app/shell/setup.h"

namespace quorvelline::shell {
namespace {

TEST(UiAssetsTest, AnswersByPath) {
  // The transparent std::less<> lets find() take the string_view path without building a
  // std::string.
  const std::map<std::string, std::string, std::less<>> files{{"/index.html", "<index>"},
                                                              {"/assets/app.js", "js"}};
  UiFileLookup lookup = [&](std::string_view path) -> std::optional<UiFile> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    // The content type is built from the path so the final check can confirm it is passed through
    // unchanged.
    return UiFile{"type-of-" + it->first, it->second};
  };
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  // Per these cases, an empty path, "/" and an unknown route like "/settings/ai" get the index
  // page, while unknown names under /assets/ or with an extension get a 404.
  const Case cases[] = {
      {"/index.html", 200, "<index>"},
      {"/", 200, "<index>"},
      {"", 200, "<index>"},
      {"/assets/app.js", 200, "js"},
      {"/settings/ai", 200, "<index>"},
      {"/assets/gone.js", 404, "Not Found"},
      {"/assets/chunk", 404, "Not Found"},
      {"/missing.png", 404, "Not Found"},
  };
  for (const Case& c : cases) {
    SchemeAnswer answer = answer_ui_request(lookup, c.path);
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_EQ(answer.body, c.body) << c.path;
  }
  EXPECT_EQ(answer_ui_request(lookup, "/assets/app.js").content_type, "type-of-/assets/app.js");
}

// The window gets the same files the HTTP server serves to browser tabs.
TEST(UiAssetsTest, BuiltInUiMatchesThePlainSet) {
  ASSERT_FALSE(assets::Assets::entries().empty());
  for (const assets::Asset& plain : assets::Assets::entries()) {
    // Asset entries are stored without a leading slash, so one is added to form the request path.
    SchemeAnswer answer = answer_ui_request(builtin_ui_files(), "/" + std::string(plain.path));
    EXPECT_EQ(answer.status, 200) << plain.path;
    EXPECT_EQ(answer.body, plain.bytes) << plain.path;
    EXPECT_EQ(answer.content_type, assets::content_type_for(plain.path)) << plain.path;
  }
  EXPECT_NE(answer_ui_request(builtin_ui_files(), "/").body.find("<title>Quorvelline</title>"),
            std::string::npos);
}

// The page's origin must be one the HTTP API's cross-origin rules accept.
TEST(UiAssetsTest, WindowOriginIsAllowedByTheApi) {
  EXPECT_EQ(kAppOrigin, http::kAppSchemeOrigin);
  // Both 19528 and 19530 must pass for the fixed app origin.
  EXPECT_TRUE(http::origin_allowed(kAppOrigin, 19528));
  EXPECT_TRUE(http::origin_allowed(kAppOrigin, 19530));
}

TEST(SetupTest, MinimizedArgumentMatchesOnlyTheWholeWord) {
  struct Case {
    std::vector<std::string> args;
    bool minimized;
  };
  // Every element is checked, argv[0] included, so a lone "--minimized" counts as a match.
  const Case cases[] = {
      {{"/usr/bin/quorvelline_app"}, false},
      {{"/usr/bin/quorvelline_app", "--minimized"}, true},
      {{"/usr/bin/quorvelline_app", "--other", "--minimized"}, true},
      {{"--minimized"}, true},
      {{"app", "-minimized"}, false},
      {{"app", "--Minimized"}, false},
      {{"app", "--minimized=1"}, false},
      {{"app", " --minimized"}, false},
      {{"app", "x--minimized"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(has_minimized_argument(c.args), c.minimized) << ::testing::PrintToString(c.args);
}

}  // namespace
}  // namespace quorvelline::shell
