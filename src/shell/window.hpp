// One top-level window with its web view. The GTK back end implements it; tests use small fakes.
// Unless a method says otherwise it must be called on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/geometry.hpp"
#include "shell/json.hpp"

namespace ardenfell::shell {

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed, Focused, ScaleFactorChanged };

struct WindowEvent {
    WindowEventKind kind;
    PhysicalPosition position;  // Moved: the new outer position
    PhysicalSize size;          // Resized: the new inner size
};

class Window {
  public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;  // any thread

    // Thread-safe. Sends `event` to the listeners of this window's page that listen on every window or on
    // this one. The payload is written as JSON once. Fails only when the window is gone.
    virtual Result<void> emit(const std::string& event, const Json& payload) = 0;

    // Thread-safe. Like emit, with the payload already written as JSON text, which reaches the page byte for
    // byte (a record whose members must keep their order is written this way). The default parses the text
    // and emits the value, which keeps its content but not its member order.
    virtual Result<void> emit_json(const std::string& event, const std::string& payload_json) {
        auto payload = Json::parse(payload_json, nullptr, false);
        if (payload.is_discarded())
            return fail("the payload is not JSON");
        return emit(event, payload);
    }

    // Thread-safe. Runs script in the top frame once the page is ready for it (queued until the load
    // commits).
    virtual void eval_script(std::string script) = 0;

    // The address of the page currently shown in the top frame.
    virtual std::string current_url() const = 0;

    // Geometry and state.
    virtual double scale_factor() const = 0;
    virtual PhysicalSize inner_size() const = 0;
    virtual PhysicalPosition outer_position() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_decorated() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_minimized() const = 0;
    virtual std::vector<Monitor> available_monitors() const = 0;
    virtual std::optional<Monitor> current_monitor() const = 0;

    virtual void set_decorations(bool decorated) = 0;
    virtual void set_inner_size(LogicalSize size) = 0;
    virtual void set_outer_position(PhysicalPosition position) = 0;
    virtual void maximize() = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void show_and_focus() = 0;
    virtual void set_min_size(std::optional<LogicalSize> size) = 0;

    // Handlers run on the main thread, in registration order.
    virtual void on_window_event(std::function<void(const WindowEvent&)> handler) = 0;
};

}  // namespace ardenfell::shell
