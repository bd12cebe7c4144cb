// The plugin "localhost": starts the asset server for the interface on the given port during the build.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/config.hpp"
#include "shell/plugin.hpp"

namespace ardenfell::localhost {

std::unique_ptr<shell::Plugin> make_plugin(std::uint16_t port);

// The server thread's body: binds "localhost:PORT" and serves until the process ends. A failed bind writes
// "Unable to spawn server: " and the error to standard error and returns.
void run_server(std::uint16_t port, shell::AssetLookup lookup);

}  // namespace ardenfell::localhost
