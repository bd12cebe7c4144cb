/*
 * Handles the command that sets or clears a window's minimum size. It picks the target window,
 * validates the width and height arguments, then passes a logical size, or none, to the window.
 */
#include "shell/app_impl.hpp"
#include "shell/commands/commands.hpp"

namespace ardenfell::shell::commands {

void window_set_min_size(AppImpl& app, Invoke call) {
    const std::string name = "shell:window|set_min_size";
    std::shared_ptr<Window> window = call.window;
    // A non-null label picks the window. The calling window is kept when its label already
    // matches; otherwise the app looks the window up by label, which may give null.
    if (auto label = call.args.find("label"); label != call.args.end() && !label->is_null()) {
        if (!label->is_string())
            return call.responder.reject(Json(invalid_args(name, "label must be a string")));
        const std::string wanted = label->get<std::string>();
        if (!window || window->label() != wanted)
            window = app.get_window(wanted);
    }
    if (!window)
        return call.responder.reject(Json("window not found"));
    auto width = call.args.value("width", Json());
    auto height = call.args.value("height", Json());
    // A missing or null width or height clears the minimum size instead of setting one, and the
    // call resolves with null.
    if (width.is_null() || height.is_null()) {
        window->set_min_size(std::nullopt);
        return call.responder.resolve(Json());
    }
    if (!width.is_number() || !height.is_number() || width.get<double>() < 0 || height.get<double>() < 0) {
        return call.responder.reject(
            Json(invalid_args(name, "width and height must be numbers of 0 or more")));
    }
    window->set_min_size(LogicalSize{width.get<double>(), height.get<double>()});
    call.responder.resolve(Json());
}

}  // namespace ardenfell::shell::commands
