/*
 * Checks the text posted for each event, including the debug-like form of download progress with
 * an optional length. It also covers parse_content_length, which accepts only plain decimal digits
 * with an optional leading plus that fit in 64 bits, and reason_phrase's fallback for unknown
 * statuses.
 */
#include <gtest/gtest.h>

#include "updater/events.hpp"
#include "updater/http_client.hpp"
#include "updater/http_status.hpp"

using namespace ardenfell::updater;

TEST(EventsTest, TextForms) {
    EXPECT_EQ(text_form(AlreadyUpToDate{}), "AlreadyUpToDate");
    EXPECT_EQ(text_form(DownloadProgress{16384, 2097152}),
              "DownloadProgress { chunk_length: 16384, content_length: Some(2097152) }");
    EXPECT_EQ(text_form(DownloadProgress{7, std::nullopt}),
              "DownloadProgress { chunk_length: 7, content_length: None }");
    EXPECT_EQ(text_form(Downloaded{}), "Downloaded");
    EXPECT_EQ(text_form(Failed{"boom"}), "boom");
    EXPECT_TRUE(is_error(Failed{"boom"}));
    EXPECT_FALSE(is_error(Downloaded{}));
}

TEST(EventsTest, ContentLengthAndReasonPhrases) {
    EXPECT_EQ(parse_content_length("2097152"), 2097152u);
    EXPECT_EQ(parse_content_length("+12"), 12u);
    EXPECT_EQ(parse_content_length("18446744073709551615"), UINT64_MAX);
    // Rejected: empty, a bare sign, a minus, trailing or inner junk, a doubled sign, one past
    // UINT64_MAX, and hex.
    for (const char* bad : {"", "+", "-1", "12a", "1 2", "++1", "18446744073709551616", "0x10"}) {
        EXPECT_FALSE(parse_content_length(bad).has_value()) << bad;
    }
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(500), "Internal Server Error");
    // A status with no standard phrase gets the placeholder text.
    EXPECT_EQ(reason_phrase(299), "<unknown status code>");
}
