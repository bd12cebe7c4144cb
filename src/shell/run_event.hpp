#pragma once

#include <string>
#include <variant>

#include "shell/json.hpp"

namespace ardenfell::shell {

struct Ready {};          // the event loop has started
struct ExitRequested {};  // the last window is about to close
struct Exit {};           // the event loop is ending
struct WindowCreated {
    std::string label;
};
// An event of the self-updater, in its text form and whether it is an error.
struct UpdaterEvent {
    bool is_error = false;
    std::string text;
};

using RunEvent = std::variant<Ready, ExitRequested, Exit, WindowCreated, UpdaterEvent>;

}  // namespace ardenfell::shell
