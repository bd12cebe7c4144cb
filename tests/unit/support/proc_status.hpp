// The process's own memory figures, read from /proc/self/status, for the tests and benchmarks that watch
// them.
#pragma once

#include <fstream>
#include <string>

namespace ardenfell::testing {

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), or -1.
inline long status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

}  // namespace ardenfell::testing
