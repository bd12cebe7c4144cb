#include "app/startup/log_level.hpp"

#include <array>

namespace ardenfell::app {
namespace {

struct Named {
    std::string_view upper;
    std::string_view name;
    LevelFilter level;
};
constexpr std::array<Named, 6> kLevels{{
    {"OFF", "Off", LevelFilter::Off},
    {"ERROR", "Error", LevelFilter::Error},
    {"WARN", "Warn", LevelFilter::Warn},
    {"INFO", "Info", LevelFilter::Info},
    {"DEBUG", "Debug", LevelFilter::Debug},
    {"TRACE", "Trace", LevelFilter::Trace},
}};

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_ascii_case(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_upper(text[i]) != upper[i])
            return false;
    }
    return true;
}

}  // namespace

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
    for (const auto& named : kLevels) {
        if (equals_ignoring_ascii_case(text, named.upper))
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
        return {*level, "Parsed log level: " + std::string(level_filter_name(*level))};
    }
    return {LevelFilter::Info, "Unable to parse log level: " + std::string(text)};
}

}  // namespace ardenfell::app
