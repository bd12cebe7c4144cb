/*
 * Checks the embedded asset table through lookup and table(). The page shell must be found only by
 * its exact key. Every entry must expand to its recorded size under a key that starts with '/' and
 * has no backslash. Font entries must begin with their format signature. script_hashes() must hold
 * exactly one quoted sha256 source for each .js entry, which the test recomputes with OpenSSL.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "assets/assets.hpp"

namespace ardenfell::assets {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// EVP_Digest writes the 32-byte SHA-256 digest and sets size. EVP_EncodeBlock turns it into padded
// base64 plus a trailing NUL and returns the length without the NUL: 32 bytes give 44 characters,
// so out[64] has room.
std::string sha256_base64(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    unsigned char out[64];
    const int n = EVP_EncodeBlock(out, digest, static_cast<int>(size));
    return {reinterpret_cast<char*>(out), static_cast<std::size_t>(n)};
}

TEST(AssetLookup, FindsThePageShellByItsExactKey) {
    const auto page = lookup("/index.html");
    ASSERT_TRUE(page.has_value());
    // Only the first 15 characters are lowered, so "<!DOCTYPE html>" and "<!doctype html>" both
    // pass.
    auto head = as_text(*page).substr(0, 15);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(head, "<!doctype html>");
}

TEST(AssetLookup, KeysMatchExactly) {
    // A missing leading slash, any case change, a trailing or doubled slash and the empty key must
    // all miss.
    for (const char* key : {"index.html", "/INDEX.HTML", "/Index.html", "/index.html/", "//index.html", ""}) {
        EXPECT_FALSE(lookup(key).has_value()) << key;
    }
}

TEST(AssetLookup, EveryEntryExpandsToItsRecordedSize) {
    for (const auto& entry : table()) {
        const auto bytes = lookup(entry.key);
        ASSERT_TRUE(bytes.has_value()) << entry.key;
        EXPECT_EQ(bytes->size(), entry.expanded_size) << entry.key;
        EXPECT_EQ(entry.key.front(), '/');
        EXPECT_EQ(entry.key.find('\\'), std::string_view::npos);
    }
}

TEST(AssetLookup, FontsBeginWithTheirSignature) {
    for (const auto& entry : table()) {
        // A ".woff2" key does not end with ".woff", so at most one flag is set and the signature
        // is chosen by the longer suffix.
        const bool woff = entry.key.ends_with(".woff"), woff2 = entry.key.ends_with(".woff2");
        if (!woff && !woff2)
            continue;
        const auto text = as_text(*lookup(entry.key));
        EXPECT_EQ(text.substr(0, 4), woff2 ? "wOF2" : "wOFF") << entry.key;
    }
}

TEST(ScriptHashes, OnePerScriptAndEachMatchesItsScript) {
    std::vector<std::string> expected;
    for (const auto& entry : table()) {
        if (entry.key.ends_with(".js"))
            expected.push_back("'sha256-" + sha256_base64(*lookup(entry.key)) + "'");
    }
    // Both lists are sorted so the order of script_hashes() does not matter, while a duplicate,
    // missing or extra hash still fails the comparison.
    std::vector<std::string> hashes(script_hashes().begin(), script_hashes().end());
    std::sort(expected.begin(), expected.end());
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(hashes, expected);
    for (const auto& hash : hashes)
        EXPECT_EQ(hash.size(), 53u) << hash;
}

}  // namespace
}  // namespace ardenfell::assets
