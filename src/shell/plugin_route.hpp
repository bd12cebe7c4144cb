// How a "plugin:" command name designates a plugin and its command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ardenfell::shell {

struct PluginRoute {
    std::string plugin;
    std::string command;
};

// Nothing when `name` does not begin with "plugin:". Otherwise every "plugin:" is removed and the rest split
// at vertical bars: the first piece names the plugin, the second (empty without a bar) is its command;
// further pieces are ignored.
std::optional<PluginRoute> split_plugin_command(std::string_view name);

}  // namespace ardenfell::shell
