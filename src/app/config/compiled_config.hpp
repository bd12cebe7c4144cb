// Everything the program knows about itself, compiled in.
#pragma once

#include <string>

#include "shell/config.hpp"
#include "updater/updater.hpp"

namespace ardenfell::app {

// The compiled configuration record (a fresh copy on each call).
shell::Config compiled_config();

// The self-updater's compiled settings (a fresh copy on each call).
updater::Settings compiled_updater_settings();

// The pre-release update server's base address: HTTPS and a host name alone.
std::string prerelease_base_url();

}  // namespace ardenfell::app
