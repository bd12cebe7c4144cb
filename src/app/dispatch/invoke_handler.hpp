// The program's own command dispatcher: every page call that addresses neither the shell nor a plugin.
#pragma once

#include <functional>

#include "shell/invoke.hpp"
#include "shell/runtime.hpp"

namespace ardenfell::app {

// Starts "mdns_browse" on a thread of its own and returns at once; rejects every other name with
// "command NAME not found". Runs on the main thread and never blocks it.
void invoke_handler(shell::Invoke call);

// The same with the runtime and the command task given (tests pass fakes).
void dispatch_invoke(shell::Invoke call, shell::Runtime& runtime,
                     const std::function<void(shell::Invoke)>& browse_task);

}  // namespace ardenfell::app
