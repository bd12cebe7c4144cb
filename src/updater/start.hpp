// Starts the self-updater of a built application: one check task, whose events reach the event loop as run
// events. Register it with Builder::on_built.
#pragma once

#include "shell/app.hpp"
#include "updater/updater.hpp"

namespace ardenfell::updater {

// The updater's settings from the application's configuration.
Settings settings_from(const shell::Config& config);

// When the updater is active and its dialog is on, spawns one check task and returns at once.
void start_updater(shell::App& app);

}  // namespace ardenfell::updater
