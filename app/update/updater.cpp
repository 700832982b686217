/*
 * Implements Updater. check reads the feed over https and accepts a strictly newer version only
 * when its signature's trusted comment verifies and names the same version and platform. The
 * accepted version is stored as the single current Offer under a fresh rid. download and install
 * look that offer up by rid under mutex_, mark the updater busy with a BusyMark for their whole
 * run, and are refused while another one runs. download fetches into a flock-locked temporary
 * DownloadFolder, which it keeps only after verify_file succeeds, and install consumes it. cancel
 * sets a flag that the fetch's cancelled callback reads.
 */
#include "app/update/updater.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/update/feed.h"
#include "app/update/fetch.h"
#include "app/update/install.h"
#include "app/update/version.h"
#include "core/json/writer.h"
#include "core/log/logging.h"

namespace quorvelline::update {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The feed is capped at 1048576 bytes and the artifact at 1073741824 bytes.
constexpr std::uint64_t kMaxFeedBytes = 1u << 20;
constexpr std::uint64_t kMaxArtifactBytes = std::uint64_t{1} << 30;

auto updater_log() { return log::logger("quorvelline_app_lib::updater"); }

// Download folder names are this prefix plus the six characters mkdtemp fills in;
// remove_stale_downloads matches exactly that length.
constexpr std::string_view kDownloadFolderStart = "quorvelline-update-";

// A folder of the temporary folder (shared with other users and with other runs of the program)
// opened and locked, or nothing when it is not ours or another run holds it.
int lock_folder(const fs::path& dir, bool wait) {
  // O_NOFOLLOW refuses a symlink in the folder's place and O_DIRECTORY refuses a non-folder, so
  // the ownership check and the lock apply to the folder itself.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // Fails when fstat fails, when the folder belongs to another user, or when the lock is held;
  // with wait the flock blocks until the holder lets go.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// One download's folder, locked while this run may still use it and removed when done with.
class DownloadFolder {
 public:
  // mkdtemp makes a folder with a unique name, and the lock is taken with waiting. Another run's
  // remove_stale_downloads may hold a non-blocking lock on it meanwhile, and if that run removed
  // the folder, the open descriptor shows a link count of 0. Such a folder is dropped and a new
  // one is made, up to three times; a mkdtemp failure ends at once with the error.
  static tl::expected<std::shared_ptr<DownloadFolder>, std::string> make(const fs::path& parent) {
    std::error_code ec;
    // Errors are ignored here; a missing or unusable parent then makes mkdtemp fail, which is
    // reported.
    fs::create_directories(parent, ec);
    // Another run's check may take the new folder for a stale one and remove it before it is
    // locked here: a folder gone by then is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string pattern = (parent / (std::string(kDownloadFolderStart) + "XXXXXX")).string();
      if (::mkdtemp(pattern.data()) == nullptr) break;
      const int fd = lock_folder(pattern, true);
      struct stat st {};
      if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
        return std::shared_ptr<DownloadFolder>(new DownloadFolder(pattern, fd));
      if (fd >= 0) {
        ::close(fd);
      } else {
        fs::remove_all(pattern, ec);
      }
    }
    return tl::unexpected(fmt::format("Cannot make a download folder in {}", parent.string()));
  }
  // The folder is removed before the descriptor is closed, so the lock is held until removal ends
  // and another run's cleanup never finds it unlocked but still present.
  ~DownloadFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    ::close(fd_);
  }
  // Shared only through shared_ptr; the folder goes when the last holder, the download's local or
  // the Offer, lets go.
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  // Only make builds one; the object takes ownership of the locked descriptor.
  DownloadFolder(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  fs::path path_;
  int fd_;
};

// Uses a non-blocking lock, so a folder another run holds is skipped, while a folder nobody holds
// is removed with its lock held. Iteration stops at the first directory error.
void remove_stale_downloads(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The prefix is 19 characters, so only 25-character names starting with it are considered.
    if (name.size() != kDownloadFolderStart.size() + 6 || !name.starts_with(kDownloadFolderStart)) continue;
    const int fd = lock_folder(it->path(), false);
    if (fd < 0) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    ::close(fd);
    if (removed) {
      updater_log()->warn("Could not remove {}, left by an interrupted update: {}", it->path().string(),
                          removed.message());
    } else {
      updater_log()->info("Removed {}, left by an interrupted update", it->path().string());
    }
  }
}

