/*
 * Lets a page add and remove its own event listeners and emit events to one window or to all of
 * them. Each command checks its arguments first, rejecting the call when a name or id is missing
 * or of the wrong type, and otherwise resolves with null.
 */
#include "shell/app_impl.hpp"
#include "shell/commands/commands.hpp"

namespace ardenfell::shell::commands {
namespace {

std::shared_ptr<WebWindow> web_window(const Invoke& call) {
    // Null when the call has no window or its window is not a WebWindow.
    return std::dynamic_pointer_cast<WebWindow>(call.window);
}

}  // namespace

void event_listen(AppImpl&, Invoke call) {
    auto event = call.args.value("event", Json());
    auto id = call.args.value("id", Json());
    if (!event.is_string() || !id.is_number_unsigned()) {
        return call.responder.reject(
            Json(invalid_args("shell:event|listen", "needs an event name and a listener id")));
    }
    // Without a web window nothing is recorded, yet the call still resolves.
    if (auto window = web_window(call))
        window->add_listener(event.get<std::string>(), id.get<std::uint64_t>());
    call.responder.resolve(Json());
}

void event_unlisten(AppImpl&, Invoke call) {
    auto event = call.args.value("event", Json());
    auto id = call.args.value("id", Json());
    if (!event.is_string() || !id.is_number_unsigned()) {
        return call.responder.reject(
            Json(invalid_args("shell:event|unlisten", "needs an event name and a listener id")));
    }
    if (auto window = web_window(call))
        window->remove_listener(event.get<std::string>(), id.get<std::uint64_t>());
    call.responder.resolve(Json());
}

void event_emit(AppImpl& app, Invoke call) {
    auto event = call.args.value("event", Json());
    if (!event.is_string()) {
        return call.responder.reject(Json(invalid_args("shell:event|emit", "needs an event name")));
    }
    Json payload = call.args.value("payload", Json());
    Result<void> sent;
    // A target that is not a text is ignored, and the event goes to every window.
    if (auto target = call.args.find("target"); target != call.args.end() && target->is_string()) {
        auto window = app.get_window(target->get<std::string>());
        // An unknown label leaves sent default-constructed, the same value emit_all returns on
        // success, so the call resolves without emitting anything.
        if (window)
            sent = window->emit(event.get<std::string>(), payload);
    } else {
        sent = app.emit_all(event.get<std::string>(), payload);
    }
    if (!sent)
        return call.responder.reject(Json(sent.message()));
    call.responder.resolve(Json());
}

}  // namespace ardenfell::shell::commands
