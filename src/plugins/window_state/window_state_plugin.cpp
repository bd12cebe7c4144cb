/*
 * Connects the window-state code to the shell. Setup loads the saved file into the shared cache,
 * and each ready window is restored and then tracked through its move and close events. The exit
 * event and save_window_state write the cache back to the file, and restore_state reapplies an
 * entry on request. The cache is touched only under its mutex, and handle rejects bad flags or
 * labels before any window is touched.
 */
#include "plugins/window_state/window_state_plugin.hpp"

#include <limits>

#include "plugins/window_state/restore.hpp"
#include "plugins/window_state/state_file.hpp"

namespace ardenfell::window_state {

namespace {

using shell::Json;

Error argument_error(const std::string& command, std::string_view name, const std::string& reason) {
    return fail("invalid args `" + std::string(name) + "` for command `" + command + "`: " + reason);
}

Result<StateFlags> flags_argument(const shell::Invoke& call) {
    auto it = call.args.find("flags");
    if (it == call.args.end() || it->is_null())
        return argument_error(call.command, "flags", "missing required key flags");
    // Accepts 0 through 4294967295; -1, 4294967296 and 1.5 are rejected, with the value quoted as
    // dumped JSON.
    if (!it->is_number_integer() || (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) ||
        it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return argument_error(call.command, "flags",
                              "expected an unsigned 32-bit integer, got " + it->dump());
    return it->get<StateFlags>();
}

Result<std::string> label_argument(const shell::Invoke& call) {
    auto it = call.args.find("label");
    if (it == call.args.end() || it->is_null())
        return argument_error(call.command, "label", "missing required key label");
    if (!it->is_string())
        return argument_error(call.command, "label", "expected a string, got " + it->dump());
    return it->get<std::string>();
}

Result<void> check_flags(StateFlags flags) {
    // Rejects any bit above the six defined ones: 64 or 65 fails and 63 passes.
    if (flags > kAllFlags)
        return fail("Invalid state flags bits: " + std::to_string(flags));
    return {};
}

void answer(const shell::Responder& responder, const Result<void>& result) {
    if (result)
        responder.resolve(nullptr);
    else
        responder.reject(Json(result.message()));
}

}  // namespace

Result<void> WindowStatePlugin::setup(shell::App& app) {
    app_ = &app;
    // Without a data folder nothing is loaded; a missing or bad file leaves the cache empty.
    if (auto folder = state_folder(app.config().identifier)) {
        auto states = load_states(*folder / kStateFileName);
        // The file is read before the lock is taken, so the mutex is held only while the map is
        // moved in.
        std::lock_guard lock(cache_->mutex);
        cache_->states = std::move(states);
    }
    return {};
}

void WindowStatePlugin::on_window_ready(shell::App&, const std::shared_ptr<shell::Window>& window) {
    restore(*window, *cache_, flags_);
    {
        std::lock_guard lock(cache_->mutex);
        // try_emplace leaves any entry that restore has just written untouched.
        cache_->states.try_emplace(window->label(), WindowState{});
    }
    // The handler keeps only a weak reference, so it does not keep its own window alive, and
    // events that arrive after the window is gone do nothing.
    std::weak_ptr<shell::Window> weak = window;
    window->on_window_event([cache = cache_, weak, flags = flags_](const shell::WindowEvent& event) {
        auto window = weak.lock();
        if (!window)
            return;
        // On close, every flagged part is taken from the live window. A move only shifts the old
        // position into previous_x and previous_y, which restore uses for a maximized window.
        if (event.kind == shell::WindowEventKind::CloseRequested) {
            std::lock_guard lock(cache->mutex);
            if (auto it = cache->states.find(window->label()); it != cache->states.end())
                update_from_window(it->second, *window, flags);
        } else if (event.kind == shell::WindowEventKind::Moved && (flags & kPosition)) {
            std::lock_guard lock(cache->mutex);
            if (auto it = cache->states.find(window->label()); it != cache->states.end())
                record_move(it->second, event.position);
        }
    });
}

void WindowStatePlugin::on_run_event(shell::App& app, const shell::RunEvent& event) {
    // At exit nobody is left to tell of a failed save; replace_file leaves the last saved file whole then,
    // so the next start restores the state saved before.
    if (std::holds_alternative<shell::Exit>(event))
        (void)save(app, flags_);
}

Result<void> WindowStatePlugin::save(shell::App& app, StateFlags flags) {
    auto folder = state_folder(app.config().identifier);
    if (!folder)
        return {};
    // The lock is held through the file write, so no event handler can change an entry between its
    // refresh and its encoding.
    std::lock_guard lock(cache_->mutex);
    // Only windows that are still open are refreshed; closed ones are written as last recorded.
    for (auto& [label, state] : cache_->states) {
        if (auto window = app.get_window(label))
            update_from_window(state, *window, flags);
    }
    return save_states(*folder, cache_->states);
}

void WindowStatePlugin::handle(shell::Invoke call) {
    // Both commands are quick (a few window queries and one small file), so they run right here on the main
    // thread, where the window may be touched.
    if (call.command == "save_window_state") {
        auto flags = flags_argument(call);
        if (!flags) {
            call.responder.reject(Json(flags.message()));
            return;
        }
        if (auto checked = check_flags(*flags); !checked) {
            answer(call.responder, checked);
            return;
        }
        // Before setup, the command fails instead of saving.
        answer(call.responder, app_ ? save(*app_, *flags) : Result<void>(fail("the plugin is not set up")));
        return;
    }
    if (call.command == "restore_state") {
        auto flags = flags_argument(call);
        if (!flags) {
            call.responder.reject(Json(flags.message()));
            return;
        }
        auto label = label_argument(call);
        if (!label) {
            call.responder.reject(Json(label.message()));
            return;
        }
        if (auto checked = check_flags(*flags); !checked) {
            answer(call.responder, checked);
            return;
        }
        auto window = app_ ? app_->get_window(*label) : nullptr;
        if (!window) {
            answer(call.responder, fail("Couldn't find window with label: " + *label));
            return;
        }
        // This uses the caller's flags rather than the plugin's own, so the page can restore fewer
        // parts than are tracked.
        restore(*window, *cache_, *flags);
        call.responder.resolve(nullptr);
        return;
    }
    Plugin::handle(std::move(call));
}

std::unique_ptr<shell::Plugin> make_plugin(StateFlags flags) {
    return std::make_unique<WindowStatePlugin>(flags);
}

}  // namespace ardenfell::window_state
