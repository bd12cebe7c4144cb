// The floor draws the way the program does: without compositing where the display's GL is a software
// rasteriser, so that the figures compare the same drawing.
#include "shell/gtk/software_gl.hpp"

extern "C" void floor_choose_compositing(WebKitWebView* view) {
    ardenfell::shell::gtk::choose_compositing(view);
}
