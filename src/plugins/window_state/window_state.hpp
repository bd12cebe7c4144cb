// What the window-state plugin remembers of each window, and which parts of it a call handles.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ardenfell::window_state {

// A set of state flags; only the six low bits are defined.
using StateFlags = std::uint32_t;
inline constexpr StateFlags kSize = 1;
inline constexpr StateFlags kPosition = 2;
inline constexpr StateFlags kMaximized = 4;
inline constexpr StateFlags kVisible = 8;
inline constexpr StateFlags kDecorations = 16;
inline constexpr StateFlags kFullscreen = 32;
inline constexpr StateFlags kAllFlags = 63;

struct WindowState {
    double width = 0;  // inner size, logical units
    double height = 0;
    std::int32_t x = 0;  // outer position, physical pixels
    std::int32_t y = 0;
    std::int32_t previous_x = 0;  // the position before the last move
    std::int32_t previous_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

// Window label -> state.
using StateMap = std::map<std::string, WindowState>;

// The one cache shared by the window handlers, the exit hook and the commands.
struct StateCache {
    std::mutex mutex;
    StateMap states;
};

}  // namespace ardenfell::window_state
