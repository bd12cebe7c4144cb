// A GtkWindow holding one WebKitWebView: the window of the shell on this platform.
#include "shell/gtk/gtk_window.hpp"

#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/backend.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_thread_gtk.hpp"
#include "shell/gtk/software_gl.hpp"
#include "shell/gtk/webview_setup.hpp"
#include "shell/main_thread.hpp"
#include "shell/script_batcher.hpp"

namespace ardenfell::shell::backend {
namespace {

// A top-level GtkWindow whose child is a WebKitWebView, exposed as a WebWindow. Scripts for the
// page go through a ScriptBatcher. GTK and WebKit signals are held in signals_ and call back into
// members. Window events reach handlers_ through notify.
class GtkWebWindow final : public WebWindow {
  public:
    // The batcher gets the main-thread posting functions, this window's evaluate, and GLib's
    // monotonic clock in microseconds. The evaluate lambda captures this, and on_destroy closes
    // the batcher when the window goes.
    GtkWebWindow(const WindowOptions& options, WindowHooks hooks)
        : WebWindow(options.config.label),
          hooks_(std::move(hooks)),
          base_(options.base),
          scripts_(ScriptBatcher::create({
              .post = post_to_main,
              .post_after = gtk::post_to_main_after,
              .evaluate = [this](const std::string& script,
                                 std::function<void()> done) { evaluate(script, std::move(done)); },
              .now_us = g_get_monotonic_time,
          })) {}

    ~GtkWebWindow() override {
        // The handlers go first: destroying the window would call them on a window that is going.
        signals_.clear();
        // window_ is null once the destroy signal has run, so a window GTK already destroyed is
        // not destroyed again.
        if (window_)
            gtk_widget_destroy(window_);
    }

    Result<void> create(const WindowOptions& options);

    // On the main thread the script is queued at once. From another thread, queueing is posted to
    // the main thread holding only a weak pointer, so a window released meanwhile simply drops the
    // script.
    void eval_script(std::string script) override {
        if (on_main_thread()) {
            scripts_->queue(std::move(script));
            return;
        }
        std::weak_ptr<WebWindow> weak = weak_from_this();
        post_to_main([weak, script = std::move(script)]() mutable {
            if (auto self = std::static_pointer_cast<GtkWebWindow>(weak.lock()))
                self->scripts_->queue(std::move(script));
        });
    }

    // The native window, for dialogs over it; null once it is gone.
    GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
    std::string current_url() const override {
        // Empty before the view has a URI and after the window is destroyed.
        const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
        return uri ? uri : "";
    }

    // GTK's widget scale factor is a whole number, e.g. 2 on a doubled display; it is 1 once the
    // window is gone.
    double scale_factor() const override { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }

    PhysicalSize inner_size() const override {
        if (!window_)
            return {};
        int width = 0, height = 0;
        // GTK reports logical pixels, which are scaled and rounded to physical ones: 800x600 at
        // scale 2 gives 1600x1200.
        gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        const double scale = scale_factor();
        return {static_cast<std::uint32_t>(std::lround(width * scale)),
                static_cast<std::uint32_t>(std::lround(height * scale))};
    }

    PhysicalPosition outer_position() const override {
        if (!window_)
            return {};
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        const double scale = scale_factor();
        return {static_cast<std::int32_t>(std::lround(x * scale)),
                static_cast<std::int32_t>(std::lround(y * scale))};
    }

    bool is_maximized() const override { return window_ && gtk_window_is_maximized(GTK_WINDOW(window_)); }
    bool is_visible() const override { return window_ && gtk_widget_get_visible(window_); }
    bool is_decorated() const override { return window_ && gtk_window_get_decorated(GTK_WINDOW(window_)); }
    // Full screen and minimised come from the last window-state-event stored in state_, not from a
    // fresh query.
    bool is_fullscreen() const override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
    bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }

    std::vector<Monitor> available_monitors() const override {
        std::vector<Monitor> out;
        // Without a window, the default display's monitors are listed; with no display at all the
        // list is empty.
        GdkDisplay* display = window_ ? gtk_widget_get_display(window_) : gdk_display_get_default();
        if (!display)
            return out;
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
            out.push_back(describe(gdk_display_get_monitor(display, i)));
        }
        return out;
    }

