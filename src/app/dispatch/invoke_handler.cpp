#include "app/dispatch/invoke_handler.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "app/discovery/browse_command.hpp"

namespace ardenfell::app {

void dispatch_invoke(shell::Invoke call, shell::Runtime& runtime,
                     const std::function<void(shell::Invoke)>& browse_task) {
    // Byte for byte: no case folding, no trimming, no prefix match.
    if (call.command == std::string_view("mdns_browse")) {
        // A browse blocks its thread until a later call ends it, so it never runs on the pool.
        runtime.spawn_blocking(
            [browse_task, call = std::move(call)]() mutable { browse_task(std::move(call)); });
        return;
    }
    call.responder.reject("command " + call.command + " not found");
}

void invoke_handler(shell::Invoke call) {
    static const std::function<void(shell::Invoke)> browse_task = [](shell::Invoke browse_call) {
        discovery::mdns_browse_invoke(std::move(browse_call));
    };
    dispatch_invoke(std::move(call), shell::Runtime::shared(), browse_task);
}

}  // namespace ardenfell::app
