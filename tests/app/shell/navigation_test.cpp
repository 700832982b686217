/*
 * Table-driven tests pin two navigation rules of the shell. The first is which URIs the window
 * loads itself, hands to the system, or refuses. The second is what address a page loaded again
 * gets, so that it keeps its route and carries exactly one page_restored marker.
 */
#include "app/shell/navigation.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvelline::shell {
namespace {

TEST(NavigationTest, DecidesByOriginAndScheme) {
  struct Case {
    std::string uri;
    NavigationDecision decision;
  };
  using D = NavigationDecision;
  const Case cases[] = {
      {"quorvelline://localhost/index.html", D::kLoadInApp},
      {"quorvelline://localhost", D::kLoadInApp},
      {"quorvelline://localhost/settings?tab=ai#top", D::kLoadInApp},
      {"quorvelline://localhost#x", D::kLoadInApp},
      {"about:blank", D::kLoadInApp},
      {"blob:quorvelline://localhost/5d1f", D::kLoadInApp},
      // Another host or a look-alike prefix is a foreign origin.
      {"quorvelline://localhost.evil.com/", D::kBlock},
      {"quorvelline://localhost:8080/", D::kBlock},
      {"quorvelline://other/index.html", D::kBlock},
      {"https://example.com/page", D::kOpenExternally},
      {"HTTP://example.com", D::kOpenExternally},
      {"http://127.0.0.1:19528/", D::kOpenExternally},
      {"mailto:someone@example.com", D::kOpenExternally},
      {"tel:+4912345", D::kOpenExternally},
      {"http:example", D::kBlock},
      {"https://", D::kBlock},
      {"file:///etc/passwd", D::kBlock},
      {"javascript:alert(1)", D::kBlock},
      {"data:text/html,hi", D::kBlock},
      {"blob:https://example.com/5d1f", D::kBlock},
      {"ftp://example.com", D::kBlock},
      {"", D::kBlock},
      {"not a uri", D::kBlock},
  };
  // Streaming the URI makes a failing row name itself.
  for (const Case& c : cases) EXPECT_EQ(decide_navigation(c.uri), c.decision) << c.uri;
}

TEST(NavigationTest, APageLoadedAgainKeepsItsPlaceAndCarriesOneMarker) {
  struct Case {
    std::string current;
    std::string again;
  };
  // The marker goes after any existing query and before the fragment. An old marker is removed and
  // then appended once at the end, and empty pairs are dropped, so "?page_restored=1&x=2&" becomes
  // "?x=2&page_restored=1". Any address outside the app's origin falls back to the start page.
  const Case cases[] = {
      {"quorvelline://localhost/", "quorvelline://localhost/?page_restored=1"},
      {"quorvelline://localhost", "quorvelline://localhost/?page_restored=1"},
      {"quorvelline://localhost/settings/backup", "quorvelline://localhost/settings/backup?page_restored=1"},
      {"quorvelline://localhost/settings/help?topic=ai#top",
       "quorvelline://localhost/settings/help?topic=ai&page_restored=1#top"},
      // The page ended again before it took the marker out.
      {"quorvelline://localhost/?page_restored=1", "quorvelline://localhost/?page_restored=1"},
      {"quorvelline://localhost/ai?page_restored=1&x=2&", "quorvelline://localhost/ai?x=2&page_restored=1"},
      // No page of the app yet: the start page.
      {"", "quorvelline://localhost/?page_restored=1"},
      {"about:blank", "quorvelline://localhost/?page_restored=1"},
      {"quorvelline://localhost.evil.com/x", "quorvelline://localhost/?page_restored=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(restored_page_uri(c.current), c.again) << c.current;
}

}  // namespace
}  // namespace quorvelline::shell
