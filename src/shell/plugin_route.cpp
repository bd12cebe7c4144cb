/*
 * Splits a "plugin:" command name into the plugin's name and its command, as the router hands them
 * to a plugin.
 */
#include "shell/plugin_route.hpp"

namespace ardenfell::shell {

std::optional<PluginRoute> split_plugin_command(std::string_view name) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!name.starts_with(kPrefix))
        return std::nullopt;
    std::string rest;
    rest.reserve(name.size());
    // Strips every "plugin:" wherever it occurs, not only the leading one. "plugin:fs|read" leaves
    // "fs|read".
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i).starts_with(kPrefix)) {
            i += kPrefix.size();
        } else {
            rest.push_back(name[i++]);
        }
    }
    PluginRoute route;
    auto bar = rest.find('|');
    route.plugin = rest.substr(0, bar);
    // With no bar, the command stays empty. "fs|read|x" gives plugin "fs" and command "read".
    if (bar != std::string::npos) {
        auto next = rest.find('|', bar + 1);
        route.command = rest.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    }
    return route;
}

}  // namespace ardenfell::shell
