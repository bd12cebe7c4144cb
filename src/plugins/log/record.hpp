// One log record and the level filter every record passes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/log/logger.hpp"

namespace ardenfell::log {

// The filter, from the least to the most detailed; Off passes nothing.
enum class LevelFilter { Off, Error, Warn, Info, Debug, Trace };

struct Record {
    Level level = Level::Info;
    std::string target;
    std::string message;
    // Carried with the record, never printed.
    std::optional<std::string> file;
    std::optional<std::uint32_t> line;
    std::optional<std::string> module;
    std::map<std::string, std::string> key_values;
};

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// True when a record of `level` passes `filter` (it is at least as severe as the filter).
bool passes(LevelFilter filter, Level level);

}  // namespace ardenfell::log
