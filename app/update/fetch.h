#pragma once

// The desktop side's few outgoing requests (update feed, update download, analytics), on libcurl
// with connect and total timeouts. Blocking: run them off the window's thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quorvelline::update {

struct FetchOptions {
  std::string subject = "request";  // what is fetched, as failure texts name it ("download")
  bool https_only = true;           // otherwise http and https
  std::string ca_file;              // empty: the system's certificate authorities
  std::chrono::milliseconds connect_timeout{15'000};
  std::chrono::milliseconds total_timeout{30'000};
  std::uint64_t max_bytes = 1u << 20;
  std::vector<std::string> headers;  // "Name: value"
  // Downloads: slower than this many bytes a second for stall_time counts as stalled and ends.
  std::uint32_t stall_bytes_per_second = 1024;
  std::chrono::seconds stall_time{30};
  // Downloads: asked now and then (also while no byte comes); true ends the transfer.
  std::function<bool()> cancelled;
};

struct FetchedText {
  long status = 0;
  std::string body;
};

tl::expected<FetchedText, std::string> fetch_text(const std::string& url, const FetchOptions& options);

tl::expected<FetchedText, std::string> post_json(const std::string& url, const std::string& body,
                                                 const FetchOptions& options);

struct DownloadCallbacks {
  // Once, before the first byte: the announced length, when the server gave one.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
  // Now and then while the transfer runs, also while nothing arrives.
  std::function<void()> tick;
};

// Writes a 200 answer's body into file (created, 0600); any other status is an error, whose body is
// not read.
tl::expected<std::uint64_t, std::string> download_file(const std::string& url,
                                                       const std::filesystem::path& file,
                                                       const FetchOptions& options,
                                                       const DownloadCallbacks& callbacks);

// "404 Not Found"-style text of a status.
std::string status_text(long status);

// Why an answer with this status (not 200) is not what was asked for, in words:
// "The server answered 404 Not Found; it has no <subject> at this address".
std::string refusal_text(std::string_view subject, long status);

}  // namespace quorvelline::update
