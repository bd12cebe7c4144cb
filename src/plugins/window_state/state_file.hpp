// Where ".window-state" lives, and loading and saving it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "plugins/window_state/window_state.hpp"

namespace ardenfell::window_state {

inline constexpr const char* kStateFileName = ".window-state";

// The largest file read back. One window's entry is 56 bytes; a file anywhere near this was not written by
// the program and counts as unreadable.
inline constexpr std::size_t kLargestStateFile = 1024 * 1024;

// "<data dir>/<identifier>", or nothing without a data folder.
std::optional<std::filesystem::path> state_folder(const std::string& identifier);

// The states of the file; a missing, unreadable, oversized or malformed file gives none.
StateMap load_states(const std::filesystem::path& file);

// Creates the folder with its missing parents and replaces the file with `states` (never truncated midway).
Result<void> save_states(const std::filesystem::path& folder, const StateMap& states);

}  // namespace ardenfell::window_state
