// ASCII case folding and letter tests for protocol text (DNS names, header names, hosts, schemes). They touch
// only "A"-"Z" and "a"-"z": unlike std::tolower and its kin they do not follow the C locale, which GTK sets
// from the environment at start-up, so in a Turkish locale "I" still folds to "i" and a byte above 0x7F is
// never a letter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ardenfell::ascii {

constexpr bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

constexpr bool is_alpha(char c) {
    return is_upper(c) || (c >= 'a' && c <= 'z');
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr char to_lower(char c) {
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = to_lower(c);
    return out;
}

// Equal once both are folded to lower case.
constexpr bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace ardenfell::ascii
