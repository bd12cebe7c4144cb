// How the web view draws on a display whose GL is a software rasteriser.
#pragma once

#include <webkit2/webkit2.h>

namespace ardenfell::shell::gtk {

// True when the display's GL device is a software rasteriser (Mesa's llvmpipe or softpipe: a virtual display,
// a virtual machine or a remote desktop without a GPU). Main thread; asked of the display once.
bool display_gl_is_software();

// Composited through a software rasteriser, every frame of the page costs the web process a handful of
// rasterising threads, and its first frames the compilation of their shaders: a running update's page took
// twice the CPU time of plain drawing, which looks the same. On such a display the view draws without
// compositing; elsewhere the engine's default stands.
void choose_compositing(WebKitWebView* view);

}  // namespace ardenfell::shell::gtk
