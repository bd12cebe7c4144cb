// A shell plugin: a name, a set-up that may fail (which stops start-up), its own commands
// ("plugin:NAME|CMD"), and hooks for windows and run events.
#pragma once

#include <memory>
#include <string>

#include "common/result.hpp"
#include "shell/invoke.hpp"
#include "shell/run_event.hpp"
#include "shell/window.hpp"

namespace ardenfell::shell {

class App;

class Plugin {
  public:
    virtual ~Plugin() = default;

    virtual std::string name() const = 0;

    // Runs during the build, before the window exists.
    virtual Result<void> setup(App& app) {
        (void)app;
        return {};
    }

    // A command of this plugin, `call.command` being the plugin's own command name. Runs on the main thread
    // and must not block it. Unknown commands are refused with "command {} not found".
    virtual void handle(Invoke call) {
        call.responder.reject(Json("command " + call.command + " not found"));
    }

    // The window has been created and attached.
    virtual void on_window_ready(App& app, const std::shared_ptr<Window>& window) {
        (void)app;
        (void)window;
    }

    virtual void on_run_event(App& app, const RunEvent& event) {
        (void)app;
        (void)event;
    }
};

}  // namespace ardenfell::shell
