// Little-endian fixed-width numbers and length-prefixed UTF-8 text, as the plugins' small cache files store
// them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/utf8.hpp"

namespace ardenfell::le_bytes {

inline void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void put_i32(std::string& out, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

inline void put_f64(std::string& out, double value) {
    put_u64(out, std::bit_cast<std::uint64_t>(value));
}

inline void put_bool(std::string& out, bool value) {
    out += static_cast<char>(value ? 1 : 0);
}

// The byte length as a u64, then the bytes.
inline void put_text(std::string& out, std::string_view text) {
    put_u64(out, text.size());
    out += text;
}

// Reads from the front; each call is false (and the reading is over) once the bytes run out or don't fit.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool u64(std::uint64_t& value) {
        if (left() < 8)
            return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
        pos_ += 8;
        return true;
    }
    bool f64(double& value) {
        std::uint64_t bits;
        if (!u64(bits))
            return false;
        value = std::bit_cast<double>(bits);
        return true;
    }
    bool i32(std::int32_t& value) {
        if (left() < 4)
            return false;
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
        pos_ += 4;
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    // One byte, 0 or 1.
    bool boolean(bool& value) {
        if (left() < 1 || bytes_[pos_] > 1)
            return false;
        value = bytes_[pos_++] == 1;
        return true;
    }
    // A text as put_text writes it; it must be valid UTF-8.
    bool text(std::string& value) {
        std::uint64_t length;
        if (!u64(length) || left() < length)
            return false;
        value.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        return utf8::is_valid(value);
    }

  private:
    std::size_t left() const { return bytes_.size() - pos_; }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace ardenfell::le_bytes
