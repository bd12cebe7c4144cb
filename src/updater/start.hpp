// Starts the self-updater of a built application: one check task, whose events reach the event loop as run
// events. Register it with Builder::on_built.
#pragma once

#include "shell/app.hpp"
#include "updater/updater.hpp"

namespace ardenfell::updater {

// When the updater is active and its dialog is on, spawns one check task with `settings` and returns at once.
void start_updater(shell::App& app, Settings settings);

}  // namespace ardenfell::updater
