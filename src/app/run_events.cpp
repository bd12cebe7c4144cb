/*
 * Logs updater events under the "app" tag, errors as warnings and the rest as debug lines, and
 * drops every other run event.
 */
#include "app/run_events.hpp"

#include "plugins/log/logger.hpp"

namespace ardenfell::app {

void on_run_event(shell::App& app, const shell::RunEvent& event) {
    (void)app;
    const auto* update = std::get_if<shell::UpdaterEvent>(&event);
    if (update == nullptr)
        return;
    if (update->is_error) {
        log::warn("app", "Error from Updater: " + update->text);
    } else {
        log::debug("app", "Event from Updater: " + update->text);
    }
}

}  // namespace ardenfell::app
