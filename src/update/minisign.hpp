// minisign signatures on libsodium: Ed25519 over the file ("Ed", legacy) or over its BLAKE2b-512
// hash ("ED", prehashed), the signer's key id matched, and the global signature over the
// signature and its trusted comment checked too, so the comment cannot be changed either.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace mizzlet::update {

struct MinisignKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 hash of the file
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<unsigned char, 64> global_signature{};
};

// The key as the configuration carries it (base64 of the two-line key file), the key file's
// text, or its key line alone.
common::Result<MinisignKey> read_minisign_key(std::string_view text);

// The four lines of a signature file.
common::Result<MinisignSignature> read_minisign_signature(std::string_view text);

// Checks `message` against the signature and key: key ids equal, the signature over the message
// (or its hash), the global signature over signature and trusted comment.
common::Result<void> verify_minisign(std::string_view message, const MinisignSignature& signature,
                                     const MinisignKey& key);

// The same over a file of at most `max_bytes`, read through once (hashed as it is read for "ED").
common::Result<void> verify_minisign_file(const std::filesystem::path& path, std::string_view signature_text,
                                          std::string_view key_text, std::uint64_t max_bytes);

}  // namespace mizzlet::update
