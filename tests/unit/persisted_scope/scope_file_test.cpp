#include <gtest/gtest.h>

#include <array>
#include <random>

#include "plugins/persisted_scope/patterns.hpp"
#include "plugins/persisted_scope/scope_file.hpp"
#include "support/watchdog.hpp"

namespace ardenfell::persisted_scope {
namespace {

std::optional<Scope> decode(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return decode_scope(bytes);
}

TEST(ScopeFile, EmptyScopeIsSixteenZeroBytes) {
    EXPECT_EQ(encode_scope(Scope{}), std::string(16, '\0'));
    EXPECT_EQ(decode(std::string(16, '\0')), Scope{});
}

TEST(ScopeFile, LayoutAndRoundTrip) {
    const Scope scope{{"/a", "/b/**"}, {"/c[*]"}};
    const std::string expected = std::string("\x02\0\0\0\0\0\0\0", 8) + std::string("\x02\0\0\0\0\0\0\0", 8) +
                                 "/a" + std::string("\x05\0\0\0\0\0\0\0", 8) + "/b/**" +
                                 std::string("\x01\0\0\0\0\0\0\0", 8) + std::string("\x05\0\0\0\0\0\0\0", 8) +
                                 "/c[*]";
    EXPECT_EQ(encode_scope(scope), expected);
    EXPECT_EQ(decode(expected), scope);
    EXPECT_EQ(decode(expected + "trailing"), scope);
}

TEST(ScopeFile, BadFilesGiveNothing) {
    const std::string good = encode_scope(Scope{{"/a"}, {}});
    std::string not_utf8 = good;
    not_utf8[16] = '\xFF';
    std::string overrun = good;
    overrun[8] = '\x09';
    for (const std::string& file : {std::string(), std::string(15, '\0'), good.substr(0, good.size() - 1),
                                    not_utf8, overrun, std::string(8, '\xFF')})
        EXPECT_FALSE(decode(file)) << file.size() << " bytes";
}

TEST(ScopePatterns, EscapeMakesSpecialCharactersLiteral) {
    EXPECT_EQ(escape_pattern("/data/a[1]*?.txt"), "/data/a[[]1[]][*][?].txt");
    EXPECT_EQ(escape_pattern("/plain/path"), "/plain/path");
}

// The un-escape table, pattern and replacement in order, every backslash one byte.
const std::array<std::pair<std::string_view, std::string_view>, 7> kUnescapeTable{{
    {"[[]", "["},
    {"[]]", "]"},
    {"[?]", "?"},
    {"[*]", "*"},
    {"\\?\\?", "\\?"},
    {"\\\\?\\\\?\\", "\\\\?\\"},
    {"\\\\?\\\\\\?\\", "\\\\?\\"},
}};

TEST(ScopePatterns, UnescapeTable) {
    struct Case {
        std::string text;
        std::string plain;
    };
    std::vector<Case> cases{
        {"\\\\?\\\\?\\C:\\data", "\\\\?\\C:\\data"},
        {"/data/a[[]1[]]/[*][?]", "/data/a[1]/*?"},
        {"no escapes [x] \\ ?", "no escapes [x] \\ ?"},
        {"", ""},
    };
    for (const auto& [pattern, replacement] : kUnescapeTable)
        cases.push_back({std::string(pattern), std::string(replacement)});
    for (const auto& [text, plain] : cases)
        EXPECT_EQ(unescape_pattern(text), plain) << text;
}

TEST(ScopePatterns, NestedEscapesAreUndoneUntilNoneIsLeft) {
    const std::string path = "/data/a[1]/b*?";
    std::string text = path;
    for (int depth = 1; depth <= 4; ++depth) {
        text = escape_pattern(text);
        EXPECT_EQ(unescape_pattern(text), path) << "escaped " << depth << " times: " << text;
    }
    // The extended-length prefix doubled up again and again comes out once.
    EXPECT_EQ(unescape_pattern("\\?\\?\\?\\?C:\\x"), "\\?C:\\x");
    // A replacement that forms a new escape with its neighbours is replaced in the next pass.
    EXPECT_EQ(unescape_pattern("[[[][]]]"), "[]");  // "[[]]" after the first pass, "[]" after the second
}

// What un-escaping means, done the slow way: one pass from the start, replacing each pattern where it is
// found, and again while a pass replaced anything.
std::string unescape_pass_by_pass(std::string text) {
    for (bool replaced = true; replaced;) {
        replaced = false;
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            bool hit = false;
            for (const auto& [pattern, replacement] : kUnescapeTable) {
                if (std::string_view(text).substr(at).starts_with(pattern)) {
                    out += replacement;
                    at += pattern.size();
                    hit = replaced = true;
                    break;
                }
            }
            if (!hit)
                out += text[at++];
        }
        text = std::move(out);
    }
    return text;
}

TEST(ScopePatterns, UnescapingGivesWhatPassAfterPassGives) {
    // Texts where replacing in another order would give another result: a replacement completes a longer
    // pattern that the pass had already passed.
    for (const std::string text : {"\\\\?\\?\\\\?\\?", "[[[]]]", "\\?\\?\\?", "[[]]]"})
        EXPECT_EQ(unescape_pattern(text), unescape_pass_by_pass(text)) << text;
    std::mt19937 random(20);
    const std::string alphabet = "[]?*\\a";
    for (int i = 0; i < 20000; ++i) {
        std::string text(random() % 40, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        ASSERT_EQ(unescape_pattern(text), unescape_pass_by_pass(text)) << text;
    }
}

TEST(ScopePatterns, DeepNestingTakesNoLongerThanItsLength) {
    // Every pass takes off one level: pass by pass this is 100000 passes over 200 KB.
    const std::size_t depth = 100000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    std::string plain;
    EXPECT_TRUE(testing::finishes_within(std::chrono::seconds(5), [&] { plain = unescape_pattern(nested); }))
        << "un-escaping 200 KB of nested brackets did not finish";
    EXPECT_EQ(plain, "[]");
}

}  // namespace
}  // namespace ardenfell::persisted_scope
