// The file ".window-state": a little-endian u64 entry count, then per entry a u64 label length, the UTF-8
// label, width and height as f64, x, y, previous_x, previous_y as i32 and four boolean bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "plugins/window_state/window_state.hpp"

namespace ardenfell::window_state {

std::string encode_states(const StateMap& states);

// Nothing when the bytes are short, a length runs past the end, a label is not UTF-8 or a boolean byte is not
// 0 or 1. Bytes after the last entry are ignored; of two entries with one label the later wins.
std::optional<StateMap> decode_states(std::span<const std::uint8_t> bytes);

}  // namespace ardenfell::window_state
