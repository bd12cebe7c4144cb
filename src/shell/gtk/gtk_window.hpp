// The back end's windows as the rest of the back end sees them (gtk_window.cpp makes them in create_window).
#pragma once

#include <gtk/gtk.h>

#include "shell/window.hpp"

namespace ardenfell::shell::gtk {

// The GtkWindow of a window this back end made, for dialogs over it; null for a window of another kind or
// one whose native window is gone. Main thread.
GtkWindow* native_window(const Window& window);

}  // namespace ardenfell::shell::gtk
