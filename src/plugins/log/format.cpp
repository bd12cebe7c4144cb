/*
 * Turns a log record's level and UTC time point into the text of a log line; format_line puts
 * together the time stamp from format_time, the level name from level_name and the target and
 * message, while passes decides separately whether a level gets through a filter.
 */
#include "plugins/log/format.hpp"

#include <cstdio>

namespace ardenfell::log {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    // A value outside the five named levels still gets a name, and that name is "INFO".
    return "INFO";
}

bool passes(LevelFilter filter, Level level) {
    // Error is 5 and Trace 1; filter Error lets 5 through, filter Trace everything from 1.
    int least = 6 - static_cast<int>(filter);
    // Off is tested on its own, so it lets nothing through whatever `least` comes to for it.
    return filter != LevelFilter::Off && static_cast<int>(level) >= least;
}

std::string format_time(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Calendar arithmetic on the UTC time point itself: the local time zone never enters.
    auto seconds = floor<std::chrono::seconds>(time);
    auto day = floor<days>(seconds);
    year_month_day date{day};
    // Flooring to days first keeps `seconds - day` within one day (0 to 86399 seconds), even for
    // times before the epoch.
    hh_mm_ss clock{seconds - day};
    // A four-digit year gives 22 characters plus the terminator; snprintf cuts a longer result
    // short rather than writing past the buffer.
    char text[32];
    std::snprintf(text, sizeof text, "[%04d-%02u-%02u][%02d:%02d:%02d]", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message) {
    std::string line = format_time(time);
    line += '[';
    line += level_name(level);
    line += "][";
    line += target;
    line += "] ";
    line += message;
    return line;
}

}  // namespace ardenfell::log
