#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/messaging.h"

namespace quorvelline::host {

// The desktop app's notification listener: production first, then development.
inline constexpr std::array<std::uint16_t, 2> kNotifyPorts{19527, 19529};
inline constexpr std::chrono::milliseconds kNotifyConnectTimeout{100};

// Overrides the ports ("19527,19529" by default) so process tests can run a listener on a
// free port. Not meant for users.
inline constexpr const char* kNotifyPortsVariable = "QUORVELLINE_NOTIFY_PORTS";

// A comma-separated list of ports; nullopt when any item is not a port.
std::optional<std::vector<std::uint16_t>> parse_port_list(std::string_view text);

// The ports from QUORVELLINE_NOTIFY_PORTS when it holds a valid list, else kNotifyPorts.
std::vector<std::uint16_t> notify_ports_from_env();

// {"timestamp":"<now, RFC 3339>","type":"<event_type>"}, compact, no line break.
std::string notification_body(std::string_view event_type);

// Sends one notification to the first port on 127.0.0.1 that accepts within the time limit.
// No listener at all is a success; only a failed write after connecting is an error.
IoResult<void> notify_desktop_app(std::string_view event_type,
                                  std::span<const std::uint16_t> ports = kNotifyPorts);

}  // namespace quorvelline::host
