/*
 * Carries the browser's native messaging: each frame is a 32-bit length in native byte order
 * followed by a JSON body. Inbound, FrameReader buffers the descriptor, read_frame checks the
 * length before allocating, and read_message parses the body into a NativeRequest. Outbound,
 * browser_body serialises a response and swaps in a short answer when it exceeds kMaxMessageBytes,
 * then write_frame sends prefix and body together with writev, resuming after partial writes.
 */
#include "host/messaging.h"

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "core/log/logging.h"
#include "host/response.h"

namespace quorvelline::host {

namespace {

// errno 32, for example, yields strerror's text followed by "(os error 32)".
IoError os_error(int err) {
  return {IoErrorKind::Other, fmt::format("{} (os error {})", std::strerror(err), err)};
}

// This kind lets the main loop end quietly instead of logging an error.
IoError eof_error() { return {IoErrorKind::UnexpectedEof, "failed to fill whole buffer"}; }

// The first list present wins, checked in the order folders, tags, spaces; other oversized answers
// get the generic text.
std::string too_large_text(const NativeResponse& response, std::size_t bytes) {
  const auto list = [&](std::size_t n, std::string_view what) {
    return fmt::format("Too many {} to send to the browser: {} {} take {} bytes, more than the {} it accepts",
                       what, n, what, bytes, kMaxMessageBytes);
  };
  if (response.folders) return list(response.folders->size(), "folders");
  if (response.tags) return list(response.tags->size(), "tags");
  if (response.spaces) return list(response.spaces->size(), "spaces");
  return fmt::format("The answer is too large for the browser: {} bytes, more than the {} it accepts", bytes,
                     kMaxMessageBytes);
}

}  // namespace

FrameReader::FrameReader(int fd, std::size_t buffer_size) : fd_(fd), buf_(buffer_size) {}

// buf_[pos_, end_) always holds bytes read but not yet handed out. An end of input partway through
// still fails as UnexpectedEof, and the bytes already copied are lost to the caller.
IoResult<void> FrameReader::read_exact(char* dst, std::size_t n) {
  while (n > 0) {
    if (pos_ == end_) {
      // Large bodies go straight into the caller's buffer; small reads refill ours.
      if (n >= buf_.size()) {
        ssize_t got = ::read(fd_, dst, n);
        if (got < 0) {
          if (errno == EINTR) continue;
          return tl::unexpected(os_error(errno));
        }
        if (got == 0) return tl::unexpected(eof_error());
        dst += got;
        n -= static_cast<std::size_t>(got);
        continue;
      }
      ssize_t got = ::read(fd_, buf_.data(), buf_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return tl::unexpected(os_error(errno));
      }
      if (got == 0) return tl::unexpected(eof_error());
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    // Bytes left over past n stay in buf_ for the next frame.
    std::size_t take = std::min(n, end_ - pos_);
    std::memcpy(dst, buf_.data() + pos_, take);
    pos_ += take;
    dst += take;
    n -= take;
  }
  return {};
}

IoResult<std::string> FrameReader::read_frame() {
  std::uint32_t length = 0;
  if (auto r = read_exact(reinterpret_cast<char*>(&length), sizeof length); !r)
    return tl::unexpected(r.error());
  if (length > kMaxMessageBytes) {
    return tl::unexpected(
        IoError{IoErrorKind::InvalidData, fmt::format("Message too large: {} bytes", length)});
  }
  // A zero length ends the loop as a closed connection rather than a logged error.
  if (length == 0) return tl::unexpected(IoError{IoErrorKind::UnexpectedEof, "Empty message"});
  // Allocated only after the check, so a hostile length cannot make us reserve more than the limit.
  std::string body(length, '\0');
  if (auto r = read_exact(body.data(), body.size()); !r) return tl::unexpected(r.error());
  return body;
}

IoResult<NativeRequest> read_message(FrameReader& input) {
  auto body = input.read_frame();
  if (!body) return tl::unexpected(body.error());
  auto request = parse_native_request(*body);
  if (!request) return tl::unexpected(IoError{IoErrorKind::InvalidData, std::move(request.error())});
  return std::move(*request);
}

IoResult<void> write_frame(int fd, std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  char prefix[sizeof length];
  std::memcpy(prefix, &length, sizeof length);
  iovec parts[2] = {{prefix, sizeof prefix}, {const_cast<char*>(body.data()), body.size()}};
  // `first` indexes the first iovec not yet fully written.
  int first = 0;
  while (first < 2) {
    ssize_t wrote = ::writev(fd, parts + first, 2 - first);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(os_error(errno));
    }
    auto left = static_cast<std::size_t>(wrote);
    // With a 4-byte prefix and a 100-byte body, a write of 50 consumes the prefix (left 46, first
    // 1), then the body's base moves 46 bytes on and its length drops to 54.
    while (first < 2 && left >= parts[first].iov_len) {
      left -= parts[first].iov_len;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return {};
}

std::string browser_body(const NativeResponse& response) {
  std::string body = response_to_json(response);
  if (body.size() <= kMaxMessageBytes) return body;
  log::logger("quorvelline_native_host")
      ->warn("Answer of {} bytes is over the browser's limit; a short one is sent instead", body.size());
  // Only a successful save carrying a bookmark takes this branch; its message is kept.
  if (response.success && response.bookmark) return response_to_json(respond::success(response.message));
  return response_to_json(respond::error(too_large_text(response, body.size())));
}

IoResult<void> write_message(int fd, const NativeResponse& response) {
  return write_frame(fd, browser_body(response));
}

}  // namespace quorvelline::host
