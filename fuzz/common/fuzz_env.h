#pragma once

// What every fuzz target shares: a quiet, private process and a small seeded store that each input
// starts from afresh.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/net/http_transport.h"

namespace quorvelline::store {
class DbState;
}

namespace quorvelline::fuzzing {

// Logs off, HOME and the XDG folders in a fresh scratch folder, no session bus: nothing of the user's
// is read or written and no keyring is reached. Call once from LLVMFuzzerInitialize.
void prepare_process();

// The scratch folder prepare_process made (in /dev/shm when it exists, so file writes stay cheap).
const std::filesystem::path& scratch_dir();

// Fixed ids of the seeded rows, so that seeds and dictionaries can name them.
inline constexpr std::string_view kDefaultSpaceId = "00000000-0000-4000-8000-000000000001";
inline constexpr std::string_view kWorkSpaceId = "00000000-0000-4000-8000-000000000002";
inline constexpr std::string_view kFolderId = "00000000-0000-4000-8000-000000000010";
inline constexpr std::string_view kSubFolderId = "00000000-0000-4000-8000-000000000011";
inline constexpr std::string_view kBookmarkId = "00000000-0000-4000-8000-000000000020";
inline constexpr std::string_view kRootBookmarkId = "00000000-0000-4000-8000-000000000021";
inline constexpr std::string_view kWorkBookmarkId = "00000000-0000-4000-8000-000000000022";
inline constexpr std::string_view kTagId = "00000000-0000-4000-8000-000000000030";

// An encrypted in-memory store with two spaces, folders, bookmarks and tags. reset() brings every
// table back to the seeded rows, so one input cannot leave state for the next; it does the work only
// after rows changed, since most inputs write nothing and a reseed is most of an input's cost.
class SeededStore {
 public:
  SeededStore();
  ~SeededStore();
  std::shared_ptr<store::DbState> state() const { return state_; }
  void reset();

 private:
  std::shared_ptr<store::DbState> state_;
  std::int64_t changes_after_seed_ = -1;
};

// A small file the targets give the code under test and put back before each input when it changed.
class FixedFile {
 public:
  FixedFile(std::filesystem::path path, std::string content);
  const std::filesystem::path& path() const { return path_; }
  // True when the file had to be written again.
  bool restore();

 private:
  std::filesystem::path path_;
  std::string content_;
};

// A chat service that is never contacted: each call answers 200 with a chat completion whose content
// is the next of a few fixed answers (good and bad), so the answer readers behind the routes run too.
class CannedChatTransport final : public net::HttpTransport {
 public:
  net::TransportResult post_json(const net::PostRequest& request) override;
  void reset() { calls_ = 0; }

 private:
  std::size_t calls_ = 0;
};

// Aborts with the message: a broken invariant is a finding like a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

}  // namespace quorvelline::fuzzing
