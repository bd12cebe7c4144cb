// The log level filter that start-up reads from QVD_LOG_LEVEL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plugins/log/record.hpp"

namespace ardenfell::app {

using LevelFilter = log::LevelFilter;

// Matches one of the six names, ignoring the case of ASCII letters only; no trimming, no abbreviations.
std::optional<LevelFilter> parse_level_filter(std::string_view text);

// "Off", "Error", "Warn", "Info", "Debug", "Trace".
std::string_view level_filter_name(LevelFilter level);

// The start-up line for a level text, and the level chosen from it (Info when the text matches no level).
struct ParsedLevel {
    LevelFilter level;
    std::string line;  // "Parsed log level: Info" or "Unable to parse log level: <text>"
};
ParsedLevel read_level_text(std::string_view text);

}  // namespace ardenfell::app
