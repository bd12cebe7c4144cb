/*
 * Parses the public key and signature documents and checks a package with them through OpenSSL.
 * Each document is base64 of a UTF-8 text whose lines are read by position, and the first line of
 * each is never examined. The key's second line decodes to 42 bytes: a two-byte tag, an eight-byte
 * key id and a 32-byte key. The signature's second line decodes to 74 bytes (tag, key id, 64-byte
 * signature), its third line is the trusted comment and its fourth the 64-byte global signature.
 * verify_package needs equal key ids, a valid package signature and then a valid global signature,
 * and returns the first failure.
 */
#include "updater/signature.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/base64.hpp"
#include "common/owned.hpp"
#include "common/utf8.hpp"

namespace ardenfell::updater {
namespace {

const std::string kVerifyPrefix = "Verify signature error: ";
const std::string kBadEncoding = "Encoding error: the key or signature document is malformed";
const std::string kUnsupported = "This signature algorithm is not supported by this implementation";
const std::string kOtherKey = "The signature was created with a different key than the one provided";
const std::string kFailed = "The signature verification failed";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Every error found after the outer decoding carries the "Verify signature error: " prefix.
Error verify_error(const std::string& text) {
    return fail(kVerifyPrefix + text);
}

// base64 -> bytes -> UTF-8 text; the outer layer of both documents.
Result<std::string> decode_document(std::string_view base64_text) {
    // Bad base64 gives "Signature decoding error: ..."; bytes that are not UTF-8 give the message
    // quoting the input text.
    auto bytes = base64_decode(base64_text);
    if (!bytes)
        return fail("Signature decoding error: " + bytes.message());
    std::string text(bytes->begin(), bytes->end());
    if (!utf8::is_valid(text)) {
        return fail("The text `" + std::string(base64_text) +
                    "` does not decode to a UTF-8 signature file: a signature or key must be the base64 form "
                    "of the file made by the release signing tool");
    }
    return text;
}

// Splits at line feeds, dropping a carriage return before each.
std::vector<std::string> split_lines(const std::string& text) {
    // A final line feed adds no empty line, so "a\r\nb\n" gives {"a", "b"}; an empty line between
    // two line feeds is kept, and empty text gives no lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Inner base64 of a document line with an exact size.
template <std::size_t N>
Result<std::array<std::uint8_t, N>> decode_exact(const std::string& line) {
    // Bad base64 and a wrong length give the same malformed-document error; the size test comes
    // before the copy, so exactly N bytes are copied.
    auto bytes = base64_decode(line);
    if (!bytes || bytes->size() != N)
        return verify_error(kBadEncoding);
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;

}  // namespace

// Hashes the whole span in one call; the 64-byte result is what the "ED" form signs.
std::array<std::uint8_t, 64> blake2b512(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 64> out{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_blake2b512(), nullptr);
    return out;
}

// A failure to build the key or the context also returns false, so callers see it as a bad
// signature. The null digest in EVP_DigestVerifyInit is the one-shot form that OpenSSL's Ed25519
// requires.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey)
        return false;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) ==
           1;
}

Result<PublicKey> read_public_key(std::string_view base64_text) {
    auto text = decode_document(base64_text);
    if (!text)
        return text.error();
    const auto lines = split_lines(*text);
    if (lines.size() < 2)
        return verify_error(kBadEncoding);
    auto raw = decode_exact<42>(lines[1]);
    if (!raw)
        return raw.error();
    const auto& b = *raw;
    // The key accepts either tag, "Ed" or "ED". Bytes 2 to 9 are the key id and bytes 10 to 41 the
    // raw key.
    if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D'))
        return verify_error(kUnsupported);
    PublicKey key;
    std::copy(b.begin() + 2, b.begin() + 10, key.key_id.begin());
    std::copy(b.begin() + 10, b.end(), key.key.begin());
    return key;
}

Result<SignatureDocument> read_signature(std::string_view base64_text) {
    auto text = decode_document(base64_text);
    if (!text)
        return text.error();
    const auto lines = split_lines(*text);
    if (lines.size() < 4)
        return verify_error(kBadEncoding);
    auto raw = decode_exact<74>(lines[1]);
    if (!raw)
        return raw.error();
    // The global signature covers the comment without this prefix.
    if (!lines[2].starts_with(kTrustedPrefix))
        return verify_error(kBadEncoding);
    auto global = decode_exact<64>(lines[3]);
    if (!global)
        return global.error();

    const auto& b = *raw;
    SignatureDocument doc;
    // The tag is case-sensitive: "Ed" signs the package itself, "ED" its BLAKE2b-512 digest, and
    // anything else is unsupported.
    if (b[0] == 'E' && b[1] == 'd') {
        doc.prehashed = false;
    } else if (b[0] == 'E' && b[1] == 'D') {
        doc.prehashed = true;
    } else {
        return verify_error(kUnsupported);
    }
    std::copy(b.begin() + 2, b.begin() + 10, doc.key_id.begin());
    std::copy(b.begin() + 10, b.end(), doc.signature.begin());
    doc.trusted_comment = lines[2].substr(kTrustedPrefix.size());
    doc.global_signature = *global;
    return doc;
}

Result<void> verify_package(std::span<const std::uint8_t> package, std::string_view signature_base64,
                            std::string_view public_key_base64) {
    auto key = read_public_key(public_key_base64);
    if (!key)
        return key.error();
    auto sig = read_signature(signature_base64);
    if (!sig)
        return sig.error();
    // The key ids are compared before any cryptographic work, so a signature made with another key
    // gets its own message.
    if (sig->key_id != key->key_id)
        return verify_error(kOtherKey);

    bool ok;
    if (sig->prehashed) {
        const auto digest = blake2b512(package);
        ok = ed25519_verify(key->key, digest, sig->signature);
    } else {
        ok = ed25519_verify(key->key, package, sig->signature);
    }
    if (!ok)
        return verify_error(kFailed);

    // The message is the 64 signature bytes followed by the comment, so a comment "abc" makes a
    // 67-byte message.
    std::vector<std::uint8_t> global_message(sig->signature.begin(), sig->signature.end());
    global_message.insert(global_message.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
    if (!ed25519_verify(key->key, global_message, sig->global_signature))
        return verify_error(kFailed);
    return {};
}

}  // namespace ardenfell::updater
