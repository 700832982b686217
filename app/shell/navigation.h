#pragma once

#include <string>
#include <string_view>

namespace quorvelline::shell {

// The window's own pages come from this scheme and host; their origin is quorvelline://localhost.
inline constexpr std::string_view kAppScheme = "quorvelline";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "quorvelline://localhost";
// The root, not /index.html: the UI routes by path and shows the bookmarks at "/" only.
inline constexpr std::string_view kStartUri = "quorvelline://localhost/";

// http, https, mailto and tel (scheme in any letter case): the only links handed to the default browser.
bool is_openable_externally(std::string_view uri);

// True for URIs of the application's own origin.
bool is_app_uri(std::string_view uri);

enum class NavigationDecision {
  kLoadInApp,       // the app's own pages and the blank documents the page makes itself
  kOpenExternally,  // a link for the default browser; the window stays where it is
  kBlock,           // anything else (file:, javascript:, unknown schemes)
};

// The window never leaves its own origin.
NavigationDecision decide_navigation(std::string_view uri);

// Marks the page the window loads again after its content process ended, so that the page can tell
// the user that their last action may not have been carried out. The page takes it out of its address.
inline constexpr std::string_view kRestoredParameter = "page_restored";

// Where the window goes when its page comes back after its process ended: the app page it was on
// (the start page when it was on none), with the marker in its query.
std::string restored_page_uri(std::string_view current);

}  // namespace quorvelline::shell
