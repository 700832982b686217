/*
 * Tests the length-prefixed framing between the browser and the host. FrameReader reads frames
 * from a descriptor until the stream ends and reports how it ended. write_frame emits a
 * native-order four-byte length and then the body. browser_body keeps any answer within
 * kMaxMessageBytes by putting a short failure in place of a longer one. Inputs are built in memory
 * as byte strings and reach the code under test through a temporary file or a pipe, so each test
 * runs on a single thread.
 */
#include "host/messaging.h"

#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/response.h"

namespace quorvelline::host {
namespace {

// Builds one frame from the body's length as a 32-bit value in the machine's byte order, followed
// by the body. For example, "[]" becomes 02 00 00 00 '[' ']' on a little-endian host.
std::string frame(std::string_view body) {
  auto n = static_cast<std::uint32_t>(body.size());
  std::string out(reinterpret_cast<const char*>(&n), sizeof n);
  out += body;
  return out;
}

// Gives only the four-byte prefix, for cases where the stated length and the bytes that follow it
// disagree.
std::string length_only(std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof n); }

// A readable descriptor holding exactly these bytes (a file, so any size works without a writer thread).
class BytesFd {
 public:
  // Writes the bytes, flushes them out of the stdio buffer so the descriptor sees them, and
  // rewinds so that reads through fd() start at offset 0.
  explicit BytesFd(const std::string& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fflush(file_);
    std::rewind(file_);
  }
  ~BytesFd() { std::fclose(file_); }
  // The descriptor belongs to the FILE, so it is usable only while this object lives.
  int fd() const { return ::fileno(file_); }

