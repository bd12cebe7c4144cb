// The built application: configuration, plugins, windows, the task runtime and the run loop.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/config.hpp"
#include "shell/fs_scope.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"
#include "shell/run_event.hpp"
#include "shell/runtime.hpp"
#include "shell/window.hpp"

namespace ardenfell::shell {

class App {
  public:
    virtual ~App() = default;

    virtual const Config& config() const = 0;  // read-only after the build; any thread
    virtual Runtime& runtime() = 0;            // any thread
    virtual FsScope& fs_scope() = 0;           // any thread

    // The folder that holds the executable (the application's resource directory); any thread.
    virtual std::filesystem::path resource_dir() const = 0;

    virtual std::shared_ptr<Window> get_window(const std::string& label) const = 0;  // any thread
    virtual std::vector<std::shared_ptr<Window>> windows() const = 0;                // any thread

    // Thread-safe: emits to every window (the payload is written once).
    virtual Result<void> emit_all(const std::string& event, const Json& payload) = 0;

    // A registered plugin by name, or null.
    virtual Plugin* plugin(const std::string& name) const = 0;

    // Runs the event loop until the last window closes; run events go to every plugin, then to `handler`.
    // Does not return: after the exit run events the process ends with code 0 (end_process, runtime.hpp).
    [[noreturn]] virtual void run(std::function<void(App&, const RunEvent&)> handler) = 0;

    // Thread-safe: ends the process at once with `code`, without the exit run events.
    [[noreturn]] virtual void exit_now(int code) = 0;

    // Thread-safe. Queues `event` for the event loop, which hands it to the plugins and the run handler on
    // the main thread in posting order, like any other run event. (The application the builder makes posts it
    // to the main thread, whatever the back end; this default, which the tests' fakes keep, drops it.)
    virtual void post_run_event(RunEvent event) { (void)event; }
};

class Builder {
  public:
    Builder();
    ~Builder();

    // Plugins are kept by name; registering a name again keeps the later plugin. Set-up runs in the order of
    // the name-keyed table, not in registration order.
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(InvokeHandler handler);
    // Runs at the end of the build, after the windows exist (the self-updater starts here).
    Builder& on_built(std::function<void(App&)> hook);

    // Sets up the plugins, creates the windows of the configuration, runs the on-built hooks.
    Result<std::unique_ptr<App>> build(Config config);

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace ardenfell::shell
