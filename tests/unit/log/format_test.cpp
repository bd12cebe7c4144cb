/*
 * Pins down the log line format: a UTC timestamp, the level name, the target and the message, plus
 * the rule by which a level filter lets records through. The time checks run under several TZ
 * settings to show that the date never follows the local zone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "plugins/log/format.hpp"
#include "support/env_guard.hpp"

namespace ardenfell::log {
namespace {

using namespace std::chrono;
using testing::EnvGuard;

// Builds a UTC time point from a civil date through sys_days, so the expected values involve no
// time zone at all.
sys_time<milliseconds> utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TEST(LogFormat, LineHasTimeLevelTargetAndMessage) {
    EXPECT_EQ(format_line(utc(2026, 3, 14, 9, 26, 53), Level::Info, "webview::unknown", "App Started"),
              "[2026-03-14][09:26:53][INFO][webview::unknown] App Started");
    EXPECT_EQ(format_line(utc(2026, 1, 2, 3, 4, 5), Level::Error, "app", ""),
              "[2026-01-02][03:04:05][ERROR][app] ");
}

TEST(LogFormat, LevelNames) {
    EXPECT_EQ(level_name(Level::Error), "ERROR");
    EXPECT_EQ(level_name(Level::Warn), "WARN");
    EXPECT_EQ(level_name(Level::Info), "INFO");
    EXPECT_EQ(level_name(Level::Debug), "DEBUG");
    EXPECT_EQ(level_name(Level::Trace), "TRACE");
}

TEST(LogFormat, DateTurnsAtMidnightUtcWhateverTheLocalZone) {
    // The zones run from UTC+14 to UTC-8, with a half-hour offset among them, so any conversion
    // through local time would move the date or the hour for at least one of them; tzset makes the
    // C library reread TZ after each change.
    for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/Los_Angeles", "Asia/Kolkata"}) {
        EnvGuard tz("TZ", std::string(zone));
        ::tzset();
        SCOPED_TRACE(zone);
        // 23:59:59.999 prints as 23:59:59, so the milliseconds are dropped, not rounded into the
        // next day.
        EXPECT_EQ(format_time(utc(2026, 3, 14, 23, 59, 59, 999)), "[2026-03-14][23:59:59]");
        EXPECT_EQ(format_time(utc(2026, 3, 15, 0, 0, 0)), "[2026-03-15][00:00:00]");
        EXPECT_EQ(format_time(utc(2026, 12, 31, 23, 59, 59)), "[2026-12-31][23:59:59]");
        EXPECT_EQ(format_time(utc(2027, 1, 1, 0, 0, 0, 1)), "[2027-01-01][00:00:00]");
        EXPECT_EQ(format_time(utc(2028, 2, 29, 12, 0, 0)), "[2028-02-29][12:00:00]");
    }
    ::tzset();
}

TEST(LogFormat, MessageIsWrittenVerbatim) {
    EXPECT_EQ(format_line(utc(2026, 3, 14, 9, 26, 53), Level::Warn, "app", "two\nlines {} %s \x1b[31m"),
              "[2026-03-14][09:26:53][WARN][app] two\nlines {} %s \x1b[31m");
}

TEST(LogFormat, FilterPassesRecordsAtLeastAsSevere) {
    struct Case {
        LevelFilter filter;
        int least;  // the least severe level number that passes; 6: none
    };
    // Levels are numbered from 1 (Trace) to 5 (Error), and a record passes when its number is at
    // least the threshold: Warn has 4, so Warn and Error pass while Info, Debug and Trace do not.
    for (auto [filter, least] :
         {Case{LevelFilter::Off, 6}, Case{LevelFilter::Error, 5}, Case{LevelFilter::Warn, 4},
          Case{LevelFilter::Info, 3}, Case{LevelFilter::Debug, 2}, Case{LevelFilter::Trace, 1}}) {
        for (int level = 1; level <= 5; ++level)
            EXPECT_EQ(passes(filter, static_cast<Level>(level)), level >= least)
                << "filter " << static_cast<int>(filter) << " level " << level;
    }
}

}  // namespace
}  // namespace ardenfell::log
