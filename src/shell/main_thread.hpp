// Moving work onto the thread that runs the window's event loop. Every GTK and WebKit call happens there.
#pragma once

#include <functional>

namespace ardenfell::shell {

// Thread-safe. Runs `task` on the main thread soon (never inside the caller when called from another thread).
void post_to_main(std::function<void()> task);

// True on the thread that runs the event loop.
bool on_main_thread();

}  // namespace ardenfell::shell
