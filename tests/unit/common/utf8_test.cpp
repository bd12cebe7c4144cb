// The UTF-8 check every module uses on outside bytes.
#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace ardenfell {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly) {
    EXPECT_TRUE(utf8::is_valid(""));
    EXPECT_TRUE(utf8::is_valid("plain ascii"));
    EXPECT_TRUE(utf8::is_valid("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5"));  // é € 🎵
    EXPECT_TRUE(utf8::is_valid("\xf4\x8f\xbf\xbf"));                      // U+10FFFF
    EXPECT_FALSE(utf8::is_valid("\xf4\x90\x80\x80"));                     // above U+10FFFF
    EXPECT_FALSE(utf8::is_valid("\xe0\x80\xaf"));                         // overlong
    EXPECT_FALSE(utf8::is_valid("\xc3"));                                 // truncated
    EXPECT_FALSE(utf8::is_valid("\x80"));                                 // lone continuation
}

}  // namespace
}  // namespace ardenfell
