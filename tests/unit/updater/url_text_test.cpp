/*
 * Checks the updater's URL text helpers: version percent-encoding, lossy percent-decoding,
 * placeholder filling and absolute URL parsing.
 */
#include <gtest/gtest.h>

#include "updater/url_text.hpp"

using namespace ardenfell::updater;

// Only '+', control bytes and bytes from 0x7F up become upper-case escapes; '-', '.', space and
// '/' pass through unchanged.
TEST(UrlTextTest, VersionEncodingTurnsPlusAndNonAsciiIntoHex) {
    EXPECT_EQ(percent_encode_version("2026.24.0+27278842238"), "2026.24.0%2B27278842238");
    EXPECT_EQ(percent_encode_version("1.0.0-rc.1"), "1.0.0-rc.1");
    EXPECT_EQ(percent_encode_version(std::string("a\x01\x7f\xc3\xa4 /", 7)), "a%01%7F%C3%A4 /");
}

// The stored endpoint has its placeholder braces percent-encoded, so it is decoded before the
// version, target and architecture are filled in. The parsed URL must come back unchanged.
TEST(UrlTextTest, StoredEndpointBecomesTheRequestAddress) {
    const std::string stored =
        "https://updates.example.invalid/api/qvd/update/3f0c7a1e-9d52-4b68-a2e4-60c1d8b7f935/"
        "%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D";
    const std::string filled = fill_placeholders(
        percent_decode_lossy(stored), percent_encode_version("2026.24.0+27278842238"), "windows", "x86_64");
    EXPECT_EQ(
        filled,
        "https://updates.example.invalid/api/qvd/update/3f0c7a1e-9d52-4b68-a2e4-60c1d8b7f935/windows/x86_64/"
        "2026.24.0%2B27278842238");
    auto url = parse_absolute_url(filled);
    ASSERT_TRUE(url.ok()) << url.message();
    EXPECT_EQ(*url, filled);
}

// Broken escapes stay as written, and a lone 0xFF byte becomes the replacement character U+FFFD.
// Escapes that form valid UTF-8 decode as they are.
TEST(UrlTextTest, DecodingIsLossyOnInvalidUtf8) {
    EXPECT_EQ(percent_decode_lossy("%41%zz%4"), "A%zz%4");
    EXPECT_EQ(percent_decode_lossy("a%FFb"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(percent_decode_lossy("%C3%A4"), "\xC3\xA4");
}

TEST(UrlTextTest, RelativeAndMalformedUrlsAreRefused) {
    EXPECT_FALSE(parse_absolute_url("/relative/path").ok());
    EXPECT_FALSE(parse_absolute_url("not a url").ok());
    EXPECT_FALSE(parse_absolute_url("").ok());
    EXPECT_TRUE(parse_absolute_url("https://example.invalid/x.zip").ok());
}