    std::optional<Monitor> current_monitor() const override {
        if (!window_)
            return std::nullopt;
        GdkWindow* native = gtk_widget_get_window(window_);
        // There is no GdkWindow before the widget is realised, and then no monitor is reported.
        if (!native)
            return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), native);
        if (!monitor)
            return std::nullopt;
        return describe(monitor);
    }

    void set_decorations(bool decorated) override {
        if (window_)
            gtk_window_set_decorated(GTK_WINDOW(window_), decorated);
    }

    void set_inner_size(LogicalSize size) override {
        if (window_) {
            // Each side is rounded and held to at least 1, so a width of 0.4 gives 1.
            gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(std::lround(size.width))),
                              std::max(1, static_cast<int>(std::lround(size.height))));
            // GTK sends a resize at the next layout, a move and a maximize at once: send the resize now, so a
            // move or maximize asked for next reaches the window manager after it (or the maximize keeps the
            // old size as the one to return to, and the late resize puts the old position back).
            gtk_container_check_resize(GTK_CONTAINER(window_));
        }
    }

    void set_outer_position(PhysicalPosition position) override {
        if (!window_)
            return;
        const double scale = scale_factor();
        // The physical position is divided back by the scale factor: x 1000 at scale 2 moves the
        // window to logical 500.
        gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(position.x / scale)),
                        static_cast<int>(std::lround(position.y / scale)));
    }

    void maximize() override {
        if (window_)
            gtk_window_maximize(GTK_WINDOW(window_));
    }

    void set_fullscreen(bool fullscreen) override {
        if (!window_)
            return;
        if (fullscreen) {
            gtk_window_fullscreen(GTK_WINDOW(window_));
        } else {
            gtk_window_unfullscreen(GTK_WINDOW(window_));
        }
    }

    void show_and_focus() override {
        if (!window_)
            return;
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }

    void set_min_size(std::optional<LogicalSize> size) override {
        if (!window_)
            return;
        if (!size) {
            // Empty hints with no geometry clear any minimum size set before.
            gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, nullptr, GdkWindowHints(0));
            return;
        }
        GdkGeometry geometry{};
        // Sizes are rounded to whole logical pixels: 300.5 gives 301, since lround rounds halves
        // away from zero.
        geometry.min_width = static_cast<int>(std::lround(size->width));
        geometry.min_height = static_cast<int>(std::lround(size->height));
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }

    void on_window_event(std::function<void(const WindowEvent&)> handler) override {
        // Handlers are only added here; notify calls each one in the order added.
        handlers_.push_back(std::move(handler));
    }

  private:
    static Monitor describe(GdkMonitor* monitor) {
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        const char* model = gdk_monitor_get_model(monitor);
        Monitor out;
        out.name = model ? model : "";
        // GDK monitor geometry is logical, so position and size are multiplied by the monitor's
        // whole-number scale to give physical pixels.
        out.position = {area.x * scale, area.y * scale};
        out.size = {static_cast<std::uint32_t>(area.width * scale),
                    static_cast<std::uint32_t>(area.height * scale)};
        out.scale_factor = scale;
        return out;
    }

    // The batcher's way into the page: `done` runs once the page has run `script`.
    void evaluate(const std::string& script, std::function<void()> done) {
        // Once the view is gone the script is dropped, and done is destroyed without being called.
        if (!view_)
            return;
        // The completion callback receives a heap copy of done, which on_evaluated takes over,
        // calls once and frees.
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, on_evaluated,
                                            new std::function<void()>(std::move(done)));
    }

    void notify(const WindowEvent& event) {
        // A strong reference, plus a copy of handlers_, lets a handler drop the last outside owner
        // or add handlers without breaking this loop.
        auto keep = shared_from_this();
        for (const auto& handler : std::vector(handlers_))
            handler(event);
    }

    void apply_flags(const WindowConfig& config);
    void set_icon(const Icon& icon);
    void connect_signals();

    // Connects `callback` for as long as this window lives.
    template <class Signature, class Instance, class Callback>
    void connect(Instance* instance, const char* signal, Callback callback) {
        // Each connection disconnects when signals_ is cleared or destroyed, so no callback
        // capturing this outlives the window.
        signals_.push_back(gtk::SignalConnection::connect<Signature>(instance, signal, std::move(callback)));
    }

    void on_configure();
    void on_destroy();
    void on_load_changed(WebKitLoadEvent event);
    void on_view_close();
    void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
    static void on_evaluated(GObject* view, GAsyncResult* result, gpointer data);

    WindowHooks hooks_;
    Origin base_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<ScriptBatcher> scripts_;
    std::vector<gtk::SignalConnection> signals_;
    std::vector<std::function<void(const WindowEvent&)>> handlers_;
    // Starting at INT32_MIN makes the first real position differ and report Moved; last_size_
    // starts at 0x0 so a first nonzero size reports Resized.
    PhysicalPosition last_position_{INT32_MIN, INT32_MIN};
    PhysicalSize last_size_{};
    GdkWindowState state_ = GdkWindowState(0);
};

