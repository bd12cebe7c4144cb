// Test-side signing: key pairs in the documents the updater reads, and signatures of packages.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ardenfell::updater::testing {

struct SecretKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> seed{};
    std::array<std::uint8_t, 32> public_key{};
};

SecretKey generate_key();

// The public key document ("untrusted comment: ..." line and key line) and its base64 form (152 characters).
std::string public_document(const SecretKey& key);
std::string public_key_base64(const SecretKey& key);

// The secret file: an untrusted comment line, then base64 of "Ed", key id, seed and public key.
std::string secret_document(const SecretKey& key);
SecretKey read_secret_document(const std::string& text);
SecretKey load_secret(const std::filesystem::path& path);

// The signature document of `package`, and its base64 form as a manifest carries it.
std::string signature_document(const SecretKey& key, const std::vector<std::uint8_t>& package, bool prehashed,
                               const std::string& trusted_comment = "timestamp:1780000000\tfile:package");
std::string sign_base64(const SecretKey& key, const std::vector<std::uint8_t>& package, bool prehashed = true,
                        const std::string& trusted_comment = "timestamp:1780000000\tfile:package");

std::array<std::uint8_t, 64> ed25519_sign(const SecretKey& key, const std::uint8_t* data, std::size_t size);

}  // namespace ardenfell::updater::testing
