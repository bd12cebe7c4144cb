// The process logger every part of the host writes through. Records go to the targets the log plugin set up
// (standard output, the log file, the web view); before that set-up they are dropped.
#pragma once

#include <string_view>

namespace ardenfell::log {

enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

// Thread-safe; a no-op before the log plugin is set up and for records below the configured level.
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view m) {
    write(Level::Error, target, m);
}
inline void warn(std::string_view target, std::string_view m) {
    write(Level::Warn, target, m);
}
inline void info(std::string_view target, std::string_view m) {
    write(Level::Info, target, m);
}
inline void debug(std::string_view target, std::string_view m) {
    write(Level::Debug, target, m);
}
inline void trace(std::string_view target, std::string_view m) {
    write(Level::Trace, target, m);
}

// True when a record of `level` would be written (false before set-up).
bool enabled(Level level);

}  // namespace ardenfell::log
