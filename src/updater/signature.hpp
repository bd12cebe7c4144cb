// Update signatures: the public key document and the four-line signature document, both handed over in their
// base64 form, checked with Ed25519 (over the package, or over its BLAKE2b-512 digest for the "ED" form).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardenfell::updater {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct SignatureDocument {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the package
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Reads the two documents from their base64 forms. Failures carry the full error texts
// ("Signature decoding error: ...", "Verify signature error: ...").
Result<PublicKey> read_public_key(std::string_view base64_text);
Result<SignatureDocument> read_signature(std::string_view base64_text);

// The whole check: both documents, the key identifiers, the package signature and the global signature.
Result<void> verify_package(std::span<const std::uint8_t> package, std::string_view signature_base64,
                            std::string_view public_key_base64);

// Ed25519 verification and BLAKE2b-512, used by the check and by the test tooling.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature);
std::array<std::uint8_t, 64> blake2b512(std::span<const std::uint8_t> data);

}  // namespace ardenfell::updater
