// The host side of the command bridge: checks each page message and turns it into a routed call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "shell/backend.hpp"

namespace ardenfell::shell {
class AppImpl;
}

namespace ardenfell::shell::bridge {

// The longest message the host reads, in the page's characters. The interface's calls take a few hundred;
// only a page that is not ours sends more.
inline constexpr std::size_t kMaxMessageLength = 1024 * 1024;

// Main thread. Refuses (through `reply`, never executing) a message longer than kMaxMessageLength or without
// the process's invoke key, both before reading it as JSON; a malformed one; or one that arrives while the
// window's top page is not at the application's address.
void handle_message(AppImpl& app, const std::shared_ptr<WebWindow>& window,
                    const backend::PageMessage& message, backend::MessageReply reply);

// The same for a message already copied out of the web view.
void handle_message(AppImpl& app, const std::shared_ptr<WebWindow>& window, const std::string& message,
                    backend::MessageReply reply);

}  // namespace ardenfell::shell::bridge
