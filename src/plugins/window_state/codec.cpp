#include "plugins/window_state/codec.hpp"

#include <bit>
#include <string_view>

#include "platform/platform.hpp"

namespace ardenfell::window_state {

namespace {

void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_i32(std::string& out, std::int32_t value) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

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
    bool boolean(bool& value) {
        if (left() < 1 || bytes_[pos_] > 1)
            return false;
        value = bytes_[pos_++] == 1;
        return true;
    }
    bool text(std::uint64_t length, std::string& value) {
        if (left() < length)
            return false;
        value.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(length));
        pos_ += static_cast<std::size_t>(length);
        return platform::is_valid_utf8(value);
    }

  private:
    std::size_t left() const { return bytes_.size() - pos_; }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string encode_states(const StateMap& states) {
    std::string out;
    put_u64(out, states.size());
    for (const auto& [label, state] : states) {
        put_u64(out, label.size());
        out += label;
        put_u64(out, std::bit_cast<std::uint64_t>(state.width));
        put_u64(out, std::bit_cast<std::uint64_t>(state.height));
        put_i32(out, state.x);
        put_i32(out, state.y);
        put_i32(out, state.previous_x);
        put_i32(out, state.previous_y);
        for (bool flag : {state.maximized, state.visible, state.decorated, state.fullscreen})
            out += static_cast<char>(flag ? 1 : 0);
    }
    return out;
}

std::optional<StateMap> decode_states(std::span<const std::uint8_t> bytes) {
    Reader in(bytes);
    std::uint64_t count;
    if (!in.u64(count))
        return std::nullopt;
    StateMap states;
    // The count comes from the file: no space is reserved for it, a wrong one simply runs out of bytes.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t length;
        std::string label;
        WindowState state;
        if (!in.u64(length) || !in.text(length, label) || !in.f64(state.width) || !in.f64(state.height) ||
            !in.i32(state.x) || !in.i32(state.y) || !in.i32(state.previous_x) || !in.i32(state.previous_y) ||
            !in.boolean(state.maximized) || !in.boolean(state.visible) || !in.boolean(state.decorated) ||
            !in.boolean(state.fullscreen))
            return std::nullopt;
        states[std::move(label)] = state;
    }
    return states;
}

}  // namespace ardenfell::window_state