Result<void> GtkWebWindow::create(const WindowOptions& options) {
    WebKitWebContext* context = gtk::shared_web_context(options);
    // The view takes a reference of its own.
    const auto manager = gtk::create_content_manager(options);
    // Bridge messages arrive on a signal detailed with the handler name. Returning TRUE tells
    // WebKit the reply is taken care of, since on_message or the hook answers through it.
    connect<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
        manager.get(),
        (std::string("script-message-with-reply-received::") + bridge::kMessageHandlerName).c_str(),
        [this](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) {
            on_message(value, reply);
            return TRUE;
        });

    // The view gets the shared context, this window's content manager and the automation flag; the
    // manager's message connection is already in signals_.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         manager.get(), "is-controlled-by-automation",
                                         options.automation ? TRUE : FALSE, nullptr));
    // Failing here leaves window_ null, so the destructor has no window to destroy.
    if (!view_)
        return fail("cannot create the web view");
    gtk::choose_compositing(view_);
    if (options.automation)
        gtk::register_automation_view(view_);
    gtk::guard_navigation(view_, options.base);
    gtk::refuse_script_dialogs(view_);
    connect<void(WebKitWebView*, WebKitLoadEvent)>(
        view_, "load-changed", [this](WebKitWebView*, WebKitLoadEvent event) { on_load_changed(event); });
    connect<void(WebKitWebView*)>(view_, "close", [this](WebKitWebView*) { on_view_close(); });
    // The web view's own menu would offer Reload and Back inside any frame, the device page's included.
    connect<gboolean(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*)>(
        view_, "context-menu",
        [](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*) -> gboolean { return TRUE; });

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window_)
        return fail("cannot create the window");
    gtk_window_set_title(GTK_WINDOW(window_), options.config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(options.config.width)),
                                static_cast<int>(std::lround(options.config.height)));
    set_icon(options.icon);
    apply_flags(options.config);
    // Signals are connected before the page loads and the window is shown, so the first configure,
    // state and focus events reach the handlers.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    connect_signals();

    gtk::load_own_page(view_, options.url);
    // An invisible window is neither shown nor presented; config.focus is used only for a visible
    // one.
    if (options.config.visible) {
        gtk_widget_show_all(window_);
        if (options.config.focus)
            gtk_window_present(GTK_WINDOW(window_));
    }
    return {};
}

void GtkWebWindow::apply_flags(const WindowConfig& config) {
    auto* window = GTK_WINDOW(window_);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_decorated(window, config.decorated);
    gtk_window_set_focus_on_map(window, config.focus);
    // Focus is always accepted; config.focus only decides whether the window takes it when mapped.
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    // Maximise and full screen are asked for here, before the window is shown.
    if (config.maximized)
        gtk_window_maximize(window);
    if (config.fullscreen)
        gtk_window_fullscreen(window);
    // Minimize and maximize buttons are the window manager's on this platform; content protection has no
    // counterpart on X11.
}

void GtkWebWindow::set_icon(const Icon& icon) {
    // The icon needs 4 bytes per pixel, so a 16x16 icon needs at least 1024 bytes. A zero side or
    // a short buffer sets no icon.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t(icon.width) * icon.height * 4)
        return;
    // g_bytes_new copies the pixels and the pixbuf holds its own reference to them, so both
    // holders may be released on return.
    const gtk::GBytesPtr bytes{g_bytes_new(icon.rgba.data(), icon.rgba.size())};
    const gtk::GObjectPtr<GdkPixbuf> pixbuf{
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4))};
    if (pixbuf)
        gtk_window_set_icon(GTK_WINDOW(window_), pixbuf.get());
}

void GtkWebWindow::connect_signals() {
    // Returning FALSE from these event handlers lets GTK's own handling of each event go on.
    connect<gboolean(GtkWidget*, GdkEventConfigure*)>(window_, "configure-event",
                                                      [this](GtkWidget*, GdkEventConfigure*) {
                                                          on_configure();
                                                          return FALSE;
                                                      });
    connect<gboolean(GtkWidget*, GdkEvent*)>(window_, "delete-event", [this](GtkWidget*, GdkEvent*) {
        notify({WindowEventKind::CloseRequested, {}, {}});
        return FALSE;  // let the window close
    });
    connect<void(GtkWidget*)>(window_, "destroy", [this](GtkWidget*) { on_destroy(); });
    connect<gboolean(GtkWidget*, GdkEventWindowState*)>(window_, "window-state-event",
                                                        [this](GtkWidget*, GdkEventWindowState* event) {
                                                            // Only the state is stored here; is_fullscreen and
                                                            // is_minimized read it.
                                                            state_ = event->new_window_state;
                                                            return FALSE;
                                                        });
    connect<gboolean(GtkWidget*, GdkEvent*)>(window_, "focus-in-event", [this](GtkWidget*, GdkEvent*) {
        notify({WindowEventKind::Focused, {}, {}});
        return FALSE;
    });
    connect<void(GObject*, GParamSpec*)>(window_, "notify::scale-factor", [this](GObject*, GParamSpec*) {
        notify({WindowEventKind::ScaleFactorChanged, {}, {}});
    });
}

