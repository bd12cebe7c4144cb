// One call from the page: a command name, its arguments, the window whose page made it, and its answer.
#pragma once

#include <memory>
#include <string>

#include "shell/json.hpp"
#include "shell/responder.hpp"
#include "shell/window.hpp"

namespace ardenfell::shell {

struct Invoke {
    std::string command;             // exactly as the page sent it (for plugins: the plugin's own command)
    std::shared_ptr<Window> window;  // the invoking window
    Json args;                       // always an object
    Responder responder;
};

// The program's own command handler: receives every call that addresses neither the shell nor a plugin.
using InvokeHandler = std::function<void(Invoke call)>;

}  // namespace ardenfell::shell