 private:
  FILE* file_;
};

struct ReadCase {
  const char* name;
  std::string input;
  std::vector<std::string> bodies;  // read in order before the final error
  IoErrorKind end_kind;
  std::string end_text;
};

TEST(FrameReader, ReadsFramesThenReportsHowTheStreamEnded) {
  // A body exactly as long as the limit shows that the limit itself is accepted, not only smaller
  // sizes.
  const std::string big(kMaxMessageBytes, 'x');
  // Each case lists the bodies read in order and the error of the read after them. A zero length
  // stops reading even though another frame follows it.
  const std::vector<ReadCase> cases = {
      {"empty input", "", {}, IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
      {"two frames in one write",
       frame("{\"a\":1}") + frame("[]"),
       {"{\"a\":1}", "[]"},
       IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {"zero length ends like end of input",
       frame("x") + length_only(0) + frame("y"),
       {"x"},
       IoErrorKind::UnexpectedEof,
       "Empty message"},
      {"length over the limit",
       length_only(kMaxMessageBytes + 1) + "zz",
       {},
       IoErrorKind::InvalidData,
       "Message too large: 1048577 bytes"},
      {"largest length is read",
       frame(big),
       {big},
       IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {"half a length prefix",
       std::string("\x05\x00", 2),
       {},
       IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
      {"body shorter than its length",
       length_only(10) + "abc",
       {},
       IoErrorKind::UnexpectedEof,
       "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BytesFd in(c.input);
    // A small buffer exercises refills and direct reads into large bodies.
    FrameReader reader(in.fd(), 16);
    for (const auto& expected : c.bodies) {
      auto body = reader.read_frame();
      ASSERT_TRUE(body) << body.error().text;
      EXPECT_EQ(*body, expected);
    }
    // Once the listed bodies are read, every case must end in an error and never in a further
    // body.
    auto end = reader.read_frame();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, c.end_kind);
    EXPECT_EQ(end.error().text, c.end_text);
  }
}

TEST(FrameReader, ClosedDescriptorIsAnOrdinaryReadError) {
  // -1 is not an open descriptor, so the read fails in the OS call and must be reported as kind
  // Other with an OS error text, not as end of input.
  FrameReader reader(-1);
  auto r = reader.read_frame();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::Other);
  EXPECT_NE(r.error().text.find("os error"), std::string::npos);
}

TEST(WriteFrame, WritesNativeOrderLengthThenBody) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The body is 16 bytes, so the prefix is 0x10 followed by three zero bytes on a little-endian
  // host.
  ASSERT_TRUE(write_frame(fds[1], "{\"success\":true}"));
  ::close(fds[1]);
  std::string got(64, '\0');
  // The 20 bytes are in the pipe and the write end is closed, so one read gets them all; resize
  // trims the buffer to the count read.
  got.resize(static_cast<std::size_t>(::read(fds[0], got.data(), got.size())));
  ::close(fds[0]);
  EXPECT_EQ(got, std::string("\x10\x00\x00\x00{\"success\":true}", 20));
}

TEST(WriteFrame, ClosedReaderGivesAWriteError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ::signal(SIGPIPE, SIG_IGN);
  // The read end is closed and SIGPIPE is ignored, so the write fails with EPIPE and comes back as
  // an error value instead of ending the process.
  auto r = write_frame(fds[1], "{}");
  ::close(fds[1]);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("Broken pipe"), std::string::npos) << r.error().text;
}

// The browser takes a body of at most kMaxMessageBytes; a longer answer is replaced by a short one.
TEST(BrowserBody, AnswersOverTheLimitBecomeShortOnes) {
  // A summary answer whose JSON is exactly `size` bytes long.
  const auto summary_of = [](std::size_t size) {
    // This is the JSON length of a summary with empty text, i.e. its fixed overhead. Padding with
    // size minus that many 's' characters, which need no escaping, gives JSON of exactly size
    // bytes.
    const std::size_t frame_bytes = response_to_json(respond::suggested_summary("")).size();
    return respond::suggested_summary(std::string(size - frame_bytes, 's'));
  };
  // The description alone is as long as the limit, so this bookmark's JSON can never fit.
  model::Bookmark big;
  big.id = "b1";
  big.title = "Big";
  big.description = std::string(kMaxMessageBytes, 'd');
  // Twenty thousand folders are enough for the folder list's JSON to pass the limit.
  std::vector<model::FolderInfo> folders(20'000, model::FolderInfo{"id", std::nullopt, "title", 0});

  struct Case {
    const char* name;
    NativeResponse response;
    std::string expected;  // empty: the response's own JSON
    std::string message_start;
  };
  // With no message_start, the body must equal `expected`, or the response's own JSON when
  // `expected` is empty; the saved bookmark comes back without its bookmark member. A
  // message_start marks a case where a replacement failure is expected.
  const std::vector<Case> cases = {
      {"at the limit", summary_of(kMaxMessageBytes), "", ""},
      {"one byte over", summary_of(kMaxMessageBytes + 1), "",
       "The answer is too large for the browser: 1048577 bytes, more than the 1048576 it accepts"},
      {"saved bookmark", respond::success_with_bookmark("Bookmark saved successfully", big),
       R"({"success":true,"message":"Bookmark saved successfully"})", ""},
      {"folder list", respond::folders(folders), "",
       "Too many folders to send to the browser: 20000 folders take "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = browser_body(c.response);
    // Whatever the case, the body sent never exceeds the limit.
    EXPECT_LE(body.size(), kMaxMessageBytes);
    if (c.message_start.empty()) {
      EXPECT_EQ(body, c.expected.empty() ? response_to_json(c.response) : c.expected);
      continue;
    }
    // A replacement must hold exactly two members, success false and a message; rfind(prefix, 0)
    // == 0 checks that the message starts with the prefix.
    const auto j = nlohmann::json::parse(body);
    EXPECT_EQ(j.size(), 2u);
    EXPECT_EQ(j["success"], false);
    EXPECT_EQ(j["message"].get<std::string>().rfind(c.message_start, 0), 0u) << j["message"];
  }
}

}  // namespace
}  // namespace quorvelline::host