// The current version is checked first, since check_feed later dereferences its parse unchecked.
// With no endpoint, the key is not read and key_ stays empty; check_feed returns before using it,
// and download and install need an offer that only check_feed makes.
tl::expected<std::shared_ptr<Updater>, std::string> Updater::create(UpdaterSettings settings) {
  if (!parse_semver(settings.current_version)) {
    return tl::unexpected(
        fmt::format("The program's version {} is not a semantic version", settings.current_version));
  }
  std::optional<PublicKey> key;
  if (!settings.endpoint.empty()) {
    // rfind from position 0 succeeds only for a prefix match.
    if (settings.endpoint.rfind("https://", 0) != 0) {
      return tl::unexpected(fmt::format("The update feed {} is not an https address", settings.endpoint));
    }
    if (settings.public_key.empty())
      return tl::unexpected(std::string("The update public key is not configured"));
    auto parsed = parse_public_key(settings.public_key);
    if (!parsed) return tl::unexpected(parsed.error());
    key = *parsed;
  }
  return std::shared_ptr<Updater>(new Updater(std::move(settings), key));
}

Updater::Updater(UpdaterSettings settings, std::optional<PublicKey> key)
    : settings_(std::move(settings)), key_(key) {}

tl::expected<std::optional<UpdateOffer>, std::string> Updater::check() {
  auto offer = check_feed();
  // The page's call is logged by name only; the reason is the updater's to tell.
  if (!offer) updater_log()->info("The update check failed: {}", offer.error());
  return offer;
}

// A failing updatable_prefix does not fail the check: its error becomes the offer's install
// blocker.
tl::expected<std::optional<UpdateOffer>, std::string> Updater::check_feed() {
  if (settings_.endpoint.empty()) return std::optional<UpdateOffer>();
  auto prefix = updatable_prefix(settings_.executable);
  {
    // An install cut short (the program killed mid-way) leaves its staging folder and its download
    // behind.
    // Not while this run downloads or installs: its new download folder is unlocked for a moment.
    std::lock_guard lock(mutex_);
    if (!busy_) {
      if (prefix) remove_stale_staging(*prefix);
      remove_stale_downloads(settings_.download_dir);
    }
  }
  updater_log()->debug("Checking {} for a newer version than {}", settings_.endpoint,
                       settings_.current_version);
  FetchOptions options;
  options.subject = "update feed";
  options.ca_file = settings_.ca_file;
  options.max_bytes = kMaxFeedBytes;
  // Redirects and TLS follow fetch_text; the body is limited to kMaxFeedBytes.
  auto answer = fetch_text(settings_.endpoint, options);
  if (!answer) return tl::unexpected(fmt::format("The update feed cannot be read: {}", answer.error()));
  updater_log()->debug("The update feed answered {} with {} bytes", answer->status, answer->body.size());
  if (answer->status != 200) {
    return tl::unexpected(fmt::format("The update feed cannot be read: {} ({})",
                                      refusal_text(options.subject, answer->status), settings_.endpoint));
  }
  auto release = parse_feed(answer->body, settings_.platform);
  if (!release) return tl::unexpected(release.error());
  auto offered = parse_semver(release->version);
  if (!offered)
    return tl::unexpected(fmt::format("The update feed names an invalid version: {}", release->version));
  // Only strictly greater counts. For example, the feed's 1.2.0-beta against a running 1.2.0
  // compares less, and an equal version also gives no offer.
  if (compare(*offered, *parse_semver(settings_.current_version)) != std::strong_ordering::greater) {
    updater_log()->info("No newer version: the feed offers {}", release->version);
    return std::optional<UpdateOffer>();
  }
  if (!release->download) {
    return tl::unexpected(
        fmt::format("The update {} has no download for {}", release->version, settings_.platform));
  }
  if (release->download->url.rfind("https://", 0) != 0) {
    return tl::unexpected(
        fmt::format("The update's download {} is not an https address", release->download->url));
  }
  auto signature = parse_signature(release->download->signature);
  if (!signature) return tl::unexpected(signature.error());
  // The feed itself is not signed: the version and platform it offers count only when the signature's
  // trusted comment names the same, so an older signed build cannot be passed off as a newer one.
  if (auto trusted = verify_trusted_comment(*key_, *signature); !trusted)
    return tl::unexpected(trusted.error());
  // A missing field reads as "", which never equals the feed's version, because that version
  // already parsed as a non-empty semantic version.
  const std::string signed_version = trusted_comment_field(signature->trusted_comment, "version");
  const std::string signed_platform = trusted_comment_field(signature->trusted_comment, "platform");
  if (signed_version != release->version || signed_platform != settings_.platform) {
    return tl::unexpected(fmt::format("The update feed offers {} for {}, but its signature is for {} for {}",
                                      release->version, settings_.platform,
                                      signed_version.empty() ? "no version" : signed_version,
                                      signed_platform.empty() ? "no platform" : signed_platform));
  }

  // The offer is built outside the lock; the lock is taken only to publish it, and a running
  // download or install keeps the old offer in place.
  auto offer = std::make_shared<Offer>();
  offer->info.current_version = settings_.current_version;
  offer->info.version = release->version;
  offer->info.date = release->date;
  offer->info.notes = release->notes;
  if (!prefix) offer->info.install_blocker = prefix.error();
  offer->url = release->download->url;
  offer->signature = *signature;
  std::lock_guard lock(mutex_);
  if (busy_) return tl::unexpected(std::string("An update is being installed"));
  // Each accepted offer gets a new rid, so calls naming an earlier rid fail in find.
  offer->info.rid = next_rid_++;
  if (offer_) {
    // The earlier offer's verified download is dropped, and its folder is removed unless something
    // else still holds it.
    offer_->folder.reset();
    offer_->downloaded.clear();
  }
  offer_ = offer;
  updater_log()->info("Update available: {} (running {}){}", offer->info.version, offer->info.current_version,
                      prefix ? "" : "; this copy cannot install it: " + prefix.error().message);
  return std::optional<UpdateOffer>(offer->info);
}

