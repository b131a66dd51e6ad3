// minisign signatures over installers, checked with libsodium (Ed25519).
//
// Both texts arrive base64-encoded as one line: the public key is the whole
// public-key file, the signature the whole ".minisig" file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv::shell {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// The key id in 16 hexadecimal digits, most significant first.
std::string key_id_text(const KeyId& id);

// Checks the file against the signature and the trusted comment against the
// global signature; any mismatch is an error.
Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       const std::filesystem::path& file);

}  // namespace qv::shell
