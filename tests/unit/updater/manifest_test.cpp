/*
 * Checks read_manifest on parsed JSON: the flat form with url and signature at the top, the form
 * with a platforms map, the name alias for version, removal of the leading "v", null optional
 * fields, the pub_date calendar check, and the exact failure text of each rejected manifest. Every
 * text here is valid JSON, so each failure comes from the reader and not from the parse.
 */
#include <gtest/gtest.h>

#include "updater/manifest.hpp"

using namespace ardenfell::updater;
using ardenfell::Result;
using Json = nlohmann::json;

namespace {

// Wraps JSON parsing and reading so each case is a single call. Json::parse throws on malformed
// text, so any failure message comes only from read_manifest.
ardenfell::Result<ReleaseManifest> parse(const char* text) {
    return read_manifest(Json::parse(text));
}

}  // namespace

TEST(ManifestTest, DynamicFormWithAllKeys) {
    // Unknown keys such as "extra" are ignored, and the JSON escapes in notes arrive decoded, as
    // the checks below show.
    auto m = parse(R"({"version":"v2026.24.1","notes":"say \"hi\"\nbye","pub_date":"2026-06-01T08:15:02Z",
                      "url":"https://dl.example.invalid/p.zip","signature":"c2ln","with_elevated_task":true,
                      "extra":1})");
    ASSERT_TRUE(m.ok()) << m.message();
    EXPECT_EQ(m->version.to_string(), "2026.24.1");
    EXPECT_EQ(m->notes, "say \"hi\"\nbye");
    EXPECT_EQ(m->url, "https://dl.example.invalid/p.zip");
    EXPECT_EQ(m->signature, "c2ln");
    EXPECT_TRUE(m->with_elevated_task);
    // A top-level url selects the flat form, so no platforms map is built.
    EXPECT_FALSE(m->platforms.has_value());
}

TEST(ManifestTest, StaticFormAndAliases) {
    // The version is read from the "name" key, and null notes and pub_date count as absent.
    auto m = parse(R"({"name":"vv2026.24.0+27278842239","notes":null,"pub_date":null,"platforms":{
        "windows-x86_64":{"url":"https://dl.example.invalid/w.zip","signature":"d2lu"},
        "linux-x86_64":{"url":"https://dl.example.invalid/l.zip","signature":"bGlu","with_elevated_task":true}}})");
    ASSERT_TRUE(m.ok()) << m.message();
    EXPECT_EQ(m->version.to_string(), "2026.24.0+27278842239");  // every leading "v" goes
    EXPECT_FALSE(m->notes.has_value());
    ASSERT_TRUE(m->platforms.has_value());
    EXPECT_EQ(m->platforms->at("windows-x86_64").url, "https://dl.example.invalid/w.zip");
    // A platform entry without with_elevated_task reads as false; only the Linux entry sets it.
    EXPECT_FALSE(m->platforms->at("windows-x86_64").with_elevated_task);
    EXPECT_TRUE(m->platforms->at("linux-x86_64").with_elevated_task);
    // Offsets, fractions and leap seconds in the date are fine; impossible days are not.
    EXPECT_FALSE(parse(R"({"version":"1.0.0","pub_date":"2026-02-29T23:59:60.123+02:00","url":"https://a.b/c",
                         "signature":"s"})")
                     .ok());  // 2026 is not a leap year
    // The same text with 2028, a leap year, passes, so the offset, the fraction and second 60 were
    // not what failed above.
    EXPECT_TRUE(parse(R"({"version":"1.0.0","pub_date":"2028-02-29T23:59:60.123+02:00","url":"https://a.b/c",
                        "signature":"s"})")
                    .ok());
}

TEST(ManifestTest, FailureTexts) {
    struct Case {
        const char* manifest;
        const char* text;  // the reader's text, or its start when it ends with "*"
    };
    // A missing or null url or signature in the flat form gives a sentence about the updater
    // response, while the same key missing inside a platform entry gives the short "missing field"
    // text. Giving both version and name is rejected as a duplicate; neither value wins.
    const Case cases[] = {
        {R"({"url":"https://a.b/c","signature":"s"})", "missing field `version`"},
        {R"({"version":"1.0.0","name":"1.0.0","url":"https://a.b/c","signature":"s"})",
         "duplicate field `version`"},
        {R"({"version":"1.0.0","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":null,"signature":"s"})",
         "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.0","url":"https://a.b/c"})",
         "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"signature":"s"}}})", "missing field `url`"},
        {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://a.b/c"}}})",
         "missing field `signature`"},
        {R"({"version":"1.0.0","pub_date":"2026-06-01","url":"https://a.b/c","signature":"s"})",
         "invalid value for `pub_date`: premature end of input"},
        {R"({"version":"1.0.0","pub_date":"June 1st","url":"https://a.b/c","signature":"s"})",
         "invalid value for `pub_date`: *"},
        {R"({"version":"1.02.0","url":"https://a.b/c","signature":"s"})",
         "invalid leading zero in minor version number"},
        {R"({"version":"V1.0.0","url":"https://a.b/c","signature":"s"})", "unexpected character 'V' *"},
        {R"({"version":"1.0.0","url":"/relative","signature":"s"})", "invalid URL: *"},
        {R"({"version":5,"url":"https://a.b/c","signature":"s"})",
         "invalid type: integer `5`, expected a string"},
        {R"({"version":"1.0.0","url":"https://a.b/c","signature":"s","with_elevated_task":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"("1.0.0")", "invalid type: string \"1.0.0\", expected *"},
        {R"(42)", "invalid type: integer `42`, expected *"},
        {R"(true)", "invalid type: boolean `true`, expected *"},
        {R"(null)", "invalid type: null, expected *"},
    };
    // A text ending in "*" is compared as a prefix once the star is removed, for messages whose
    // tail comes from the date, version or URL parser. substr keeps a shorter message whole, so
    // the comparison fails instead of throwing.
    for (const auto& c : cases) {
        auto m = parse(c.manifest);
        ASSERT_FALSE(m.ok()) << c.manifest;
        std::string expected = c.text;
        if (!expected.empty() && expected.back() == '*') {
            expected.pop_back();
            EXPECT_EQ(m.message().substr(0, expected.size()), expected)
                << c.manifest << " gave " << m.message();
        } else {
            EXPECT_EQ(m.message(), expected) << c.manifest;
        }
    }
}
