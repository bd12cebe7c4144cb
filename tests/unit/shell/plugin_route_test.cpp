/*
 * Tests split_plugin_command, which takes names that start with "plugin:" byte for byte. It
 * removes every occurrence of that prefix, then splits what is left at the first bar into plugin
 * and command. Names without the leading prefix yield nothing.
 */
#include "shell/plugin_route.hpp"

#include <gtest/gtest.h>

namespace ardenfell::shell {
namespace {

struct SplitCase {
    std::string name;
    std::optional<PluginRoute> expected;
};

// Trace of the case "plugin:lo|gplugin:x": removing "plugin:" twice leaves "lo|gx", which splits
// into "lo" and "gx".
TEST(PluginRoute, SplitsPluginNamesAtBars) {
    const std::vector<SplitCase> cases = {
        {"plugin:log|log", PluginRoute{"log", "log"}},
        {"plugin:window-state|save_window_state", PluginRoute{"window-state", "save_window_state"}},
        {"plugin:nosuch|x", PluginRoute{"nosuch", "x"}},
        {"plugin:log", PluginRoute{"log", ""}},  // no bar: the empty command
        {"plugin:log|", PluginRoute{"log", ""}},
        {"plugin:log|a|b|c", PluginRoute{"log", "a"}},                // further pieces ignored
        {"plugin:plugin:log|plugin:log", PluginRoute{"log", "log"}},  // every occurrence removed
        {"plugin:lo|gplugin:x", PluginRoute{"lo", "gx"}},
        {"plugin:", PluginRoute{"", ""}},
        {"plugin:|log", PluginRoute{"", "log"}},
        {"mdns_browse", std::nullopt},
        {"Plugin:log|log", std::nullopt},  // byte for byte
        {" plugin:log|log", std::nullopt},
        {"xplugin:log|log", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto route = split_plugin_command(c.name);
        ASSERT_EQ(route.has_value(), c.expected.has_value()) << c.name;
        // A case that expects nothing has no fields to compare.
        if (!route)
            continue;
        EXPECT_EQ(route->plugin, c.expected->plugin) << c.name;
        EXPECT_EQ(route->command, c.expected->command) << c.name;
    }
}

}  // namespace
}  // namespace ardenfell::shell
