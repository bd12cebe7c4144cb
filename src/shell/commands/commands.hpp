// The shell's own page commands ("shell:MODULE|OPERATION"), only those the interface uses.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "shell/invoke.hpp"

namespace ardenfell::shell {
class AppImpl;
}

namespace ardenfell::shell::commands {

// Each runs on the main thread and answers through the call's responder (possibly later, from a worker).
using BuiltinCommand = std::function<void(AppImpl& app, Invoke call)>;

const std::map<std::string, BuiltinCommand>& builtin_commands();

void app_version(AppImpl& app, Invoke call);
void window_set_min_size(AppImpl& app, Invoke call);
void path_join(AppImpl& app, Invoke call);
void path_resource_dir(AppImpl& app, Invoke call);
void fs_read_dir(AppImpl& app, Invoke call);
void fs_read_file(AppImpl& app, Invoke call);
void event_listen(AppImpl& app, Invoke call);
void event_unlisten(AppImpl& app, Invoke call);
void event_emit(AppImpl& app, Invoke call);

// Shared by the commands: the text of a refused argument.
inline std::string invalid_args(const std::string& command, const std::string& detail) {
    return "invalid args for command " + command + ": " + detail;
}

}  // namespace ardenfell::shell::commands
