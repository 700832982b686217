/*
 * Registers the updater's operations on the dispatcher. Every operation that names an update first
 * reads its rid from the payload and rejects at once when there is none. Check, the two download
 * operations and install then hand their updater call to spawn and answer through the responder
 * when the call ends; cancel answers inline. Both download operations are built by
 * add_download_operation, which takes the Updater member to call. On the spawned task it builds a
 * ProgressEmitter whose callbacks turn the download's progress into update-download-progress
 * events, batching chunk lengths by size and time.
 */
#include "app/update/operations.h"

#include <chrono>
#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/update/updater.h"
#include "core/json/writer.h"

namespace quorvelline::update {

namespace {

// Progress reaches the page in slices of this size, or of what came in this time when that is less,
// so a fast download does not flood the page and a slow one still moves visibly.
constexpr std::size_t kProgressSlice = 64 * 1024;
// A tick sends the pending bytes only when this long has passed since the last send; for example,
// 10240 bytes pending and 250 ms gone give one Progress of 10240.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// Only an unsigned JSON number counts, so a missing member, the string "3", a negative number or
// 3.5 all give nullopt, and the caller rejects the call.
std::optional<std::uint64_t> rid_of(const commands::Payload& payload) {
  const nlohmann::json* rid = payload.member("rid");
  if (rid == nullptr || !rid->is_number_unsigned()) return std::nullopt;
  return rid->get<std::uint64_t>();
}

// "data" is added only when given, so Finished carries none; Started with an unknown length passes
// an empty object and so carries "data":{}.
std::string event_json(std::uint64_t rid, std::string_view event, std::optional<nlohmann::json> data) {
  nlohmann::json j = {{"event", event}, {"rid", rid}};
  if (data) j["data"] = std::move(*data);
  return json::dump_compact(j);
}

// Emits the page's events for one download; lives on the download's thread.
struct ProgressEmitter {
  std::uint64_t rid;
  commands::EmitEvent emit;
  // Bytes counted by the chunk callback and not yet sent in a Progress event.
  std::size_t pending = 0;
  // Starts at construction, so the first tick waits a full interval from when the emitter is made.
  std::chrono::steady_clock::time_point last_flush = std::chrono::steady_clock::now();

  // Sends nothing when nothing is pending, so ticks during a stall emit no empty Progress events,
  // and the clock restarts only on a real send.
  void flush() {
    if (pending == 0) return;
    emit(kDownloadEvent, event_json(rid, "Progress", nlohmann::json{{"chunkLength", pending}}));
    pending = 0;
    last_flush = std::chrono::steady_clock::now();
  }
  // The lambdas capture this, so they are valid only while the emitter lives;
  // add_download_operation keeps it on the spawned task's stack for the whole updater call.
  DownloadProgress callbacks() {
    return {[this](std::optional<std::uint64_t> length) {
              nlohmann::json data = nlohmann::json::object();
              if (length) data["contentLength"] = *length;
              emit(kDownloadEvent, event_json(rid, "Started", data));
            },
            [this](std::size_t n) {
              pending += n;
              // Chunks of 40960 and then 30720 bytes leave 40960 pending, below 65536, and then
              // 71680, which sends one Progress of 71680.
              if (pending >= kProgressSlice) flush();
            },
            [this] {
              if (std::chrono::steady_clock::now() - last_flush >= kProgressInterval) flush();
            },
            [this] {
              // The rest of the bytes are sent before Finished, so no Progress event ever follows
              // it.
              flush();
              emit(kDownloadEvent, event_json(rid, "Finished", std::nullopt));
            }};
  }
};

using Step = tl::expected<void, std::string> (Updater::*)(std::uint64_t, const DownloadProgress&);

// step is a pointer to an Updater member with the download signature, called on the shared updater
// inside the spawned task; name is used only in the rejection text.
void add_download_operation(commands::Dispatcher& d, std::string name, std::shared_ptr<Updater> updater,
                            commands::Spawn spawn, commands::EmitEvent emit, Step step) {
  d.set_operation(
      name, [name, updater, spawn, emit, step](const commands::Payload& payload, commands::Responder out) {
        auto rid = rid_of(payload);
        if (!rid)
          return out.reject_text(fmt::format("{} needs the rid of the update the check offered", name));
        spawn([updater, emit, step, rid = *rid, out] {
          ProgressEmitter emitter{rid, emit};
          // Calls the member through the pointer; the emitter's callbacks are passed by reference
          // and stay valid for the call.
          auto done = ((*updater).*step)(rid, emitter.callbacks());
          if (done) {
            // The responder takes JSON text, so success is the literal null.
            out.resolve("null");
          } else {
            out.reject_text(done.error());
          }
        });
      });
}

}  // namespace

void add_updater_operations(commands::Dispatcher& d, std::shared_ptr<Updater> updater, commands::Spawn spawn,
                            commands::EmitEvent emit) {
  d.set_operation("updater.check", [updater, spawn](const commands::Payload&, commands::Responder out) {
    spawn([updater, out] {
      // An error rejects the call; an empty optional (no feed, or nothing newer) resolves to null;
      // an offer resolves to offer_json's object.
      auto offer = updater->check();
      if (!offer) return out.reject_text(offer.error());
      out.resolve(*offer ? offer_json(**offer) : std::string("null"));
    });
  });
  add_download_operation(d, "updater.download", updater, spawn, emit, &Updater::download);
  add_download_operation(d, "updater.download_and_install", updater, spawn, emit,
                         &Updater::download_and_install);
  // Answers whether a download was running; the download's own call then fails as cancelled.
  d.set_operation("updater.cancel", [updater](const commands::Payload& payload, commands::Responder out) {
    auto rid = rid_of(payload);
    if (!rid) return out.reject_text("updater.cancel needs the rid of the update the check offered");
    // Only flags the running download and returns; the download's own call ends later with the
    // cancelled text.
    out.resolve(updater->cancel(*rid) ? "true" : "false");
  });
  d.set_operation("updater.install",
                  [updater, spawn](const commands::Payload& payload, commands::Responder out) {
                    auto rid = rid_of(payload);
                    if (!rid)
                      return out.reject_text("updater.install needs the rid of the update the check offered");
                    // The rid is captured by value, and the install runs on the spawned task.
                    spawn([updater, rid = *rid, out] {
                      auto done = updater->install(rid);
                      if (done) {
                        out.resolve("null");
                      } else {
                        out.reject_text(done.error());
                      }
                    });
                  });
}

}  // namespace quorvelline::update
