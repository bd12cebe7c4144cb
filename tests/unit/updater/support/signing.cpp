/*
 * Makes Ed25519 keys and signature documents in the text layout the updater reads. Each document
 * is an untrusted comment line and then base64 of a two-letter tag, the 8-byte key id and the key
 * or signature bytes. generate_key supplies a random id and seed, and the public, secret and
 * signature writers lay out those fields; read_secret_document undoes secret_document.
 * ed25519_sign is the one signing step, used for the package (or its blake2b512 digest) and for
 * the global signature over the package signature plus the trusted comment.
 */
#include "signing.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "common/base64.hpp"
#include "updater/signature.hpp"

namespace ardenfell::updater::testing {
namespace {

// Upper-case hex, high nibble first, so 8 bytes give 16 characters; a byte 0x3C gives "3C".
std::string hex_id(const std::array<std::uint8_t, 8>& id) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : id) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Turns a failed base64 result into an exception carrying its message, so callers only ever get
// the bytes.
std::vector<std::uint8_t> decode(const std::string& text) {
    auto r = base64_decode(text);
    if (!r)
        throw std::runtime_error("bad base64 in key file: " + r.message());
    return *r;
}

}  // namespace

// The public key is derived from the random seed through OpenSSL's raw Ed25519 key, so the seed
// and public key fields belong together.
SecretKey generate_key() {
    SecretKey key;
    RAND_bytes(key.key_id.data(), 8);
    RAND_bytes(key.seed.data(), 32);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), 32), EVP_PKEY_free);
    std::size_t len = 32;
    EVP_PKEY_get_raw_public_key(pkey.get(), key.public_key.data(), &len);
    return key;
}

// 42 raw bytes ("Ed", the 8-byte id, the 32-byte key) give a 56-character key line.
std::string public_document(const SecretKey& key) {
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key.key_id.begin(), key.key_id.end());
    raw.insert(raw.end(), key.public_key.begin(), key.public_key.end());
    return "untrusted comment: ardenfell update key " + hex_id(key.key_id) + "\n" +
           base64_encode(raw.data(), raw.size()) + "\n";
}

// Encodes the whole document, not only the key line. The 40-character comment prefix, 16 hex
// digits and a newline make 57 bytes, and the key line is another 57. Base64 of those 114 bytes is
// 152 characters.
std::string public_key_base64(const SecretKey& key) {
    return base64_encode(public_document(key));
}

std::string secret_document(const SecretKey& key) {
    std::vector<std::uint8_t> raw = {'E', 'd'};
    raw.insert(raw.end(), key.key_id.begin(), key.key_id.end());
    raw.insert(raw.end(), key.seed.begin(), key.seed.end());
    raw.insert(raw.end(), key.public_key.begin(), key.public_key.end());
    return "untrusted comment: ardenfell TEST update secret key " + hex_id(key.key_id) + "\n" +
           base64_encode(raw.data(), raw.size()) + "\n";
}

// The first line is skipped as a comment, and anything after the second line is ignored; 74 is 2
// tag bytes + 8 id + 32 seed + 32 public key.
SecretKey read_secret_document(const std::string& text) {
    std::istringstream in(text);
    std::string comment, line;
    std::getline(in, comment);
    std::getline(in, line);
    const auto raw = decode(line);
    if (raw.size() != 74 || raw[0] != 'E' || raw[1] != 'd')
        throw std::runtime_error("not a secret key file");
    SecretKey key;
    std::copy(raw.begin() + 2, raw.begin() + 10, key.key_id.begin());
    std::copy(raw.begin() + 10, raw.begin() + 42, key.seed.begin());
    std::copy(raw.begin() + 42, raw.end(), key.public_key.begin());
    return key;
}

SecretKey load_secret(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return read_secret_document(ss.str());
}

// For Ed25519 no digest is named (null md), and EVP_DigestSign signs the whole message in one
// call; the signature is always 64 bytes.
std::array<std::uint8_t, 64> ed25519_sign(const SecretKey& key, const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), 32), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> sig{};
    std::size_t len = sig.size();
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get());
    EVP_DigestSign(ctx.get(), sig.data(), &len, data, size);
    return sig;
}

std::string signature_document(const SecretKey& key, const std::vector<std::uint8_t>& package, bool prehashed,
                               const std::string& trusted_comment) {
    std::array<std::uint8_t, 64> sig;
    if (prehashed) {
        const auto digest = blake2b512(package);
        sig = ed25519_sign(key, digest.data(), digest.size());
    } else {
        sig = ed25519_sign(key, package.data(), package.size());
    }
    // The tag "ED" marks a signature over the digest and "Ed" one over the raw package; the line
    // holds 2 + 8 + 64 = 74 bytes.
    std::vector<std::uint8_t> line2 = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line2.insert(line2.end(), key.key_id.begin(), key.key_id.end());
    line2.insert(line2.end(), sig.begin(), sig.end());

    // The global signature covers the 64 package-signature bytes followed by the trusted comment
    // text.
    std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
    const auto global = ed25519_sign(key, global_message.data(), global_message.size());

    return "untrusted comment: signature from ardenfell test key\n" +
           base64_encode(line2.data(), line2.size()) + "\ntrusted comment: " + trusted_comment + "\n" +
           base64_encode(global.data(), global.size()) + "\n";
}

std::string sign_base64(const SecretKey& key, const std::vector<std::uint8_t>& package, bool prehashed,
                        const std::string& trusted_comment) {
    return base64_encode(signature_document(key, package, prehashed, trusted_comment));
}

}  // namespace ardenfell::updater::testing
