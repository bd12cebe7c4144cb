// Strict standard base64 (RFC 4648 alphabet, "=" fill required and canonical), shared by every module that
// carries bytes as text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace ardenfell {

namespace base64_detail {

inline constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

inline std::string invalid_symbol(unsigned char c, std::size_t offset) {
    return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace base64_detail

// Decodes `text`. The error texts: "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {offset}.", "Invalid padding".
inline Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // The data symbols end at the first "="; only "=" may follow it.
    const std::size_t data_end = std::min(text.find('='), text.size());
    for (std::size_t i = 0; i < data_end; ++i) {
        if (base64_detail::symbol_value(static_cast<unsigned char>(text[i])) < 0) {
            return fail(base64_detail::invalid_symbol(static_cast<unsigned char>(text[i]), i));
        }
    }
    for (std::size_t i = data_end; i < text.size(); ++i) {
        if (text[i] != '=') {
            // A data symbol after the fill: the fill itself is out of place.
            return fail(base64_detail::invalid_symbol('=', data_end));
        }
    }
    const std::size_t symbols = data_end;
    if (symbols % 4 == 1)
        return fail("Invalid input length: " + std::to_string(symbols));
    const std::size_t fill = text.size() - data_end;
    const std::size_t expected_fill = (4 - symbols % 4) % 4;
    if (fill != expected_fill)
        return fail("Invalid padding");

    std::vector<std::uint8_t> out;
    out.reserve(symbols * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        acc = (acc << 6) |
              static_cast<std::uint32_t>(base64_detail::symbol_value(static_cast<unsigned char>(text[i])));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    // The bits of the last symbol that carry no data must be zero (canonical form).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
        return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[symbols - 1])) +
                    ", offset " + std::to_string(symbols - 1) + ".");
    }
    return out;
}

inline std::string base64_encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16;
        if (i + 1 < size)
            n |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (i + 2 < size)
            n |= data[i + 2];
        out += base64_detail::kAlphabet[(n >> 18) & 63];
        out += base64_detail::kAlphabet[(n >> 12) & 63];
        out += i + 1 < size ? base64_detail::kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < size ? base64_detail::kAlphabet[n & 63] : '=';
    }
    return out;
}

inline std::string base64_encode(std::string_view bytes) {
    return base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace ardenfell
