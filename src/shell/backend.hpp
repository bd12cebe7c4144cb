// What the shell core needs from its platform back end, with main_thread.hpp and dialog.hpp: the executables
// link the GTK one (gtk/), the unit tests a headless one (tests/unit/support). Main thread only unless noted.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "shell/config.hpp"
#include "shell/origin.hpp"
#include "shell/web_window.hpp"

namespace ardenfell::shell::backend {

// Initialises the toolkit; fails when there is no display. Records the calling thread as the main thread.
Result<void> init();
void run_loop();  // returns after quit_loop()
void quit_loop();

// Answers the page's postMessage: nothing = accepted, a text = refused with that error.
using MessageReply = std::function<void(std::optional<std::string> error)>;

// A text the page posted, as the web view holds it: its length is known before the text is copied out, so an
// oversized one costs the host nothing to refuse.
struct PageMessage {
    std::size_t length = 0;  // in the page's characters (UTF-16 code units); for a copied text, its bytes
    std::function<std::string()> read;  // the whole text, as UTF-8; callable only during the hook's call
};

struct WindowHooks {
    // Every text message the page's bridge handler receives, from any frame of the page.
    std::function<void(const std::shared_ptr<WebWindow>& window, const PageMessage& message,
                       MessageReply reply)>
        on_message;
    // The native window has been destroyed.
    std::function<void(const std::string& label)> on_destroyed;
};

struct WindowOptions {
    WindowConfig config;
    std::string url;          // absolute address of the first page
    Origin base;              // the application's own pages; the only origin the top frame may show
    std::string page_script;  // injected at document start into the top frame of base pages only
    Icon icon;
    bool automation = false;  // the web view is driven by WebDriver
    std::string app_name;     // reported to an automation session
    std::string app_version;
};

Result<std::shared_ptr<WebWindow>> create_window(const WindowOptions& options, WindowHooks hooks);

// True when WebKit's remote inspector variable is set (WebKitWebDriver sets it for the program it starts).
bool automation_requested();

}  // namespace ardenfell::shell::backend
