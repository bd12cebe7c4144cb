#include "plugins/persisted_scope/patterns.hpp"

#include <array>
#include <utility>

namespace ardenfell::persisted_scope {

namespace {

// Pattern and replacement, matched as raw bytes (every backslash here is one byte).
const std::array<std::pair<std::string_view, std::string_view>, 7> kUnescapeTable{{
    {"[[]", "["},
    {"[]]", "]"},
    {"[?]", "?"},
    {"[*]", "*"},
    {"\\?\\?", "\\?"},
    {"\\\\?\\\\?\\", "\\\\?\\"},
    {"\\\\?\\\\\\?\\", "\\\\?\\"},
}};

// One pass from the start; true when anything was replaced.
bool unescape_once(std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool replaced = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        bool hit = false;
        for (const auto& [pattern, replacement] : kUnescapeTable) {
            if (rest.starts_with(pattern)) {
                out += replacement;
                rest.remove_prefix(pattern.size());
                hit = replaced = true;
                break;
            }
        }
        if (!hit) {
            out += rest.front();
            rest.remove_prefix(1);
        }
    }
    text = std::move(out);
    return replaced;
}

}  // namespace

std::string escape_pattern(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape_pattern(std::string text) {
    // Every replacement shortens the text, so this ends.
    while (unescape_once(text)) {
    }
    return text;
}

}  // namespace ardenfell::persisted_scope
