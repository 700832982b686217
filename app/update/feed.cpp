/*
 * Turns the update feed's JSON text into a FeedRelease. parse_feed reads the top-level "version",
 * "notes" and "pub_date", then looks up the given platform under "platforms" and fills the
 * download only when that entry exists. The helpers return an error text naming the key whenever a
 * value has the wrong type, and parsing stops at the first bad field. current_platform picks the
 * platform key from the compiler's target macros.
 */
#include "app/update/feed.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/reader.h"

namespace quorvelline::update {

namespace {

// Returns a pointer into the object so that callers can tell a missing key (nullptr) from one that
// is present with a null value.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A text member that may be missing or null.
tl::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object,
                                                                    std::string_view key) {
  const nlohmann::json* v = member(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return tl::unexpected(fmt::format("The update feed's \"{}\" is not a text", key));
  return std::optional<std::string>(v->get<std::string>());
}

// A non-string and an empty string both count as missing. `where` is appended to the error: " for
// linux-x86_64" gives "The update feed has no \"url\" for linux-x86_64".
tl::expected<std::string, std::string> required_text(const nlohmann::json& object, std::string_view key,
                                                     std::string_view where) {
  const nlohmann::json* v = member(object, key);
  if (v == nullptr || !v->is_string() || v->get_ref<const std::string&>().empty()) {
    return tl::unexpected(fmt::format("The update feed has no \"{}\"{}", key, where));
  }
  return v->get<std::string>();
}

}  // namespace

// Chosen at compile time. Any other target gets "linux-unknown", which finds a download only if
// the feed has an entry under that key.
std::string_view current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

tl::expected<FeedRelease, std::string> parse_feed(std::string_view json_text, std::string_view platform) {
  auto doc = json::parse_value(json_text);
  if (!doc || !doc->is_object()) return tl::unexpected(std::string("The update feed is not a JSON object"));
  FeedRelease release;
  auto version = required_text(*doc, "version", "");
  if (!version) return tl::unexpected(version.error());
  release.version = std::move(*version);
  auto notes = optional_text(*doc, "notes");
  if (!notes) return tl::unexpected(notes.error());
  release.notes = std::move(*notes);
  auto date = optional_text(*doc, "pub_date");
  if (!date) return tl::unexpected(date.error());
  release.date = std::move(*date);

  const nlohmann::json* platforms = member(*doc, "platforms");
  const nlohmann::json* mine =
      platforms != nullptr && platforms->is_object() ? member(*platforms, platform) : nullptr;
  // A feed with no "platforms", a "platforms" that is not an object, or no entry for this platform
  // is still a valid release, just with no download.
  if (mine == nullptr) return release;
  if (!mine->is_object())
    return tl::unexpected(fmt::format("The update feed's \"{}\" is not an object", platform));
  const std::string where = fmt::format(" for {}", platform);
  auto url = required_text(*mine, "url", where);
  if (!url) return tl::unexpected(url.error());
  auto signature = required_text(*mine, "signature", where);
  if (!signature) return tl::unexpected(signature.error());
  release.download = FeedDownload{std::move(*url), std::move(*signature)};
  return release;
}

}  // namespace quorvelline::update
