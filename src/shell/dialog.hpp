// Questions to the user, shown as modal dialogs over a window.
#pragma once

#include <string>

#include "shell/window.hpp"

namespace ardenfell::shell {

// Thread-safe; call it from a worker thread. Shows a modal Yes/No question with the information icon over
// `owner` on the main thread and blocks the caller until it is answered. Closing the dialog (Escape, the
// close box) counts as No. The event loop keeps running meanwhile.
bool ask_yes_no(Window& owner, const std::string& title, const std::string& message);

}  // namespace ardenfell::shell
