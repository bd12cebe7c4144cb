// Routing of a page call: the shell's own modules, plugins by name, then the program's handler.
#pragma once

#include "shell/invoke.hpp"

namespace ardenfell::shell {
class AppImpl;
}

namespace ardenfell::shell::bridge {

// Main thread. `call.command` is the name as the page sent it.
void route(AppImpl& app, Invoke call);

}  // namespace ardenfell::shell::bridge
