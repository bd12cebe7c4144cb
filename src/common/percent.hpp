// Percent-decoding shared by every module that reads "%XX" escapes out of outside text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ardenfell::percent {

// The value of one hexadecimal digit (either case), or -1.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every "%" with two hexadecimal digits becomes that byte. A "%" not followed by two hexadecimal digits stays
// as it is; "+" stays a plus sign. The result is bytes, not checked as UTF-8.
inline std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace ardenfell::percent
