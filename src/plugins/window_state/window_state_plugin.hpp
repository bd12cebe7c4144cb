// The plugin "window-state": remembers each window's size, position and states between runs in
// ".window-state", restores them when the window is ready and writes them when the event loop ends.
#pragma once

#include <memory>

#include "plugins/window_state/window_state.hpp"
#include "shell/app.hpp"
#include "shell/plugin.hpp"

namespace ardenfell::window_state {

class WindowStatePlugin : public shell::Plugin {
  public:
    explicit WindowStatePlugin(StateFlags flags = kAllFlags) : flags_(flags) {}

    std::string name() const override { return "window-state"; }
    Result<void> setup(shell::App& app) override;
    // "save_window_state" {flags} and "restore_state" {label, flags}.
    void handle(shell::Invoke call) override;
    void on_window_ready(shell::App& app, const std::shared_ptr<shell::Window>& window) override;
    void on_run_event(shell::App& app, const shell::RunEvent& event) override;

    // Updates the entries of the windows that still exist and writes the file; without a data folder it does
    // nothing and succeeds.
    Result<void> save(shell::App& app, StateFlags flags);

    StateCache& cache() { return *cache_; }

  private:
    StateFlags flags_;
    shell::App* app_ = nullptr;
    std::shared_ptr<StateCache> cache_ = std::make_shared<StateCache>();
};

std::unique_ptr<shell::Plugin> make_plugin(StateFlags flags = kAllFlags);

}  // namespace ardenfell::window_state
