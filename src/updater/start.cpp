#include "updater/start.hpp"

#include "shell/dialog.hpp"
#include "shell/run_event.hpp"

namespace ardenfell::updater {
namespace {

// The host of a running application: events become run events, the question is the shell's dialog over the
// application window, and the exit skips the exit run events.
class AppHost final : public Host {
  public:
    explicit AppHost(shell::App& app) : app_(app) {}

    void post(Event event) override {
        app_.post_run_event(shell::UpdaterEvent{is_error(event), text_form(event)});
    }

    bool ask(const std::string& title, const std::string& message) override {
        // The first window the shell knows owns the question; without one there is nobody to ask.
        const auto windows = app_.windows();
        if (windows.empty())
            return false;
        return shell::ask_yes_no(*windows.front(), title, message);
    }

    void exit_process() override { app_.exit_now(0); }

  private:
    shell::App& app_;
};

}  // namespace

void start_updater(shell::App& app, Settings settings) {
    if (!settings.active || !settings.dialog)
        return;
    // The task may wait without end on a server or on the user, so it gets a thread of its own rather than a
    // worker of the pool. It holds the application, which is never destroyed (shell/runtime.hpp).
    app.runtime().spawn_blocking([&app, settings = std::move(settings)] {
        AppHost host(app);
        run_update_task(settings, host);
    });
}

}  // namespace ardenfell::updater
