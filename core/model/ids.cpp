#include "core/model/ids.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

namespace quorvelline {
namespace ids_detail {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipround(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

struct ThreadKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  ThreadKey() {
    std::uint64_t buf[2];
    os_random(buf, sizeof(buf));
    k0 = buf[0];
    k1 = buf[1];
  }
};

}  // namespace

void os_random(void* out, std::size_t len) {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < len) {
    ssize_t n = getrandom(p + got, len - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without the OS random source no identifier or token is safe to hand out.
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
}

std::uint64_t siphash13_empty(std::uint64_t k0, std::uint64_t k1) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  const std::uint64_t b = 0;  // empty message: length 0 in the top byte
  v3 ^= b;
  sipround(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  sipround(v0, v1, v2, v3);
  sipround(v0, v1, v2, v3);
  sipround(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t next_random() {
  thread_local ThreadKey key;
  std::uint64_t r = siphash13_empty(key.k0, key.k1);
  key.k0 += 1;
  return r;
}

namespace {
// `digits` lower-case hex digits of `value` at `out`; every field below has exactly that width.
void put_hex(char* out, std::uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = kHex[value & 0xF];
}
}  // namespace

// Written digit by digit: an import makes one id per row, and a formatting call per id cost more
// than the rest of its making.
std::string format_uuid(std::uint64_t secs, std::uint32_t nanos, std::uint64_t random) {
  std::string id(36, '-');
  put_hex(&id[0], secs & 0xFFFFFFFFULL, 8);
  put_hex(&id[9], nanos >> 16, 4);
  id[14] = '4';
  put_hex(&id[15], nanos & 0xFFF, 3);
  put_hex(&id[19], ((random >> 48) & 0x3FFF) | 0x8000, 4);
  put_hex(&id[24], random & 0xFFFFFFFFFFFFULL, 12);
  return id;
}

std::string format_token(std::uint64_t nanos_since_epoch, std::uint64_t r1, std::uint64_t r2, std::uint64_t r3,
                         std::uint64_t r4) {
  return fmt::format("{:016x}{:016x}{:016x}{:016x}", nanos_since_epoch ^ r1, r2, r3, r4);
}

}  // namespace ids_detail

std::string generate_uuid() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  auto secs = static_cast<std::uint64_t>(ns / 1'000'000'000LL);
  auto nanos = static_cast<std::uint32_t>(ns % 1'000'000'000LL);
  return ids_detail::format_uuid(secs, nanos, ids_detail::next_random());
}

std::string generate_api_token() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  // The token guards the local API, so its words come straight from the OS CSPRNG.
  std::uint64_t r[4];
  ids_detail::os_random(r, sizeof(r));
  return ids_detail::format_token(ns, r[0], r[1], r[2], r[3]);
}

}  // namespace quorvelline
