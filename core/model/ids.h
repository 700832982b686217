#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvelline {

// UUID-shaped identifier: time in the first three groups, randomness in the last two.
std::string generate_uuid();
// 64 lowercase hex characters for the local API token.
std::string generate_api_token();

namespace ids_detail {
// The pieces of the generators with their inputs made explicit, for tests.
std::string format_uuid(std::uint64_t secs, std::uint32_t nanos, std::uint64_t random);
std::string format_token(std::uint64_t nanos_since_epoch, std::uint64_t r1, std::uint64_t r2, std::uint64_t r3,
                         std::uint64_t r4);
std::uint64_t siphash13_empty(std::uint64_t k0, std::uint64_t k1);
// Fills the buffer from the OS CSPRNG.
void os_random(void* out, std::size_t len);
// One draw of this thread's random source.
std::uint64_t next_random();
}  // namespace ids_detail

}  // namespace quorvelline
