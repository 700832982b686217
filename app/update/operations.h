#pragma once

// The updater's operations as the main window's page calls them:
//   updater.check                 {}          -> null, or {"body","currentVersion","date","installBlocker",
//                                                        "rid","version"} (see offer_json)
//   updater.download              {"rid": n}  -> null once downloaded and verified
//   updater.install               {"rid": n}  -> null once installed
//   updater.download_and_install  {"rid": n}  -> null once installed
//   updater.cancel                {"rid": n}  -> true when it ended a running download, else false
// Downloads report to the page on the event "update-download-progress", in this order:
//   {"data":{"contentLength":n},"event":"Started","rid":n}   (data is {} when the length is unknown)
//   {"data":{"chunkLength":n},"event":"Progress","rid":n}    (any number; the lengths add up to the size)
//   {"event":"Finished","rid":n}
// A failure rejects the call with its message as a text.

#include <memory>
#include <string_view>

#include "app/commands/dispatcher.h"

namespace quorvelline::update {

class Updater;

inline constexpr std::string_view kDownloadEvent = "update-download-progress";

void add_updater_operations(commands::Dispatcher& dispatcher, std::shared_ptr<Updater> updater,
                            commands::Spawn spawn, commands::EmitEvent emit);

}  // namespace quorvelline::update
