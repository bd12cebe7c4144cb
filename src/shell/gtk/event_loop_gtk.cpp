/*
 * Initialises GTK once and marks the calling thread as the main thread; also runs and stops the
 * GTK main loop.
 */
#include <gtk/gtk.h>

#include "platform/platform.hpp"
#include "shell/backend.hpp"
#include "shell/gtk/main_thread_gtk.hpp"

namespace ardenfell::shell::backend {

Result<void> init() {
    // Later calls return at once, so only the first successful caller becomes the main thread.
    static bool ready = false;
    if (ready)
        return {};
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open a display for the window");
    gtk::mark_main_thread();
    ready = true;
    return {};
}

void run_loop() {
    gtk_main();
}

void quit_loop() {
    gtk_main_quit();
}

bool automation_requested() {
    return platform::env_var("WEBKIT_INSPECTOR_SERVER").has_value();
}

}  // namespace ardenfell::shell::backend
