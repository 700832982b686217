#pragma once

// The update feed: one JSON document naming the newest version, e.g.
//   {"version": "2.0.0", "notes": "...", "pub_date": "2025-06-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../quorvelline-2.0.0.tar.gz",
//                                   "signature": "<base64 of the minisign signature file>"}}}

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvelline::update {

struct FeedDownload {
  std::string url;
  std::string signature;
};

struct FeedRelease {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::optional<FeedDownload> download;  // this platform's, when the feed has one
};

// "linux-x86_64" on this build's machine kind.
std::string_view current_platform();

// The release and this platform's download; an error text for a document that is not such a feed.
tl::expected<FeedRelease, std::string> parse_feed(std::string_view json_text, std::string_view platform);

}  // namespace quorvelline::update
