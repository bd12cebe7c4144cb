// The text form of a record: "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message", time in UTC, whole seconds.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "plugins/log/record.hpp"

namespace ardenfell::log {

// The time stamp part, "[2026-03-14][09:26:53]".
std::string format_time(std::chrono::system_clock::time_point time);

// The whole line, without a line ending.
std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message);

}  // namespace ardenfell::log
