// The steps that make a window's web view: the shared web context (with WebDriver automation), the content
// manager with the page script and the bridge's message handler, and the guard of top-level navigation.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/backend.hpp"

namespace ardenfell::shell::gtk {

// The process-wide web context. Automation is allowed only when a WebDriver started the program.
WebKitWebContext* shared_web_context(const backend::WindowOptions& options);

// The view that an automation session drives (the first window's).
void register_automation_view(WebKitWebView* view);

// A content manager holding the page script, injected at document start into the top frame of the
// application's pages only, and the bridge's message handler (answered per message).
WebKitUserContentManager* create_content_manager(const backend::WindowOptions& options);

// True when `uri` has the scheme, host and port of `base`.
bool is_own_page(const char* uri, const Origin& base);

// Refuses every top-level navigation away from `base`; frames may navigate anywhere.
void guard_navigation(WebKitWebView* view, const Origin& base);

}  // namespace ardenfell::shell::gtk
