/*
 * Writes the window state map in the .window-state byte layout and reads it back. encode_states
 * and decode_states must keep the same field order, because changing one without the other makes
 * saved files decode wrongly or fail.
 */
#include "plugins/window_state/codec.hpp"

#include "common/le_bytes.hpp"

namespace ardenfell::window_state {

std::string encode_states(const StateMap& states) {
    std::string out;
    le_bytes::put_u64(out, states.size());
    for (const auto& [label, state] : states) {
        le_bytes::put_text(out, label);
        le_bytes::put_f64(out, state.width);
        le_bytes::put_f64(out, state.height);
        // The four positions and then the four flags are written in this order, which
        // decode_states reads back field by field.
        for (std::int32_t value : {state.x, state.y, state.previous_x, state.previous_y})
            le_bytes::put_i32(out, value);
        for (bool flag : {state.maximized, state.visible, state.decorated, state.fullscreen})
            le_bytes::put_bool(out, flag);
    }
    return out;
}

std::optional<StateMap> decode_states(std::span<const std::uint8_t> bytes) {
    le_bytes::Reader in(bytes);
    std::uint64_t count;
    if (!in.u64(count))
        return std::nullopt;
    StateMap states;
    // The count comes from the file: no space is reserved for it, a wrong one simply runs out of bytes.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string label;
        WindowState state;
        // Any short or invalid read ends decoding with nothing, so one truncated entry also
        // discards the entries already read before it.
        if (!in.text(label) || !in.f64(state.width) || !in.f64(state.height) || !in.i32(state.x) ||
            !in.i32(state.y) || !in.i32(state.previous_x) || !in.i32(state.previous_y) ||
            !in.boolean(state.maximized) || !in.boolean(state.visible) || !in.boolean(state.decorated) ||
            !in.boolean(state.fullscreen))
            return std::nullopt;
        states[std::move(label)] = state;
    }
    return states;
}

}  // namespace ardenfell::window_state
