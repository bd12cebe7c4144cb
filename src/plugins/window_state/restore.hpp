// Restoring a window from its saved state, and taking the state from a live window.
#pragma once

#include <vector>

#include "plugins/window_state/window_state.hpp"
#include "shell/geometry.hpp"
#include "shell/window.hpp"

namespace ardenfell::window_state {

// True when a corner of the saved rectangle (its size converted with each monitor's own scale factor) lies on
// one of the monitors, left and top edges included, right and bottom excluded.
bool lies_on_a_monitor(const WindowState& state, const std::vector<shell::Monitor>& monitors);

// Applies the saved state of `window` for `flags`. An entry equal to the default leaves the window as it is.
// Without an entry the window's measured state becomes its entry (and it is shown when `flags` has visible).
// The cache is not held while the window is changed, so window events raised meanwhile can take it.
void restore(shell::Window& window, StateCache& cache, StateFlags flags);

// Updates `state` from the live window for `flags`; a maximized window's size and position are not taken.
void update_from_window(WindowState& state, const shell::Window& window, StateFlags flags);

// A move of the window to `position`: the old position becomes the previous one.
void record_move(WindowState& state, shell::PhysicalPosition position);

}  // namespace ardenfell::window_state
