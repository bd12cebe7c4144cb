/*
 * Sends each page call to exactly one place, tried in order: the built-in table for names starting
 * with "shell:", a registered plugin when the name splits into plugin and command, otherwise the
 * program's handler.
 */
#include "shell/bridge/router.hpp"

#include "shell/app_impl.hpp"
#include "shell/commands/commands.hpp"
#include "shell/plugin_route.hpp"

namespace ardenfell::shell::bridge {

void route(AppImpl& app, Invoke call) {
    if (call.command.starts_with("shell:")) {
        const auto& table = commands::builtin_commands();
        auto it = table.find(call.command);
        if (it == table.end())
            return call.responder.reject(Json("command " + call.command + " not found"));
        // An unknown "shell:" name is rejected here and never reaches a plugin or the program's
        // handler.
        return it->second(app, std::move(call));
    }
    if (auto target = split_plugin_command(call.command)) {
        Plugin* plugin = app.plugin(target->plugin);
        if (!plugin)
            return call.responder.reject(Json("plugin " + target->plugin + " not found"));
        // The plugin receives only the command part, not the full name the page sent.
        call.command = target->command;
        return plugin->handle(std::move(call));
    }
    app.dispatch_to_handler(std::move(call));
}

}  // namespace ardenfell::shell::bridge
