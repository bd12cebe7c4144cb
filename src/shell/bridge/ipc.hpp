// The host side of the command bridge: checks each page message and turns it into a routed call.
#pragma once

#include <memory>
#include <string>

#include "shell/backend.hpp"

namespace ardenfell::shell {
class AppImpl;
}

namespace ardenfell::shell::bridge {

// Main thread. Refuses (through `reply`, never executing) a message without the process's invoke key, a
// malformed one, or one that arrives while the window's top page is not at the application's address.
void handle_message(AppImpl& app, const std::shared_ptr<WebWindow>& window, const std::string& message,
                    backend::MessageReply reply);

}  // namespace ardenfell::shell::bridge