void GtkWebWindow::on_configure() {
    const auto position = outer_position();
    const auto size = inner_size();
    // Configure events come for many reasons. Moved and Resized go out only when the physical
    // position or size differs from the last one sent.
    if (position.x != last_position_.x || position.y != last_position_.y) {
        last_position_ = position;
        notify({WindowEventKind::Moved, position, {}});
    }
    if (size.width != last_size_.width || size.height != last_size_.height) {
        last_size_ = size;
        notify({WindowEventKind::Resized, {}, size});
    }
}

void GtkWebWindow::on_destroy() {
    // A strong reference keeps the window alive while handlers and the hook run, even if one of
    // them drops the last outside owner.
    auto keep = shared_from_this();
    mark_gone();
    notify({WindowEventKind::Destroyed, {}, {}});
    // The pointers are cleared after Destroyed is sent, so the queries and actions that test them
    // now return empty values or do nothing.
    window_ = nullptr;
    view_ = nullptr;
    scripts_->close();
    if (hooks_.on_destroyed)
        hooks_.on_destroyed(label());
}

void GtkWebWindow::on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    // Takes back the done callback that evaluate allocated, so it is freed after being called.
    const std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
    // Only the end matters: each script of the batch reports its own errors in the page.
    const gtk::GObjectPtr<JSCValue> value{
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)};
    (*done)();
}

void GtkWebWindow::on_load_changed(WebKitLoadEvent event) {
    // The batcher is told each load stage: a start, then a commit when a new document arrives or
    // when a load ends without one.
    if (event == WEBKIT_LOAD_STARTED) {
        scripts_->load_started();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document: the old page's listeners are gone; queued scripts go to the new page.
        clear_listeners();
        scripts_->commit();
    } else if (event == WEBKIT_LOAD_FINISHED && !scripts_->committed()) {
        // The load ended without a new document (refused or stopped): the page that stayed takes the queue.
        scripts_->commit();
    }
}

// The web view asks to close (an automation session ending): close the window as its close box would.
void GtkWebWindow::on_view_close() {
    if (window_)
        gtk_window_close(GTK_WINDOW(window_));
}

void GtkWebWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // The answer holds the reply, so that it may also be given after this handler has returned.
    const std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                         webkit_script_message_reply_unref);
    // answer resolves the page's call with null, or rejects it with the error text. Each copy
    // keeps the reply alive, so the hook may answer later.
    auto answer = [held, context = jsc_value_get_context(value)](std::optional<std::string> error) {
        if (error) {
            webkit_script_message_reply_return_error_message(held.get(), error->c_str());
        } else {
            const gtk::GObjectPtr<JSCValue> null_value{jsc_value_new_null(context)};
            webkit_script_message_reply_return_value(held.get(), null_value.get());
        }
    };
    // The length, from the page's own string; the text is copied out only if the bridge wants to read it.
    const gtk::GObjectPtr<JSCValue> length{
        jsc_value_is_string(value) ? jsc_value_object_get_property(value, "length") : nullptr};
    // A non-string, or a string whose length is not a number, counts as malformed and is refused.
    const bool measured = length && jsc_value_is_number(length.get());
    backend::PageMessage message;
    // The length is the page's string length: 5 for "hello".
    message.length = measured ? static_cast<std::size_t>(jsc_value_to_double(length.get())) : 0;
    // The call is also refused when the view is already gone or no message hook is set.
    if (!measured || !view_ || !hooks_.on_message) {
        answer("call refused: malformed message");
        return;
    }
    // read keeps the JS value and converts it to text only when called.
    message.read = [value] {
        const gtk::GCharPtr text{jsc_value_to_string(value)};
        return std::string(text ? text.get() : "");
    };
    // The hook gets a strong reference, so it may keep the window past this handler.
    auto keep = std::static_pointer_cast<WebWindow>(shared_from_this());
    hooks_.on_message(keep, message, answer);
}

}  // namespace

Result<std::shared_ptr<WebWindow>> create_window(const WindowOptions& options, WindowHooks hooks) {
    // The window is made shared before create runs, because its handlers use shared_from_this and
    // weak_from_this. A failed create returns the error, and the window is released.
    auto window = std::make_shared<GtkWebWindow>(options, std::move(hooks));
    if (auto made = window->create(options); !made)
        return made.error();
    return std::shared_ptr<WebWindow>(window);
}

}  // namespace ardenfell::shell::backend

namespace ardenfell::shell::gtk {

GtkWindow* native_window(const Window& window) {
    // Gives the GtkWindow of a window made here; any other Window, or one already destroyed, gives
    // null.
    const auto* own = dynamic_cast<const backend::GtkWebWindow*>(&window);
    return own ? own->gtk_window() : nullptr;
}

}  // namespace ardenfell::shell::gtk
