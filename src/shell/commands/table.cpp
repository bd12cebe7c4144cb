/*
 * Maps each built-in command name to its handler function, which the shell's command dispatch can
 * look up by the full "shell:..." name.
 */
#include "shell/commands/commands.hpp"

namespace ardenfell::shell::commands {

const std::map<std::string, BuiltinCommand>& builtin_commands() {
    // A function-local static, built once on first use, so every caller receives the same map.
    static const std::map<std::string, BuiltinCommand> table = {
        {"shell:app|version", app_version},   {"shell:window|set_min_size", window_set_min_size},
        {"shell:path|join", path_join},       {"shell:path|resource_dir", path_resource_dir},
        {"shell:fs|read_dir", fs_read_dir},   {"shell:fs|read_file", fs_read_file},
        {"shell:event|listen", event_listen}, {"shell:event|unlisten", event_unlisten},
        {"shell:event|emit", event_emit},
    };
    return table;
}

}  // namespace ardenfell::shell::commands
