/*
 * Collects plugins, the invoke handler and on-built hooks, then builds the application in a fixed
 * order: back-end init, plugin set-up, window creation, hooks. The first failing step returns its
 * error and the partly built application is dropped.
 */
#include <map>

#include "shell/app.hpp"
#include "shell/app_impl.hpp"
#include "shell/backend.hpp"

namespace ardenfell::shell {

struct Builder::Parts {
    std::map<std::string, std::unique_ptr<Plugin>> plugins;
    InvokeHandler handler;
    std::vector<std::function<void(App&)>> on_built;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    std::string name = plugin->name();
    // Assigning by name replaces any plugin registered earlier under the same name.
    parts_->plugins[name] = std::move(plugin);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    parts_->handler = std::move(handler);
    return *this;
}

Builder& Builder::on_built(std::function<void(App&)> hook) {
    parts_->on_built.push_back(std::move(hook));
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(Config config) {
    // Initialises the back end first, which also records this thread as the main thread.
    if (auto ready = backend::init(); !ready)
        return ready.error();
    auto app =
        std::make_unique<AppImpl>(std::move(config), std::move(parts_->plugins), std::move(parts_->handler));
    if (auto done = app->setup_plugins(); !done)
        return done.error();
    if (auto done = app->create_windows(); !done)
        return done.error();
    // Hooks run in registration order, after every configured window exists.
    for (auto& hook : parts_->on_built)
        hook(*app);
    return std::unique_ptr<App>(std::move(app));
}

}  // namespace ardenfell::shell
