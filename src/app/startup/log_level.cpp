/*
 * Maps log level names to LevelFilter through one six-entry table that both the parser and the
 * namer walk, and builds the start-up line from a level text.
 */
#include "app/startup/log_level.hpp"

#include <array>

#include "common/ascii.hpp"

namespace ardenfell::app {
namespace {

struct Named {
    std::string_view name;
    LevelFilter level;
};
constexpr std::array<Named, 6> kLevels{{
    {"Off", LevelFilter::Off},
    {"Error", LevelFilter::Error},
    {"Warn", LevelFilter::Warn},
    {"Info", LevelFilter::Info},
    {"Debug", LevelFilter::Debug},
    {"Trace", LevelFilter::Trace},
}};

}  // namespace

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
    for (const auto& named : kLevels) {
        if (ascii::iequals(text, named.name))
            return named.level;
    }
    return std::nullopt;
}

std::string_view level_filter_name(LevelFilter level) {
    for (const auto& named : kLevels) {
        if (named.level == level)
            return named.name;
    }
    return "Info";
}

ParsedLevel read_level_text(std::string_view text) {
    if (auto level = parse_level_filter(text)) {
        // The line uses the table's spelling, so "wARN" gives Warn and "Parsed log level: Warn".
        // An empty or unknown text falls through to Info, with the text echoed back.
        return {*level, "Parsed log level: " + std::string(level_filter_name(*level))};
    }
    return {LevelFilter::Info, "Unable to parse log level: " + std::string(text)};
}

}  // namespace ardenfell::app
