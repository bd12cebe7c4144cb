#pragma once

namespace ardenfell::shell::gtk {

// Called once by the back end's init on the thread that will run the event loop.
void mark_main_thread();

}  // namespace ardenfell::shell::gtk
