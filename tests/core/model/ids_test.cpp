/*
 * Checks id generation: generate_uuid yields distinct lowercase version-4 style ids laid out by
 * ids_detail::format_uuid from seconds, nanoseconds and a random word, and generate_api_token
 * yields 64 hex digits laid out by format_token. Known inputs fix the layouts, and separate
 * threads are shown to draw different random parts.
 */
#include "core/model/ids.h"

#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace quorvelline {
namespace {

TEST(Ids, UuidShape) {
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = generate_uuid();
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Ids, UuidLayoutFromItsInputs) {
  // One second after the epoch, 0x12345678 ns, random word with every bit set.
  EXPECT_EQ(ids_detail::format_uuid(1, 0x12345678, ~0ULL), "00000001-1234-4678-bfff-ffffffffffff");
  // Only the low 32 bits of the seconds show, and a zero random word gives variant 8.
  EXPECT_EQ(ids_detail::format_uuid(0x1FFFFFFFFULL, 0, 0), "ffffffff-0000-4000-8000-000000000000");
}

TEST(Ids, TokenShapeAndLayout) {
  const std::regex shape("^[0-9a-f]{64}$");
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(std::regex_match(generate_api_token(), shape));
  // The first two inputs share the first 16-digit word (0xF0 and 0x0F give ff); each of the other
  // three fills its own.
  EXPECT_EQ(ids_detail::format_token(0xF0, 0x0F, 1, 2, 3),
            "00000000000000ff000000000000000100000000000000020000000000000003");
  EXPECT_NE(generate_api_token(), generate_api_token());
}

TEST(Ids, SipHashKnownAnswer) {
  // Empty message under the key 00..0f; the same rounds give the published SipHash-2-4 value.
  std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0F0E0D0C0B0A0908ULL;
  EXPECT_EQ(ids_detail::siphash13_empty(k0, k1), 0xabac0158050fc4dcULL);
}

TEST(Ids, ThreadsDrawDifferentKeys) {
  std::string a, b;
  std::thread t1([&] { a = generate_uuid(); });
  std::thread t2([&] { b = generate_uuid(); });
  t1.join();
  t2.join();
  // From index 19 on, after "xxxxxxxx-xxxx-4xxx-", comes the part drawn from the random word.
  EXPECT_NE(a.substr(19), b.substr(19));
}

}  // namespace
}  // namespace quorvelline
