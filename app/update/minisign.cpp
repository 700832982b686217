/*
 * Parses and checks detached Ed25519 signatures from files that arrive base64-encoded as a whole.
 * Once decoded, each file's second line is itself base64 and holds two kind bytes, an 8-byte key
 * id, and the key or signature. parse_public_key and parse_signature turn the files into PublicKey
 * and Signature. verify_file checks the signature over the downloaded file, either over its bytes
 * or over a hash of them, and then calls verify_trusted_comment, which checks the global signature
 * over the signature bytes followed by the trusted comment. trusted_comment_field reads name:value
 * tokens out of that comment. Every public checking function first makes sure libsodium has
 * started, through sodium_ready.
 */
#include "app/update/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace quorvelline::update {

namespace {

// A 1 GiB cap for signatures over the file's plain bytes, which need the whole file in memory.
constexpr std::size_t kMaxLegacyBytes = std::size_t{1} << 30;

// The static runs sodium_init once, and its result is kept, so a failed start is not retried.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Only spaces, CR and LF are trimmed from the ends; tabs are kept.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == '\n' || s.front() == '\r' || s.front() == ' ')) s.remove_prefix(1);
  return s;
}

tl::expected<std::vector<std::uint8_t>, std::string> base64_bytes(std::string_view text,
                                                                  std::string_view what) {
  text = trim(text);
  // The buffer has the text's length, which is always enough because base64 decodes to fewer bytes
  // than characters. No characters are ignored, so a space or line break inside the text fails
  // decoding. Empty text is refused outright.
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  if (text.empty() || sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len,
                                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return tl::unexpected(std::string(what) + " is not valid base64");
  }
  out.resize(len);
  return out;
}

// "a\r\nb\n" gives {"a", "b"}, with no trailing empty line, while "a\n\nb" keeps the empty middle
// line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

tl::expected<std::string, std::string> decoded_text(std::string_view encoded, std::string_view what) {
  auto bytes = base64_bytes(encoded, what);
  if (!bytes) return tl::unexpected(bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// Returns false if the file cannot be opened or a read fails. Reads interrupted by EINTR are
// retried, and the callback cannot stop the reading.
bool read_chunks(const std::filesystem::path& file,
                 const std::function<void(const std::uint8_t*, std::size_t)>& f) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::uint8_t> buf(1 << 16);
  bool ok = true;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    f(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

}  // namespace

tl::expected<PublicKey, std::string> parse_public_key(std::string_view encoded_file) {
  if (!sodium_ready()) return tl::unexpected(std::string("the signature library could not start"));
  auto text = decoded_text(encoded_file, "The update public key");
  if (!text) return tl::unexpected(text.error());
  auto lines = lines_of(*text);
  // Lines after the second are ignored.
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
    return tl::unexpected(std::string("The update public key is not a public-key file"));
  }
  auto raw = base64_bytes(lines[1], "The update public key's key line");
  if (!raw) return tl::unexpected(raw.error());
  // The 42 bytes are 2 kind bytes, 8 bytes of key id and 32 bytes of key, as the copies below take
  // them.
  if (raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return tl::unexpected(std::string("The update public key is not an Ed25519 key"));
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

tl::expected<Signature, std::string> parse_signature(std::string_view encoded_file) {
  if (!sodium_ready()) return tl::unexpected(std::string("the signature library could not start"));
  auto text = decoded_text(encoded_file, "The update's signature");
  if (!text) return tl::unexpected(text.error());
  auto lines = lines_of(*text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // The four lines are the untrusted comment, the signature record, the trusted comment and the
  // global signature.
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    return tl::unexpected(std::string("The update's signature is not a signature file"));
  }
  auto raw = base64_bytes(lines[1], "The update's signature line");
  if (!raw) return tl::unexpected(raw.error());
  // The 74 bytes are 2 kind bytes, an 8-byte key id and a 64-byte signature. A second byte of 'd'
  // signs the file's bytes; 'D' signs a hash of them and sets prehashed.
  if (raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D')) {
    return tl::unexpected(std::string("The update's signature is not an Ed25519 signature"));
  }
  auto global = base64_bytes(lines[3], "The update's global signature");
  if (!global) return tl::unexpected(global.error());
  if (global->size() != 64) return tl::unexpected(std::string("The update's global signature is damaged"));
  Signature sig;
  sig.prehashed = (*raw)[1] == 'D';
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // The comment is kept byte for byte after its label, trailing spaces included, because the
  // global signature covers those exact bytes.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

tl::expected<void, std::string> verify_file(const PublicKey& key, const Signature& sig,
                                            const std::filesystem::path& file) {
  if (!sodium_ready()) return tl::unexpected(std::string("the signature library could not start"));
  // A signature made by another key is refused on its id before the file is read.
  if (sig.key_id != key.key_id) {
    return tl::unexpected(std::string("The update was signed with another key than this program trusts"));
  }
  const std::string bad = "The update's signature does not match the downloaded file";
  int rc = -1;
  if (sig.prehashed) {
    crypto_generichash_state state;
    // The signed message is the unkeyed 64-byte generichash of the whole file, read in chunks, so
    // the file's size does not limit this path.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (!read_chunks(
            file, [&](const std::uint8_t* p, std::size_t n) { crypto_generichash_update(&state, p, n); })) {
      return tl::unexpected(std::string("The downloaded update could not be read"));
    }
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    rc = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    std::vector<std::uint8_t> all;
    bool too_large = false;
    if (!read_chunks(file, [&](const std::uint8_t* p, std::size_t n) {
          // Once the cap would be passed, the rest of the file is still read but not kept, and the
          // size error is reported after the read.
          if (all.size() + n > kMaxLegacyBytes) too_large = true;
          if (!too_large) all.insert(all.end(), p, p + n);
        })) {
      return tl::unexpected(std::string("The downloaded update could not be read"));
    }
    if (too_large) return tl::unexpected(std::string("The update is too large for its signature kind"));
    rc = crypto_sign_verify_detached(sig.signature.data(), all.data(), all.size(), key.key.data());
  }
  if (rc != 0) return tl::unexpected(bad);
  // Success therefore means both the file's signature and the trusted comment's signature hold.
  return verify_trusted_comment(key, sig);
}

tl::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return tl::unexpected(std::string("the signature library could not start"));
  if (sig.key_id != key.key_id) {
    return tl::unexpected(std::string("The update was signed with another key than this program trusts"));
  }
  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  // The message is the 64 signature bytes followed directly by the comment bytes.
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return tl::unexpected(std::string("The update's trusted comment does not match its signature"));
  }
  return {};
}

// Tokens are split on spaces and tabs, and the first token of the form name:value wins. For
// "size:100 file:app.tar" and name "file" the result is "app.tar". "filex:y" does not match
// "file", because the character after the name must be ':'. "file:" gives an empty value, and a
// missing name also gives "".
std::string trusted_comment_field(std::string_view comment, std::string_view name) {
  std::size_t pos = 0;
  while (pos < comment.size()) {
    std::size_t end = comment.find_first_of(" \t", pos);
    if (end == std::string_view::npos) end = comment.size();
    std::string_view token = comment.substr(pos, end - pos);
    if (token.size() > name.size() && token.starts_with(name) && token[name.size()] == ':') {
      return std::string(token.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return "";
}

}  // namespace quorvelline::update
