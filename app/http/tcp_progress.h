#pragma once

#include <cstdint>
#include <optional>

namespace quorvelline::http {

// How many bytes of what was sent on a connected TCP socket its peer has acknowledged so far, a count
// that grows only as the peer takes them in; none where the system does not say.
std::optional<std::uint64_t> tcp_bytes_acked(int fd);

}  // namespace quorvelline::http
