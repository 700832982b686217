#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "host/request.h"

namespace quorvelline::host {

struct NativeResponse;

// Kinds of a failed read or write on the frame stream. Only the first two steer the loop:
// an end of input closes the host quietly, everything else is logged as an error.
enum class IoErrorKind { UnexpectedEof, InvalidData, Other };

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string text;
};

template <typename T>
using IoResult = tl::expected<T, IoError>;

// The largest body of a frame, either way: the extension sends no larger request, and the browser
// refuses a larger answer by dropping the host, which the extension then sees vanish.
inline constexpr std::uint32_t kMaxMessageBytes = 1'048'576;

// Buffered reads of whole frames from one file descriptor (the host's standard input).
class FrameReader {
 public:
  explicit FrameReader(int fd, std::size_t buffer_size = 64 * 1024);

  // The body of the next frame, after its length was checked.
  IoResult<std::string> read_frame();

 private:
  IoResult<void> read_exact(char* dst, std::size_t n);

  int fd_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// The next request: a frame that cannot be read as a request is an InvalidData error carrying
// the JSON reader's text.
IoResult<NativeRequest> read_message(FrameReader& input);

// Writes one frame (native-order length, then the body) with as few system calls as possible.
IoResult<void> write_frame(int fd, std::string_view body);

// The body sent for a response: its compact JSON, or, when that is longer than the browser accepts,
// a small stand-in. A saved bookmark is confirmed without its echo (it is stored all the same, and
// a save reported as failed would be retried and stored twice); any other answer becomes an error
// the extension can show.
std::string browser_body(const NativeResponse& response);

// Writes browser_body(response) as one frame.
IoResult<void> write_message(int fd, const NativeResponse& response);

}  // namespace quorvelline::host
