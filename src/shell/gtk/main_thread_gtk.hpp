#pragma once

#include <functional>

namespace ardenfell::shell::gtk {

// Called once by the back end's init on the thread that will run the event loop.
void mark_main_thread();

// Runs the task on the main thread once `milliseconds` have passed.
void post_to_main_after(unsigned milliseconds, std::function<void()> task);

}  // namespace ardenfell::shell::gtk
