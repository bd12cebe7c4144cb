// Small text edits shared by the modules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ardenfell::strings {

// Replaces every occurrence of `from`, left to right; replaced text is not searched again.
inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// The parts with `separator` between each two.
inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace ardenfell::strings
