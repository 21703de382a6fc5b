#pragma once
// Minisign signatures checked with libsodium: the public key and the signature
// file as the minisign tool writes them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qel::updater {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The two-line public-key file, or the Base64 of that file (the form build settings carry).
Result<PublicKey> parse_public_key(std::string_view text);

// Only the prehashed form ("ED", over the BLAKE2b-512 of the file, minisign's default) is taken:
// the legacy one ("Ed") signs the file itself, which can be checked only with all of it in memory.
struct Signature {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The four-line signature file.
Result<Signature> parse_signature(std::string_view text);

// Checks the file against the signature and the key. The error says why it is refused.
Status verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key);

// Base64 (standard alphabet, padded) that ignores surrounding whitespace; none when malformed.
Result<std::string> decode_base64(std::string_view text);

}  // namespace qel::updater
