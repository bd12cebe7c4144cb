// The plugin "localhost": starts the asset server for the interface on the given port during the build.
#pragma once

#include <cstdint>
#include <memory>

#include "shell/plugin.hpp"

namespace ardenfell::localhost {

std::unique_ptr<shell::Plugin> make_plugin(std::uint16_t port);

}  // namespace ardenfell::localhost
