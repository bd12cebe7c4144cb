#include "plugins/window_state/restore.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace ardenfell::window_state {

namespace {

// A saved length to a whole number of pixels, kept within what a rectangle can hold.
std::int64_t to_pixels(double value) {
    constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
    if (std::isnan(value))
        return 0;
    return static_cast<std::int64_t>(std::clamp(std::round(value), 0.0, kMax));
}

bool on_monitor(const shell::Monitor& monitor, std::int64_t x, std::int64_t y) {
    const std::int64_t left = monitor.position.x, top = monitor.position.y;
    return x >= left && x < left + monitor.size.width && y >= top && y < top + monitor.size.height;
}

// The size of the window's own monitor divides physical into logical units; without one the scale is 1.
double current_scale(const shell::Window& window) {
    auto monitor = window.current_monitor();
    return monitor ? monitor->scale_factor : 1.0;
}

// The saved size as far as the monitors present can show it, in logical units: a size beyond every monitor
// (from a crafted file, or a monitor since removed) would give a window no screen can hold, with a web view
// to match. Nothing when the saved size is no size at all.
std::optional<shell::LogicalSize> size_for_monitors(const WindowState& state,
                                                    const std::vector<shell::Monitor>& monitors) {
    if (!std::isfinite(state.width) || !std::isfinite(state.height) || state.width <= 0 || state.height <= 0)
        return std::nullopt;
    shell::LogicalSize size{state.width, state.height};
    if (monitors.empty())
        return size;
    double widest = 0, tallest = 0;
    for (const auto& monitor : monitors) {
        const double scale = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
        widest = std::max(widest, monitor.size.width / scale);
        tallest = std::max(tallest, monitor.size.height / scale);
    }
    size.width = std::min(size.width, widest);
    size.height = std::min(size.height, tallest);
    return size;
}

}  // namespace

bool lies_on_a_monitor(const WindowState& state, const std::vector<shell::Monitor>& monitors) {
    const std::int64_t width = to_pixels(state.width), height = to_pixels(state.height);
    for (const auto& monitor : monitors) {
        const std::int64_t w = to_pixels(static_cast<double>(width) * monitor.scale_factor);
        const std::int64_t h = to_pixels(static_cast<double>(height) * monitor.scale_factor);
        const std::int64_t left = state.x, top = state.y;
        if (on_monitor(monitor, left, top) || on_monitor(monitor, left + w, top) ||
            on_monitor(monitor, left, top + h) || on_monitor(monitor, left + w, top + h))
            return true;
    }
    return false;
}

void restore(shell::Window& window, StateCache& cache, StateFlags flags) {
    std::optional<WindowState> saved;
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.states.find(window.label()); it != cache.states.end())
            saved = it->second;
    }

    if (saved) {
        const WindowState& state = *saved;
        if (state == WindowState{})
            return;
        const auto monitors = window.available_monitors();
        const auto size = size_for_monitors(state, monitors);
        if (flags & kDecorations)
            window.set_decorations(state.decorated);
        if ((flags & kSize) && size)
            window.set_inner_size(*size);
        // The rectangle the window will have, at its saved place and, when it was maximized, at the place it
        // had before; a position that puts it on no monitor is left to the system.
        WindowState placed = state;
        placed.width = size ? size->width : 0;
        placed.height = size ? size->height : 0;
        if ((flags & kPosition) && lies_on_a_monitor(placed, monitors)) {
            placed.x = state.maximized ? state.previous_x : state.x;
            placed.y = state.maximized ? state.previous_y : state.y;
            if (lies_on_a_monitor(placed, monitors))
                window.set_outer_position({placed.x, placed.y});
        }
        if ((flags & kMaximized) && state.maximized)
            window.maximize();
        if (flags & kFullscreen)
            window.set_fullscreen(state.fullscreen);
        if ((flags & kVisible) && state.visible)
            window.show_and_focus();
        return;
    }

    WindowState measured;
    if (flags & kSize) {
        const double scale = current_scale(window);
        const auto size = window.inner_size();
        measured.width = size.width / scale;
        measured.height = size.height / scale;
    }
    if (flags & kPosition) {
        const auto position = window.outer_position();
        measured.x = position.x;
        measured.y = position.y;
    }
    if (flags & kMaximized)
        measured.maximized = window.is_maximized();
    if (flags & kVisible)
        measured.visible = window.is_visible();
    if (flags & kDecorations)
        measured.decorated = window.is_decorated();
    if (flags & kFullscreen)
        measured.fullscreen = window.is_fullscreen();
    {
        std::lock_guard lock(cache.mutex);
        cache.states[window.label()] = measured;
    }
    if (flags & kVisible)
        window.show_and_focus();
}

void update_from_window(WindowState& state, const shell::Window& window, StateFlags flags) {
    const bool maximized = (flags & (kMaximized | kSize)) ? window.is_maximized() : false;
    if (flags & kMaximized)
        state.maximized = maximized;
    if (flags & kFullscreen)
        state.fullscreen = window.is_fullscreen();
    if (flags & kDecorations)
        state.decorated = window.is_decorated();
    if (flags & kVisible)
        state.visible = window.is_visible();
    if (flags & kSize) {
        const double scale = current_scale(window);
        const auto size = window.inner_size();
        const double width = size.width / scale, height = size.height / scale;
        if (width > 0 && height > 0 && !maximized) {
            state.width = width;
            state.height = height;
        }
    }
    if ((flags & kPosition) && !maximized) {
        const auto position = window.outer_position();
        state.x = position.x;
        state.y = position.y;
    }
}

void record_move(WindowState& state, shell::PhysicalPosition position) {
    state.previous_x = state.x;
    state.previous_y = state.y;
    state.x = position.x;
    state.y = position.y;
}

}  // namespace ardenfell::window_state
