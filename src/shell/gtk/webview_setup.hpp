// The steps that make a window's web view: the shared web context (with WebDriver automation), the content
// manager with the page script and the bridge's message handler, the guard of navigation and downloads, and
// the refusal of script dialogs.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/backend.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace ardenfell::shell::gtk {

// The process-wide web context. Automation is allowed only when a WebDriver started the program.
WebKitWebContext* shared_web_context(const backend::WindowOptions& options);

// The view that an automation session drives (the first window's).
void register_automation_view(WebKitWebView* view);

// A content manager holding the page script, injected at document start into the top frame of the
// application's pages only, and the bridge's message handler (answered per message).
GObjectPtr<WebKitUserContentManager> create_content_manager(const backend::WindowOptions& options);

// True when `uri` has the scheme, host and port of `base`.
bool is_own_page(const char* uri, const Origin& base);

// Keeps the top frame on `base` and `base` out of frames: refuses top-level navigations away from it, and
// navigations to it that the host or the application's own page did not start. Refuses every download.
void guard_navigation(WebKitWebView* view, const Origin& base);

// Answers every script dialog of the view's pages (alert, confirm, prompt, the question on leaving) at once,
// without showing it: as dismissed, or as leave for the question on leaving.
void refuse_script_dialogs(WebKitWebView* view);

// Loads `url` (an address of `base`) into the top frame of a guarded view, as the host's own navigation.
void load_own_page(WebKitWebView* view, const std::string& url);

}  // namespace ardenfell::shell::gtk
