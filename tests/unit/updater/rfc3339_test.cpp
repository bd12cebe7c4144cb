// The date-time check of the manifest's pub_date: each way a text can be wrong gives its own reason, the
// first fault met from the left deciding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/rfc3339.hpp"

using namespace ardenfell::updater;

namespace {

const std::string kShort = "premature end of input";
const std::string kInvalid = "input contains invalid characters";
const std::string kRange = "input is out of range";
const std::string kTrailing = "trailing input";

TEST(Rfc3339Test, ValidDateTimes) {
    for (const char* text : {
             "2026-06-01T08:15:02Z",
             "2026-06-01t08:15:02z",
             "2026-06-01 08:15:02+02:00",
             "2026-06-01T08:15:02.5-11:30",
             "2028-02-29T23:59:60.123456789+23:59",  // a leap day and a leap second
             "2000-02-29T00:00:00Z",
         }) {
        const auto checked = check_rfc3339(text);
        EXPECT_TRUE(checked.ok()) << text << ": " << checked.message();
    }
}

TEST(Rfc3339Test, EachFaultHasItsReason) {
    struct Case {
        const char* text;
        const std::string& reason;
    };
    const std::vector<Case> cases = {
        {"", kShort},
        {"2026-06-01", kShort},
        {"2026-06-01T08:15", kShort},
        {"2026-06-01T08:15:02", kShort},   // no offset
        {"2026-06-01T08:15:02.", kShort},  // a point without a digit
        {"2026-06-01T08:15:02+02", kShort},
        {"2026/06/01T08:15:02Z", kInvalid},
        {"2026-6-01T08:15:02Z", kInvalid},
        {"2026-06-01X08:15:02Z", kInvalid},
        {"2026-06-01T08:15:02.Z", kInvalid},
        {"2026-06-01T08:15:02 Z", kInvalid},
        {"2026-06-01T08:15:02+02-00", kInvalid},
        {"2026-06-01T08:15:02Zjunk", kTrailing},
        {"2026-13-01T00:00:00Zjunk", kTrailing},  // the trailing text is found before the month
        {"2026-02-29T00:00:00Z", kRange},
        {"1900-02-29T00:00:00Z", kRange},
        {"2026-00-10T00:00:00Z", kRange},
        {"2026-13-01T00:00:00Z", kRange},
        {"2026-06-31T00:00:00Z", kRange},
        {"2026-06-00T00:00:00Z", kRange},
        {"2026-06-01T24:00:00Z", kRange},
        {"2026-06-01T23:60:00Z", kRange},
        {"2026-06-01T23:59:61Z", kRange},
        {"2026-06-01T08:15:02+24:00", kRange},
        {"2026-06-01T08:15:02-02:60", kRange},
    };
    for (const auto& c : cases) {
        const auto checked = check_rfc3339(c.text);
        ASSERT_FALSE(checked.ok()) << c.text;
        EXPECT_EQ(checked.message(), c.reason) << c.text;
    }
}

}  // namespace
