#include "common/ascii.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

namespace ardenfell::ascii {
namespace {

TEST(Ascii, FoldsOnlyTheLettersAToZ) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const bool upper = byte >= 'A' && byte <= 'Z';
        const bool letter = upper || (byte >= 'a' && byte <= 'z');
        EXPECT_EQ(to_lower(c), upper ? static_cast<char>(byte + 32) : c) << byte;
        EXPECT_EQ(is_alpha(c), letter) << byte;
        EXPECT_EQ(is_digit(c), byte >= '0' && byte <= '9') << byte;
    }
    EXPECT_EQ(to_lower(std::string_view("Amp-1._MRWConnect._TCP.Local.\xC4\xB0\xDD")),
              "amp-1._mrwconnect._tcp.local.\xC4\xB0\xDD");
}

TEST(Ascii, ComparesIgnoringAsciiCaseOnly) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Length", "content-length", true},
        {"LOCATION:", "location:", true},
        {"Info", "INFO", true},
        {"", "", true},
        {"Info", "Inf", false},
        {"Info", "Infx", false},
        {"[", "{", false},        // 0x5B and 0x7B are 32 apart but no letters
        {"@", "`", false},        // 0x40 and 0x60 likewise
        {"\xC7", "\xE7", false},  // Ç and ç in ISO-8859-9: not ASCII, not folded
        {"I", "\xFD", false},     // I and the dotless ı of ISO-8859-9
        {"i", "\xDD", false},     // i and the dotted İ
    };
    for (const auto& c : cases)
        EXPECT_EQ(iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// GTK sets the locale from the environment at start-up; in a Turkish one the C library folds "I" to a dotless
// "ı" and "i" up to a dotted "İ", and counts bytes above 0x7F as letters. (setenv and setlocale are safe
// here: this test program starts no thread.)
TEST(Ascii, IgnoresTheLocale) {
#ifdef ARDENFELL_TEST_LOCPATH
    ::setenv("LOCPATH", ARDENFELL_TEST_LOCPATH, 1);  // NOLINT(concurrency-mt-unsafe)
#endif
    const char* turkish = nullptr;
    for (const char* name : {"tr_TR.ISO-8859-9", "tr_TR.UTF-8", "tr_TR.utf8", "tr_TR"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {  // NOLINT(concurrency-mt-unsafe)
            turkish = name;
            break;
        }
    }
#ifdef ARDENFELL_TEST_LOCPATH
    ASSERT_NE(turkish, nullptr) << "the Turkish locale made for this test does not load";
#else
    if (turkish == nullptr)
        GTEST_SKIP() << "no Turkish locale on this machine";
#endif
    // The locale does fold differently, or this test would show nothing.
    EXPECT_NE(std::tolower('I'), 'i') << turkish;

    EXPECT_EQ(to_lower('I'), 'i');
    EXPECT_EQ(to_lower(std::string_view("LINK")), "link");
    EXPECT_TRUE(iequals("location:", "LOCATION:"));
    EXPECT_TRUE(iequals("_MRWCONNECT._TCP.LOCAL.", "_mrwconnect._tcp.local."));
    EXPECT_FALSE(iequals("I", "\xFD"));
    EXPECT_FALSE(is_alpha('\xE7'));
    std::setlocale(LC_ALL, "C");  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace
}  // namespace ardenfell::ascii
