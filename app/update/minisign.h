#pragma once

// Signatures in the minisign format, checked with libsodium. The settings carry the public-key file
// (a comment line and a key line) and the feed carries the signature file (comment, signature,
// trusted comment, global signature), each base64-encoded as one line.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quorvelline::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signed message is the file's BLAKE2b-512 hash
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// From the base64 text of a public-key file.
tl::expected<PublicKey, std::string> parse_public_key(std::string_view encoded_file);

// From the base64 text of a signature file.
tl::expected<Signature, std::string> parse_signature(std::string_view encoded_file);

// Checks the trusted comment against the key, without the file: the comment is signed together with
// the file's signature, so it can be trusted before anything is downloaded.
tl::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// The "name:value" fields of a trusted comment, separated by tabs or blanks (minisign writes
// "timestamp:1750000000\tfile:name"); the value of name, or "" when the comment has none.
std::string trusted_comment_field(std::string_view comment, std::string_view name);

// Checks the file's bytes and the trusted comment against the key.
tl::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                            const std::filesystem::path& file);

}  // namespace quorvelline::update