// Both callers hold mutex_. Only the latest offer's rid matches, and it is refused while busy_ is
// set.
tl::expected<std::shared_ptr<Updater::Offer>, std::string> Updater::find(std::uint64_t rid) {
  if (!offer_ || offer_->info.rid != rid) {
    return tl::unexpected(std::string("This update is no longer on offer; check for updates again"));
  }
  if (busy_) return tl::unexpected(std::string("An update is already being downloaded or installed"));
  return offer_;
}

namespace {

// Marks the updater busy for one download or install.
class BusyMark {
 public:
  // Sets busy_ without locking, so it must be built with mutex_ held. The destructor locks mutex_,
  // so the mark must be destroyed after that lock is released, as download and install do by
  // letting it go at function end.
  BusyMark(std::mutex& m, bool& busy) : mutex_(m), busy_(busy) { busy_ = true; }
  ~BusyMark() {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  std::mutex& mutex_;
  bool& busy_;
};

}  // namespace

// Under the lock, the offer is found, marked busy and reset from any earlier cancel before
// downloading is set, so cancel only affects this run. The busy mark clears on every return.
tl::expected<void, std::string> Updater::download(std::uint64_t rid, const DownloadProgress& progress) {
  std::shared_ptr<Offer> offer;
  std::unique_ptr<BusyMark> mark;
  {
    std::lock_guard lock(mutex_);
    auto found = find(rid);
    if (!found) return tl::unexpected(found.error());
    offer = *found;
    mark = std::make_unique<BusyMark>(mutex_, busy_);
    offer->cancelled = false;
    offer->downloading = true;
  }
  // Any earlier verified download of this offer is dropped first, so a failed retry leaves none
  // behind.
  offer->folder.reset();
  offer->downloaded.clear();

  // Removed with this variable unless the download is verified.
  auto folder = DownloadFolder::make(settings_.download_dir);
  if (!folder) {
    // downloading is cleared on every path out after the fetch could have started, so cancel then
    // returns false.
    offer->downloading = false;
    return tl::unexpected(folder.error());
  }
  const fs::path file = (*folder)->path() / "update.tar.gz";
  FetchOptions options;
  options.subject = "download";
  options.ca_file = settings_.ca_file;
  options.max_bytes = kMaxArtifactBytes;
  options.total_timeout = settings_.download_timeout;
  options.stall_bytes_per_second = settings_.stall_bytes_per_second;
  options.stall_time = settings_.stall_time;
  // Captures the offer by shared_ptr, so the flag outlives a newer check replacing offer_.
  options.cancelled = [offer] { return offer->cancelled.load(); };
  DownloadCallbacks callbacks{progress.started, progress.chunk, progress.tick};
  updater_log()->debug("Downloading the update {} from {} into {}", offer->info.version, offer->url,
                       file.string());
  auto size = download_file(offer->url, file, options, callbacks);
  offer->downloading = false;
  if (!size) {
    updater_log()->info("The download of the update {} ended: {}", offer->info.version, size.error());
    // A cancelled download reports kCancelledText, whatever error the fetch gave.
    if (offer->cancelled) return tl::unexpected(std::string(kCancelledText));
    return tl::unexpected(fmt::format("The update could not be downloaded: {}", size.error()));
  }
  // Finished fires before the signature check, so it means the bytes arrived, not that they
  // verified.
  if (progress.finished) progress.finished();
  updater_log()->debug("Downloaded {} bytes; checking the signature", *size);
  if (auto verified = verify_file(*key_, offer->signature, file); !verified) {
    updater_log()->error("Refused the update {}: {}", offer->info.version, verified.error());
    return tl::unexpected(verified.error());
  }
  updater_log()->info("Downloaded and verified the update {} ({} bytes)", offer->info.version, *size);
  // Only a verified file is kept; storing the folder in the offer keeps it from being removed when
  // the local goes.
  offer->folder = *folder;
  offer->downloaded = file;
  return {};
}

// The installed tree is checked again here rather than taken from the offer's install blocker.
tl::expected<void, std::string> Updater::install(std::uint64_t rid) {
  std::shared_ptr<Offer> offer;
  std::unique_ptr<BusyMark> mark;
  {
    std::lock_guard lock(mutex_);
    auto found = find(rid);
    if (!found) return tl::unexpected(found.error());
    offer = *found;
    if (offer->downloaded.empty())
      return tl::unexpected(std::string("The update has not been downloaded yet"));
    mark = std::make_unique<BusyMark>(mutex_, busy_);
  }
  auto prefix = updatable_prefix(settings_.executable);
  if (!prefix) return tl::unexpected(prefix.error().message);
  updater_log()->debug("Installing the update {} into {}", offer->info.version, prefix->string());
  auto installed = install_archive(offer->downloaded, *prefix);
  // Installed or not, this download is done with: a retry checks and downloads again.
  offer->folder.reset();
  offer->downloaded.clear();
  if (!installed) {
    updater_log()->error("Could not install the update {}: {}", offer->info.version, installed.error());
    return installed;
  }
  updater_log()->info("Installed the update {} in {}", offer->info.version, prefix->string());
  return {};
}

tl::expected<void, std::string> Updater::download_and_install(std::uint64_t rid,
                                                              const DownloadProgress& progress) {
  // Checked first so that a copy that cannot install never downloads; download and install then
  // each take their own lock and busy mark.
  if (auto prefix = updatable_prefix(settings_.executable); !prefix) {
    updater_log()->info("Refused to download the update: {}", prefix.error().message);
    return tl::unexpected(prefix.error().message);
  }
  if (auto downloaded = download(rid, progress); !downloaded) return downloaded;
  return install(rid);
}

// True only for the current offer while its download runs; it does not wait for the download to
// end.
bool Updater::cancel(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  if (!offer_ || offer_->info.rid != rid || !offer_->downloading) return false;
  offer_->cancelled = true;
  updater_log()->info("Cancelling the download of the update {}", offer_->info.version);
  return true;
}

// A default nlohmann value is null, so absent notes, date or blocker appear as null.
std::string offer_json(const UpdateOffer& offer) {
  nlohmann::json blocker;
  if (offer.install_blocker) {
    blocker = {{"message", offer.install_blocker->message},
               {"packageManager", offer.install_blocker->package_manager}};
  }
  nlohmann::json j = {{"body", offer.notes ? nlohmann::json(*offer.notes) : nlohmann::json()},
                      {"currentVersion", offer.current_version},
                      {"date", offer.date ? nlohmann::json(*offer.date) : nlohmann::json()},
                      {"installBlocker", blocker},
                      {"rid", offer.rid},
                      {"version", offer.version}};
  return json::dump_compact(j);
}

}  // namespace quorvelline::update
