/*
 * Tests strict version parsing, writing back the normal form, and an ordering where build metadata
 * breaks ties after the usual precedence rules.
 */
#include <gtest/gtest.h>

#include "updater/version.hpp"

using namespace ardenfell::updater;

namespace {

// On a parse failure this records a test failure with the text and message, then returns a default
// Version, so the test keeps running.
Version v(const char* text) {
    auto r = parse_version(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.message());
    return r.ok() ? *r : Version{};
}

}  // namespace

TEST(VersionTest, ParsesAndWritesBackTheNormalForm) {
    const auto parsed = v("2026.24.0+27278842238");
    EXPECT_EQ(parsed.major, 2026u);
    EXPECT_EQ(parsed.minor, 24u);
    EXPECT_EQ(parsed.patch, 0u);
    EXPECT_EQ(parsed.build, std::vector<std::string>{"27278842238"});
    EXPECT_EQ(parsed.to_string(), "2026.24.0+27278842238");
    EXPECT_EQ(v("1.0.0-alpha.1+exp.sha.5114f85").to_string(), "1.0.0-alpha.1+exp.sha.5114f85");
    // Leading zeros are allowed in build metadata.
    EXPECT_EQ(v("1.0.0+007").to_string(), "1.0.0+007");
}

// Covers missing or extra parts, leading zeros outside build metadata, empty parts or identifiers,
// and surrounding whitespace. It also covers a prefix, disallowed characters and a major number
// too large to hold.
TEST(VersionTest, StrictParseRefusesLooseForms) {
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-01", "1.2.3-",
                            "1.2.3+", "1.2.3-a..b", "1.2.3+a..b", " 1.2.3", "1.2.3 ", "v1.2.3", "1.2.3-a_b",
                            "1.2.3+ä", "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_version(bad).ok()) << bad;
    }
    EXPECT_FALSE(parse_version("01.2.3").message().empty());
}

// Here build metadata takes part in the order: "1.0.0" < "1.0.0+1" < "1.0.0+01" < "1.0.0+2". So
// numeric build identifiers compare by value with "01" after "1", and alphanumeric ones sort after
// numeric ones.
TEST(VersionTest, OrderFollowsPrecedenceWithBuildMetadata) {
    // Each version is lower than the next.
    const char* ascending[] = {
        "1.0.0-alpha",
        "1.0.0-alpha.1",
        "1.0.0-alpha.beta",
        "1.0.0-beta",
        "1.0.0-beta.2",
        "1.0.0-beta.11",
        "1.0.0-rc.1",
        "1.0.0",
        "1.0.0+1",
        "1.0.0+01",
        "1.0.0+2",
        "1.0.0+10",
        "1.0.0+10.1",
        "1.0.0+a",
        "1.0.0+b",
        "1.0.1",
        "1.1.0",
        "2.0.0",
        "2026.24.0",
        "2026.24.0+27278842238",
        "2026.24.0+27278842239",
        "2026.25.0",
    };
    // Only neighbours are compared, in both directions, so operator< and operator> are both
    // checked along the whole chain.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
    }
    EXPECT_EQ(v("2026.24.0+27278842238"), v("2026.24.0+27278842238"));
    // Big numeric identifiers compare by value, not as text.
    EXPECT_LT(v("1.0.0-9"), v("1.0.0-123456789012345678901234567890"));
}
