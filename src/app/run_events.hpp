// The program's run-event handler: writes the self-updater's events to the log and ignores the rest.
#pragma once

#include "shell/app.hpp"
#include "shell/run_event.hpp"

namespace ardenfell::app {

// Main thread, for every run event after the plugins have had it.
void on_run_event(shell::App& app, const shell::RunEvent& event);

}  // namespace ardenfell::app
