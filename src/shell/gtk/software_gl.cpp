#include "shell/gtk/software_gl.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstring>

namespace ardenfell::shell::gtk {
namespace {

// True when the space-separated extension list holds `name` as a whole word.
bool has_extension(const char* list, const char* name) {
    if (!list)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + length, name)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

template <typename Function>
Function egl_function(const char* name) {
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

// The EGL display of GTK's display, or EGL_NO_DISPLAY where EGL cannot name it.
EGLDisplay egl_display_of(GdkDisplay* display, const char* client_extensions) {
    if (!has_extension(client_extensions, "EGL_EXT_platform_base"))
        return EGL_NO_DISPLAY;
    auto get_display = egl_function<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (!get_display)
        return EGL_NO_DISPLAY;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display) && has_extension(client_extensions, "EGL_EXT_platform_x11"))
        return get_display(EGL_PLATFORM_X11_EXT, gdk_x11_display_get_xdisplay(display), nullptr);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display) && has_extension(client_extensions, "EGL_EXT_platform_wayland"))
        return get_display(EGL_PLATFORM_WAYLAND_EXT, gdk_wayland_display_get_wl_display(display), nullptr);
#endif
    return EGL_NO_DISPLAY;
}

// The display's device says whether it is software (EGL_MESA_device_software). A driver that cannot say so
// counts as hardware: the engine's default is then kept.
bool ask_display() {
    GdkDisplay* display = gdk_display_get_default();
    const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!display || !has_extension(client_extensions, "EGL_EXT_device_query"))
        return false;
    EGLDisplay egl = egl_display_of(display, client_extensions);
    // The display stays initialised: it is the same EGL display the toolkit and the engine may use, and
    // terminating it would end theirs.
    if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr))
        return false;
    auto query_display = egl_function<PFNEGLQUERYDISPLAYATTRIBEXTPROC>("eglQueryDisplayAttribEXT");
    auto query_device = egl_function<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    EGLAttrib device = 0;
    if (!query_display || !query_device || !query_display(egl, EGL_DEVICE_EXT, &device) || device == 0)
        return false;
    // EGL hands the device over as an attribute value, an integer that holds the handle.
    auto* handle = reinterpret_cast<EGLDeviceEXT>(device);  // NOLINT(performance-no-int-to-ptr)
    return has_extension(query_device(handle, EGL_EXTENSIONS), "EGL_MESA_device_software");
}

}  // namespace

bool display_gl_is_software() {
    static const bool software = ask_display();
    return software;
}

void choose_compositing(WebKitWebView* view) {
    if (!display_gl_is_software())
        return;
    g_debug("the display's GL is a software rasteriser: the web view draws without compositing");
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace ardenfell::shell::gtk
