#include "plugins/window_state/state_file.hpp"

#include <vector>

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "plugins/window_state/codec.hpp"

namespace ardenfell::window_state {

namespace fs = std::filesystem;

std::optional<fs::path> state_folder(const std::string& identifier) {
    auto data = platform::app_data_dir();
    if (!data)
        return std::nullopt;
    return *data / identifier;
}

StateMap load_states(const fs::path& file) {
    // A folder, a FIFO, a file whose read fails or one far too large: an empty cache, and never a wait.
    auto bytes = platform::read_regular_file(file, kLargestStateFile);
    if (!bytes)
        return {};
    return decode_states(*bytes).value_or(StateMap{});
}

Result<void> save_states(const fs::path& folder, const StateMap& states) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return fail(error.message());
    return platform::replace_file(folder / kStateFileName, encode_states(states));
}

}  // namespace ardenfell::window_state
