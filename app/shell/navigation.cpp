/*
 * Decides where each navigation of the window goes, and builds the address its page returns to
 * after its process ended. decide_navigation keeps the app's own origin, the blank documents and
 * blob documents of the app origin in the window, sends http, https, mailto and tel links out
 * through is_openable_externally (which rests on scheme_of), and blocks the rest.
 * restored_page_uri splits an address into path, query and fragment and puts the marker back
 * exactly once.
 */
#include "app/shell/navigation.h"

#include <optional>
#include <string>

#include "core/text/text.h"

namespace quorvelline::shell {

namespace {

// The scheme in lower case, or nullopt when the text does not start with a valid one.
std::optional<std::string> scheme_of(std::string_view uri) {
  std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = uri.substr(0, colon);
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme.front())) return std::nullopt;
  for (char c : scheme) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return text::to_lower_ascii(scheme);
}

}  // namespace

bool is_openable_externally(std::string_view uri) {
  std::optional<std::string> scheme = scheme_of(uri);
  if (!scheme) return false;
  if (*scheme == "http" || *scheme == "https") {
    // A web link needs a host; "http:foo" is not one.
    return uri.substr(scheme->size() + 1, 2) == "//" && uri.size() > scheme->size() + 3;
  }
  return *scheme == "mailto" || *scheme == "tel";
}

bool is_app_uri(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  if (uri.size() == kAppOrigin.size()) return true;
  char next = uri[kAppOrigin.size()];
  return next == '/' || next == '?' || next == '#';
}

NavigationDecision decide_navigation(std::string_view uri) {
  if (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc") return NavigationDecision::kLoadInApp;
  constexpr std::string_view kBlobPrefix = "blob:";
  if (uri.substr(0, kBlobPrefix.size()) == kBlobPrefix && is_app_uri(uri.substr(kBlobPrefix.size()))) {
    return NavigationDecision::kLoadInApp;
  }
  if (is_openable_externally(uri)) return NavigationDecision::kOpenExternally;
  return NavigationDecision::kBlock;
}

std::string restored_page_uri(std::string_view current) {
  std::string_view base = is_app_uri(current) ? current : kStartUri;
  std::string_view fragment;
  if (std::size_t hash = base.find('#'); hash != std::string_view::npos) {
    fragment = base.substr(hash);
    base = base.substr(0, hash);
  }
  std::string_view query;
  if (std::size_t mark = base.find('?'); mark != std::string_view::npos) {
    query = base.substr(mark + 1);
    base = base.substr(0, mark);
  }
  std::string uri(base);
  if (uri.size() == kAppOrigin.size()) uri += '/';
  // A page that ended again before it read the marker keeps just the one.
  std::string kept;
  // Empty pairs, from "&&" or a trailing '&', are dropped; the loop ends once `at` passes the last
  // '&'.
  for (std::size_t at = 0; at <= query.size() && !query.empty();) {
    std::size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(at, end - at);
    std::string_view name = pair.substr(0, pair.find('='));
    if (!pair.empty() && name != kRestoredParameter) {
      kept += pair;
      kept += '&';
    }
    at = end + 1;
  }
  uri += '?';
  uri += kept;
  uri += kRestoredParameter;
  uri += "=1";
  uri += fragment;
  return uri;
}

}  // namespace quorvelline::shell
