/*
 * Implements the application the builder makes; the builder calls setup_plugins, then
 * create_windows, and the program then calls run. Windows are kept in windows_ under
 * windows_mutex_, so lookups and emits from any thread search or copy the list under the lock,
 * while plugins_ is fixed at construction and read without one. Each new window's hooks send its
 * page messages to the bridge and its destruction to on_window_destroyed, which ends the loop once
 * the last window is gone. Every run event goes through deliver: first to each plugin in name
 * order, then to the run handler.
 */
#include "shell/app_impl.hpp"

#include "platform/platform.hpp"
#include "shell/backend.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/ipc.hpp"
#include "shell/invoke_key.hpp"
#include "shell/main_thread.hpp"
#include "shell/runtime.hpp"

namespace ardenfell::shell {

// scope_ and base_ read config_, not the moved-from parameter; this works because config_ is
// declared, and so initialised, before them.
AppImpl::AppImpl(Config config, std::map<std::string, std::unique_ptr<Plugin>> plugins, InvokeHandler handler)
    : config_(std::move(config)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      scope_(config_.security.fs_scope_allow, config_.security.fs_scope_deny),
      base_(parse_origin(config_.dist_url)) {}

AppImpl::~AppImpl() = default;

std::filesystem::path AppImpl::resource_dir() const {
    return platform::resource_dir();
}

// The first window with that label, or null; the returned shared pointer keeps the window alive
// after the lock is released.
std::shared_ptr<Window> AppImpl::get_window(const std::string& label) const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& window : windows_) {
        if (window->label() == label)
            return window;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Window>> AppImpl::windows() const {
    std::lock_guard lock(windows_mutex_);
    // Copied into a vector of the base type, so the caller holds a snapshot that later removals do
    // not change.
    return {windows_.begin(), windows_.end()};
}

Result<void> AppImpl::emit_all(const std::string& event, const Json& payload) {
    // The payload is serialised once and the list copied under the lock, so the windows are
    // written to without holding windows_mutex_.
    const std::string text = write_json(payload);
    std::vector<std::shared_ptr<WebWindow>> targets;
    {
        std::lock_guard lock(windows_mutex_);
        targets = windows_;
    }
    for (const auto& window : targets) {
        auto sent = window->emit_json(event, text);
        // Stops at the first failing window: those before it have already received the event,
        // those after it get nothing.
        if (!sent)
            return sent;
    }
    return {};
}

Plugin* AppImpl::plugin(const std::string& name) const {
    auto it = plugins_.find(name);
    return it == plugins_.end() ? nullptr : it->second.get();
}

Result<void> AppImpl::setup_plugins() {
    // Set-up follows the map's key order, the plugin names sorted; the first failure stops the
    // rest, and its message is prefixed with the plugin's name.
    for (auto& [name, plugin] : plugins_) {
        auto done = plugin->setup(*this);
        if (!done)
            return fail("plugin " + name + ": " + done.message());
    }
    return {};
}

Result<void> AppImpl::create_windows() {
    // base_ is empty when dist_url did not parse as an origin, and then no window is created at
    // all.
    if (!base_)
        return fail("the distribution address " + config_.dist_url + " is not an absolute address");
    for (const auto& window_config : config_.windows) {
        backend::WindowOptions options;
        options.config = window_config;
        options.url = resolve_url(config_.dist_url, window_config.url);
        options.base = *base_;
        // Each window's script carries the process invoke key, that window's own label and the
        // base origin.
        options.page_script = bridge::page_script(invoke_key(), window_config.label, *base_);
        options.icon = config_.default_icon;
        options.automation = backend::automation_requested();
        options.app_name = config_.package.name.empty() ? config_.product_title : config_.package.name;
        options.app_version = config_.version;

        backend::WindowHooks hooks;
        hooks.on_message = [this](const std::shared_ptr<WebWindow>& window,
                                  const backend::PageMessage& message, backend::MessageReply reply) {
            bridge::handle_message(*this, window, message, std::move(reply));
        };
        hooks.on_destroyed = [this](const std::string& label) { on_window_destroyed(label); };

        auto window = backend::create_window(options, std::move(hooks));
        if (!window)
            return fail("window " + window_config.label + ": " + window.message());
        {
            std::lock_guard lock(windows_mutex_);
            // The window is listed and its label remembered for the later WindowCreated event
            // before the plugins see it; if a later window fails, the earlier ones stay in place
            // and the error is returned.
            windows_.push_back(*window);
        }
        created_.push_back(window_config.label);
        for (auto& [name, plugin] : plugins_)
            plugin->on_window_ready(*this, *window);
    }
    return {};
}

void AppImpl::dispatch_to_handler(Invoke call) {
    // Without a program handler, a call that got this far is rejected as not found.
    if (handler_) {
        handler_(std::move(call));
    } else {
        call.responder.reject(Json("command " + call.command + " not found"));
    }
}

void AppImpl::deliver(const RunEvent& event) {
    // Plugins first, then the run handler; before run() sets the handler, only the plugins see an
    // event.
    for (auto& [name, plugin] : plugins_)
        plugin->on_run_event(*this, event);
    if (run_handler_)
        run_handler_(*this, event);
}

void AppImpl::on_window_destroyed(const std::string& label) {
    bool last = false;
    {
        std::lock_guard lock(windows_mutex_);
        std::erase_if(windows_, [&](const auto& window) { return window->label() == label; });
        // last is decided under the lock, but deliver and quit_loop run after it is released, so
        // plugins and the handler may call back into the window list.
        last = windows_.empty();
    }
    if (last) {
        // Plugins see ExitRequested while the loop is still running; quit_loop then lets run_loop
        // return in run().
        deliver(ExitRequested{});
        backend::quit_loop();
    }
}

void AppImpl::run(std::function<void(App&, const RunEvent&)> handler) {
    run_handler_ = std::move(handler);
    // Queued rather than delivered here so that the events arrive from inside the loop on the main
    // thread: windows "main" then "about" give Ready, WindowCreated{main}, WindowCreated{about}.
    post_to_main([this] {
        deliver(Ready{});
        for (const auto& label : created_)
            deliver(WindowCreated{label});
    });
    backend::run_loop();
    // Exit is delivered only after the loop has returned, then the process ends with code 0.
    deliver(Exit{});
    // Threads may still be inside a task: the application stays as it is (how the process ends: runtime.hpp).
    end_process(0);
}

void AppImpl::post_run_event(RunEvent event) {
    // The event is moved into the queued task and delivered later on the main thread, in posting
    // order with other queued work.
    post_to_main([this, event = std::move(event)] { deliver(event); });
}

void AppImpl::exit_now(int code) {
    // Unlike run, no Exit or ExitRequested event is delivered.
    end_process(code);
}

}  // namespace ardenfell::shell
