#pragma once

// The update-feed plugin of the desktop side: checks the signed feed for a newer version, downloads
// its artifact with progress, checks the signature and installs it over the running program's tree.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "app/update/install.h"
#include "app/update/minisign.h"

namespace quorvelline::update {

class DownloadFolder;

struct UpdaterSettings {
  std::string endpoint;    // the feed's https address; empty: no feed, nothing newer is ever found
  std::string public_key;  // base64 of the minisign public-key file
  std::string ca_file;     // tests: a certificate authority besides the system's
  std::string current_version;
  std::string platform;                // "linux-x86_64"
  std::filesystem::path executable;    // the running program, as it was started
  std::filesystem::path download_dir;  // where a download waits for its installation
  // A download slower than stall_bytes_per_second for stall_time has stalled and ends; none takes
  // longer than download_timeout. Tests shorten them.
  std::uint32_t stall_bytes_per_second = 1024;
  std::chrono::seconds stall_time{30};
  std::chrono::seconds download_timeout{3600};
};

// What the check offers; rid names it in later calls.
struct UpdateOffer {
  std::uint64_t rid = 0;
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::optional<InstallBlocker> install_blocker;  // set when this copy cannot install it
};

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
  std::function<void()> tick;      // now and then while the download runs, also while nothing arrives
  std::function<void()> finished;  // all bytes are in; the signature check and install follow
};

class Updater {
 public:
  // Fails for a configured feed whose key is missing or unreadable, or a bad current version.
  static tl::expected<std::shared_ptr<Updater>, std::string> create(UpdaterSettings settings);

  // The newer version the feed offers, or nothing when there is none (or no feed configured).
  tl::expected<std::optional<UpdateOffer>, std::string> check();

  // Downloads and verifies the offer's artifact; it then waits for install.
  tl::expected<void, std::string> download(std::uint64_t rid, const DownloadProgress& progress);
  // Installs a downloaded offer over the running program's tree.
  tl::expected<void, std::string> install(std::uint64_t rid);
  // The two in one; refuses before downloading when the tree may not be replaced.
  tl::expected<void, std::string> download_and_install(std::uint64_t rid, const DownloadProgress& progress);
  // Ends the offer's running download, which then fails with kCancelledText; false when none runs.
  bool cancel(std::uint64_t rid);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  struct Offer {
    UpdateOffer info;
    std::string url;
    Signature signature;
    std::shared_ptr<DownloadFolder> folder;  // holds the verified artifact, once downloaded
    std::filesystem::path downloaded;        // the verified artifact in it
    std::atomic<bool> downloading = false;
    std::atomic<bool> cancelled = false;
  };

  explicit Updater(UpdaterSettings settings, std::optional<PublicKey> key);
  tl::expected<std::optional<UpdateOffer>, std::string> check_feed();
  tl::expected<std::shared_ptr<Offer>, std::string> find(std::uint64_t rid);

  UpdaterSettings settings_;
  std::optional<PublicKey> key_;
  std::mutex mutex_;
  std::uint64_t next_rid_ = 1;
  std::shared_ptr<Offer> offer_;  // the latest check's
  bool busy_ = false;             // a download or install runs
};

inline constexpr std::string_view kCancelledText = "The download was cancelled";

// Removes the download folders (quorvelline-update-XXXXXX) in dir that no run of the program uses any
// more: what a download or an install cut short left behind. A folder in use is locked by its run.
void remove_stale_downloads(const std::filesystem::path& dir);

// {"body":..,"currentVersion":..,"date":..,"installBlocker":..,"rid":..,"version":..}; body and date
// may be null; installBlocker is null, or {"message":..,"packageManager":..} when this copy cannot
// install the offer.
std::string offer_json(const UpdateOffer& offer);

}  // namespace quorvelline::update
