// UTF-8 checks shared by every module that turns outside bytes into text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ardenfell::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed sequence at `at`, or 0. When 0, `bad` is the length of the maximal ill-formed
// prefix there (the bytes that one replacement character stands for).
inline std::size_t sequence_length(std::string_view s, std::size_t at, std::size_t& bad) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (at + k >= s.size() || byte(at + k) < low || byte(at + k) > high) {
            bad = k;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return need + 1;
}

inline bool is_valid(std::string_view s) {
    std::size_t bad = 0;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t length = sequence_length(s, at, bad);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// The text with every maximal ill-formed sequence replaced by U+FFFD.
inline std::string lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t bad = 0;
    for (std::size_t at = 0; at < s.size();) {
        if (const std::size_t length = sequence_length(s, at, bad)) {
            out.append(s.substr(at, length));
            at += length;
        } else {
            out.append(kReplacement);
            at += bad;
        }
    }
    return out;
}

}  // namespace ardenfell::utf8
